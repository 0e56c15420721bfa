// Built only where libarchive is at hand; without it nothing here is used.
#if TAMREL_HAVE_LIBARCHIVE
#include "archive/libarchive.h"

#if !TAMREL_ARCHIVE_STATIC
#include "platform/shared_library.h"
#endif

#include <string>

namespace tamrel::archive {
namespace {

#if TAMREL_ARCHIVE_STATIC

struct Table : LibArchive {
  Table() {
#define TAMREL_TAKE(name) name = &::name;
    TAMREL_ARCHIVE_FUNCTIONS(TAMREL_TAKE)
#undef TAMREL_TAKE
    loaded = true;
  }
};

#else

#ifndef TAMREL_LIBARCHIVE_SONAME
#error "TAMREL_LIBARCHIVE_SONAME must come from the build"
#endif

struct Table : LibArchive {
  Table() : library(TAMREL_LIBARCHIVE_SONAME) {
    if (!library.opened()) return;
    loaded = true;
#define TAMREL_RESOLVE(name) loaded = library.find(#name, &name) && loaded;
    TAMREL_ARCHIVE_FUNCTIONS(TAMREL_RESOLVE)
#undef TAMREL_RESOLVE
  }
  platform::SharedLibrary library;
};

#endif

Table& table() {
  static Table loaded;
  return loaded;
}

}  // namespace

const LibArchive& lib() { return table(); }

const char* why_not_loaded() {
#if TAMREL_ARCHIVE_STATIC
  return "";
#else
  static const std::string why = "cannot read archives: " + table().library.error();
  return why.c_str();
#endif
}

}  // namespace tamrel::archive

#endif

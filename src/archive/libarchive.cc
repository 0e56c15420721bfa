// Built only where libarchive is at hand; without it nothing here is used.
#if TAMREL_HAVE_LIBARCHIVE
#include "archive/libarchive.h"

#if !TAMREL_ARCHIVE_STATIC
#include <dlfcn.h>
#endif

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
  Table() {
    handle = ::dlopen(TAMREL_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    loaded = true;
#define TAMREL_RESOLVE(name)                                            \
  name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  loaded = loaded && name != nullptr;
    TAMREL_ARCHIVE_FUNCTIONS(TAMREL_RESOLVE)
#undef TAMREL_RESOLVE
  }
  ~Table() {
    if (handle != nullptr) ::dlclose(handle);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  void* handle = nullptr;
};

#endif

}  // namespace

const LibArchive& lib() {
  static const Table table;
  return table;
}

const char* why_not_loaded() {
#if TAMREL_ARCHIVE_STATIC
  return "";
#else
  return "cannot read archives: " TAMREL_LIBARCHIVE_SONAME " is not installed";
#endif
}

}  // namespace tamrel::archive

#endif

#include "nodelist/sqlite_library.h"

#if !TAMREL_SQLITE_STATIC
#include "platform/shared_library.h"
#endif

namespace tamrel::nodelist {
namespace {

#if TAMREL_SQLITE_STATIC

struct Table : SqliteLibrary {
  Table() {
#define TAMREL_TAKE(name) name = &::name;
    TAMREL_SQLITE_FUNCTIONS(TAMREL_TAKE)
#undef TAMREL_TAKE
    loaded = true;
  }
};

#else

#ifndef TAMREL_SQLITE_SONAME
#error "TAMREL_SQLITE_SONAME must come from the build"
#endif

struct Table : SqliteLibrary {
  Table() : library(TAMREL_SQLITE_SONAME) {
    if (!library.opened()) return;
    loaded = true;
#define TAMREL_RESOLVE(name) loaded = library.find(#name, &name) && loaded;
    TAMREL_SQLITE_FUNCTIONS(TAMREL_RESOLVE)
#undef TAMREL_RESOLVE
  }
  platform::SharedLibrary library;
};

#endif

}  // namespace

const SqliteLibrary& sqlite() {
  static const Table table;
  return table;
}

const char* sqlite_why_not_loaded() {
#if TAMREL_SQLITE_STATIC
  return "";
#else
  return "cannot open databases: " TAMREL_SQLITE_SONAME " is not installed";
#endif
}

}  // namespace tamrel::nodelist

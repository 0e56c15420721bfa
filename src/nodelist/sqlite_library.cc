#include "nodelist/sqlite_library.h"

#if !TAMREL_SQLITE_STATIC
#include <dlfcn.h>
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
  Table() {
    handle = ::dlopen(TAMREL_SQLITE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    loaded = true;
#define TAMREL_RESOLVE(name)                                            \
  name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  loaded = loaded && name != nullptr;
    TAMREL_SQLITE_FUNCTIONS(TAMREL_RESOLVE)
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

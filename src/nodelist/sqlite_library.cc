#include "nodelist/sqlite_library.h"

#include "platform/cache_memory.h"

#if !TAMREL_SQLITE_STATIC
#include "platform/shared_library.h"
#endif

#include <string>

namespace tamrel::nodelist {
namespace {

// SQLite's page cache in one reserved block rather than a malloc a page:
// a list's load touches some 1,300 pages of new memory, and a fault for
// each cost a sixth of the load's time. Only before SQLite starts (here, as
// it is loaded); where it has started already (a program that uses SQLite
// itself) it keeps its own cache, as it does when no memory is had.
void give_page_cache(const SqliteLibrary& api) {
  int header = 0;
  if (api.sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK) return;
  const int slot = kSqlitePageSize + header;
  void* const memory = platform::reserve_cache_memory(static_cast<std::size_t>(slot) * kSqliteReservedPages);
  if (memory != nullptr) api.sqlite3_config(SQLITE_CONFIG_PAGECACHE, memory, slot, kSqliteReservedPages);
}

#if TAMREL_SQLITE_STATIC

struct Table : SqliteLibrary {
  Table() {
#define TAMREL_TAKE(name) name = &::name;
    TAMREL_SQLITE_FUNCTIONS(TAMREL_TAKE)
#undef TAMREL_TAKE
    loaded = true;
    give_page_cache(*this);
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
    if (loaded) give_page_cache(*this);
  }
  platform::SharedLibrary library;
};

#endif

Table& table() {
  static Table loaded;
  return loaded;
}

}  // namespace

const SqliteLibrary& sqlite() { return table(); }

const char* sqlite_why_not_loaded() {
#if TAMREL_SQLITE_STATIC
  return "";
#else
  static const std::string why = "cannot open databases: " + table().library.error();
  return why.c_str();
#endif
}

}  // namespace tamrel::nodelist

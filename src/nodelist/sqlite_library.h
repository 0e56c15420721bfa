// Internal to tamrel-nodes' database loader: SQLite reached through a table
// of its functions. Where SQLite is linked in (the Windows build) the table
// holds them directly; elsewhere SQLite is loaded the first time a database
// is opened, because the dynamic linker's work on it at start-up made every
// lookup in a list cost half as much again as a check of it.
#ifndef TAMREL_NODELIST_SQLITE_LIBRARY_H
#define TAMREL_NODELIST_SQLITE_LIBRARY_H

#include <sqlite3.h>

namespace tamrel::nodelist {

#define TAMREL_SQLITE_FUNCTIONS(X)                                                                 \
  X(sqlite3_open_v2) X(sqlite3_close) X(sqlite3_busy_timeout) X(sqlite3_extended_result_codes)    \
  X(sqlite3_errmsg) X(sqlite3_exec) X(sqlite3_prepare_v2) X(sqlite3_finalize) X(sqlite3_step)      \
  X(sqlite3_reset) X(sqlite3_clear_bindings) X(sqlite3_bind_int64) X(sqlite3_bind_null)            \
  X(sqlite3_bind_text) X(sqlite3_column_bytes) X(sqlite3_column_int) X(sqlite3_column_int64)       \
  X(sqlite3_column_text) X(sqlite3_column_type) X(sqlite3_last_insert_rowid) X(sqlite3_config)      \
  X(sqlite3_limit)

struct SqliteLibrary {
#define TAMREL_DECLARE(name) decltype(&::name) name = nullptr;
  TAMREL_SQLITE_FUNCTIONS(TAMREL_DECLARE)
#undef TAMREL_DECLARE
  bool loaded = false;
};

// The size of a new database's pages, and how many a connection keeps in
// memory (its cache_size: a list's transaction stays in memory rather than
// spilling to the file and syncing as it grows).
inline constexpr int kSqlitePageSize = 16384;
inline constexpr int kSqliteCachePages = 1024;
// Of those, how many have memory of their own reserved as SQLite loads
// (see give_page_cache): the pages of a world list's database, 6 MiB. SQLite
// readies every one of them as it starts, so the reserve is kept to what a
// large list uses; the pages of a larger one come from SQLite's allocator.
inline constexpr int kSqliteReservedPages = 384;

// The table, loaded on first use; loaded is false when SQLite could not be
// loaded (not installed, a broken file, a function missing), and
// sqlite_why_not_loaded() then says why, in the system's words.
const SqliteLibrary& sqlite();
const char* sqlite_why_not_loaded();

}  // namespace tamrel::nodelist

#endif

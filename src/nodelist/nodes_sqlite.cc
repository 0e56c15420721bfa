#include "nodelist/nodes_sqlite.h"

#include "nodelist/sqlite_library.h"
#include "platform/input.h"
#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using tamrel::nodelist::view;

namespace {

// A row waiting to go in: its texts are spans of its run's buffer (kept as
// offsets: the buffer grows).
struct Span {
  std::uint32_t offset, size;  // a run's texts are far below 4 GiB
};
struct NodeRow {
  Span text[8];  // address, keyword, name, location, sysop, phone, speed, flags
  sqlite3_int64 number[6];  // zone, region (-1: NULL), net, node, point, line
};
struct EndpointRow {
  Span text[3];  // address, protocol, host
  sqlite3_int64 port;
};

// Rows a statement inserts at once: a statement's fixed cost (starting,
// halting and resetting it, finding the table's last row) is most of what
// a row costs SQLite, and a batch pays it once. Fewer where SQLite was
// built to take fewer values a statement.
constexpr int kBatch = 64;

// Rows read from the list while SQLite inserts those read before: a list's
// entries go to SQLite in runs of this many, on one thread that takes run
// after run while the caller reads on (reading, describing and keeping the
// entries is a fifth of a load's work, SQLite's inserts the most of it).
// A thread started for each run left SQLite idle 0.18 ms between runs
// (the caller woken, the next thread started): a fifth of a load. Each run's buffers are new memory once.
constexpr std::size_t kRun = 1024;
// Runs handed over and not yet in, the one going in counted: enough that
// the thread never waits for the caller, few enough that memory stays flat.
constexpr int kQueued = 2;

// The rows waiting: their texts in one buffer (as offsets: it grows).
struct Rows {
  std::vector<NodeRow> nodes;
  std::vector<EndpointRow> endpoints;
  std::string text;
  void clear() {
    nodes.clear();
    endpoints.clear();
    text.clear();
  }
};

}  // namespace

struct tamrel_nodes_db {
  sqlite3* db = nullptr;
  sqlite3_stmt* find_list = nullptr;
  sqlite3_stmt* add_list = nullptr;
  sqlite3_stmt* add_node = nullptr;
  sqlite3_stmt* add_endpoint = nullptr;
  sqlite3_stmt* add_nodes = nullptr;      // batch rows
  sqlite3_stmt* add_endpoints = nullptr;  // batch rows
  std::size_t batch = 1;                  // rows a statement takes; 1: the single-row statements only
  Rows filling;  // by the caller
  // The runs handed to the thread, under the monitor: queued[first] is the
  // one going in (or next to), count how many wait or go in.
  tamrel::platform::Monitor monitor;
  Rows queued[kQueued];
  int first = 0;
  int count = 0;
  bool stop = false;        // the thread ends once the runs are in
  bool run_failed = false;  // a run of the list did not go in: those after it are dropped
  bool inserter_running = false;
  tamrel::platform::Thread inserter;  // after the monitor: it ends first
  bool failed = false;  // a run of the list being loaded did not go in: the list cannot be kept
  sqlite3_int64 list_id = 0;
  bool in_list = false;
  bool ready = false;  // the tables are there and the statements prepared
  bool made = false;   // by the list's transaction, the index still to come
  // A list whose header gives no CRC: known by its entries, once they are
  // in, against the lists of its network and date that have none either.
  bool crc_unknown = false;
  bool has_kind = false;  // the lists table has its kind column
  bool loads = false;     // opened for lists to go in, not only to be read
  bool pointlist = false;
  std::string network, date;
  int day = -1;
  std::string error;

  ~tamrel_nodes_db() { stop_inserter(); }
  void stop_inserter() {
    if (!inserter_running) return;
    {
      tamrel::platform::Locked held(monitor);
      stop = true;
    }
    monitor.notify_all();
    inserter.join();
    inserter_running = false;
  }
};

namespace {

// SQLite's functions, set by the first open: every other call here comes
// with a database opened. Kept in a pointer, not asked of the loader at
// each of the dozen calls a row takes.
const tamrel::nodelist::SqliteLibrary* api = nullptr;

// Made after the rows of a new database's first list: an index built at
// once from all of them costs half what it does row by row.
constexpr char kIndex[] = "CREATE INDEX IF NOT EXISTS nodes_address ON nodes(address)";

constexpr char kTables[] =
    "CREATE TABLE IF NOT EXISTS lists(id INTEGER PRIMARY KEY, file TEXT, network TEXT, date TEXT,"
    " day INTEGER, crc INTEGER, kind TEXT);"
    "CREATE TABLE IF NOT EXISTS nodes(list_id INTEGER REFERENCES lists(id), address TEXT, zone INTEGER,"
    " region INTEGER, net INTEGER, node INTEGER, point INTEGER, keyword TEXT, name TEXT, location TEXT,"
    " sysop TEXT, phone TEXT, speed TEXT, flags TEXT, line INTEGER);"
    "CREATE TABLE IF NOT EXISTS endpoints(list_id INTEGER REFERENCES lists(id), address TEXT, protocol TEXT,"
    " host TEXT, port INTEGER);";

int fail(tamrel_nodes_db* d, const char* what) {
  d->error = std::string(what) + ": " + (d->db != nullptr ? api->sqlite3_errmsg(d->db) : "out of memory");
  return -1;
}

int prepare(tamrel_nodes_db* d, const char* sql, sqlite3_stmt** statement) {
  return api->sqlite3_prepare_v2(d->db, sql, -1, statement, nullptr) == SQLITE_OK ? 0 : fail(d, "cannot prepare");
}

void bind_text(sqlite3_stmt* s, int index, std::string_view text) {
  api->sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void bind_text_or_null(sqlite3_stmt* s, int index, const char* text) {
  if (text == nullptr) api->sqlite3_bind_null(s, index);
  else bind_text(s, index, text);
}

void bind_number_or_null(sqlite3_stmt* s, int index, sqlite3_int64 value) {
  if (value < 0) api->sqlite3_bind_null(s, index);
  else api->sqlite3_bind_int64(s, index, value);
}

// Runs a statement that returns no rows, and readies it for the next use.
// Its values stay bound: every use binds them all again.
bool run(sqlite3_stmt* s) {
  const int r = api->sqlite3_step(s);
  api->sqlite3_reset(s);
  return r == SQLITE_DONE;
}

bool exec(tamrel_nodes_db* d, const char* sql) { return api->sqlite3_exec(d->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string column_text(sqlite3_stmt* s, int index) {
  const unsigned char* t = api->sqlite3_column_text(s, index);
  return t != nullptr ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(api->sqlite3_column_bytes(s, index)))
                      : std::string();
}

void unprepare(tamrel_nodes_db* d) {
  for (sqlite3_stmt** s : {&d->find_list, &d->add_list, &d->add_node, &d->add_endpoint, &d->add_nodes, &d->add_endpoints}) {
    api->sqlite3_finalize(*s);
    *s = nullptr;
  }
  d->ready = false;
}

constexpr char kNodes[] =
    "INSERT INTO nodes(list_id, address, zone, region, net, node, point, keyword, name, location, sysop, phone,"
    " speed, flags, line) VALUES";
constexpr int kNodeColumns = 15;
constexpr char kEndpoints[] = "INSERT INTO endpoints(list_id, address, protocol, host, port) VALUES";
constexpr int kEndpointColumns = 5;

// An INSERT of `rows` rows, each of `columns` values, ?1 the list's id in
// every row and the rest numbered on from 2. Those are written as a bare
// ?, which takes the next number: SQLite looks each ?NNN up in a list of
// the statement's names, and for a batch of 960 values that search was
// most of the time its first run took.
std::string insert_sql(const char* head, int columns, int rows) {
  std::string sql = head;
  for (int r = 0; r < rows; ++r) {
    sql += r == 0 ? "(?1" : ",(?1";
    for (int c = 1; c < columns; ++c) sql += ",?";
    sql += ')';
  }
  return sql;
}

// Makes the tables that are missing and prepares the statements; the index
// now, or when the list's rows are in.
int make_ready(tamrel_nodes_db* d, bool index_now) {
  if (d->ready) return 0;
  if (!exec(d, kTables) || (index_now && !exec(d, kIndex))) return fail(d, "cannot make the tables");
  d->made = !index_now;
  // A database made before lists had a kind gets the column when lists
  // are to go into it; one only read is read as holding nodelists alone.
  sqlite3_stmt* probe = nullptr;
  d->has_kind = api->sqlite3_prepare_v2(d->db, "SELECT kind FROM lists LIMIT 0", -1, &probe, nullptr) == SQLITE_OK;
  api->sqlite3_finalize(probe);
  if (!d->has_kind && d->loads) {
    if (!exec(d, "ALTER TABLE lists ADD COLUMN kind TEXT")) return fail(d, "cannot make the tables");
    d->has_kind = true;
  }
  // A row from before the kind column named a network only where the
  // header's "Nodelist" was written so, and no pointlist's: such a row is
  // the edition whatever network it lacks.
  if (prepare(d,
              d->has_kind ? "SELECT id FROM lists WHERE (network IS ?1 COLLATE NOCASE OR (network IS NULL AND kind IS NULL))"
                            " AND (kind IS ?5 OR kind IS NULL) AND date IS ?2 AND crc IS ?3"
                            " AND (?2 IS NOT NULL OR day IS ?4)"
                          : "SELECT id FROM lists WHERE network IS ?1 COLLATE NOCASE AND date IS ?2 AND crc IS ?3"
                            " AND (?2 IS NOT NULL OR day IS ?4)",
              &d->find_list) != 0 ||
      prepare(d,
              d->has_kind ? "INSERT INTO lists(file, network, date, day, crc, kind) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
                          : "INSERT INTO lists(file, network, date, day, crc) VALUES(?1, ?2, ?3, ?4, ?5)",
              &d->add_list) != 0 ||
      prepare(d, insert_sql(kNodes, kNodeColumns, 1).c_str(), &d->add_node) != 0 ||
      prepare(d, insert_sql(kEndpoints, kEndpointColumns, 1).c_str(), &d->add_endpoint) != 0)
    return -1;
  d->ready = true;
  return 0;
}

// The same in a transaction of its own, for a database no list goes into.
int make_ready_alone(tamrel_nodes_db* d) {
  if (d->ready) return 0;
  if (!exec(d, "BEGIN IMMEDIATE")) return fail(d, "cannot make the tables");
  if (make_ready(d, true) != 0 || !exec(d, "COMMIT")) {
    if (d->error.empty()) fail(d, "cannot make the tables");
    exec(d, "ROLLBACK");
    return -1;
  }
  return 0;
}

// Keeps a text with the rows waiting.
Span hold(Rows& rows, std::string_view text) {
  const Span span{static_cast<std::uint32_t>(rows.text.size()), static_cast<std::uint32_t>(text.size())};
  rows.text.append(text);
  return span;
}

void bind_span(const Rows& rows, sqlite3_stmt* s, int index, Span span) {
  api->sqlite3_bind_text(s, index, rows.text.data() + span.offset, static_cast<int>(span.size), SQLITE_STATIC);
}

// Binds rows [first, first + count) of a table's waiting rows to s, after
// ?1 the list's id, and runs it. bind_row binds one row from its index on
// and moves the index past it.
template <typename Row, typename BindRow>
bool insert_rows(const tamrel_nodes_db* d, const std::vector<Row>& rows, sqlite3_stmt* s, std::size_t first,
                 std::size_t count, const BindRow& bind_row) {
  api->sqlite3_bind_int64(s, 1, d->list_id);
  int index = 2;
  for (std::size_t r = first; r < first + count; ++r) bind_row(s, rows[r], index);
  return run(s);
}

// Inserts a table's waiting rows: full batches at once (the batch statement
// prepared by the first run long enough for it, on the thread: a list of a
// few entries needs none), the rest one by one. what names the failure.
template <typename Row, typename BindRow>
bool insert_table(tamrel_nodes_db* d, const std::vector<Row>& rows, const char* head, int columns,
                  sqlite3_stmt** batched, sqlite3_stmt* single, const char* what, const BindRow& bind_row) {
  const std::size_t batch = d->batch;
  std::size_t r = 0;
  if (batch > 1 && rows.size() >= batch) {
    if (*batched == nullptr && prepare(d, insert_sql(head, columns, static_cast<int>(batch)).c_str(), batched) != 0)
      return false;
    for (; r + batch <= rows.size(); r += batch)
      if (!insert_rows(d, rows, *batched, r, batch, bind_row)) return fail(d, what) == 0;
  }
  for (; r < rows.size(); ++r)
    if (!insert_rows(d, rows, single, r, 1, bind_row)) return fail(d, what) == 0;
  return true;
}

// Inserts a run's rows. Touches the connection and d->error, nothing the
// caller uses while a run goes in.
bool insert(tamrel_nodes_db* d, const Rows& rows) {
  return insert_table(d, rows.nodes, kNodes, kNodeColumns, &d->add_nodes, d->add_node, "cannot add an entry",
                      [&](sqlite3_stmt* s, const NodeRow& row, int& index) {
                        bind_span(rows, s, index++, row.text[0]);
                        for (int i = 0; i < 5; ++i) bind_number_or_null(s, index++, row.number[i]);
                        for (int i = 1; i < 8; ++i) bind_span(rows, s, index++, row.text[i]);
                        api->sqlite3_bind_int64(s, index++, row.number[5]);
                      }) &&
         insert_table(d, rows.endpoints, kEndpoints, kEndpointColumns, &d->add_endpoints, d->add_endpoint,
                      "cannot add an endpoint", [&](sqlite3_stmt* s, const EndpointRow& row, int& index) {
                        for (const Span& span : row.text) bind_span(rows, s, index++, span);
                        api->sqlite3_bind_int64(s, index++, row.port);
                      });
}

// The thread: inserts the runs handed over, in order, until told to stop.
// Touches the connection only while a run is handed over and not yet in.
void insert_runs(void* context) {
  auto* d = static_cast<tamrel_nodes_db*>(context);
  d->monitor.lock();
  for (;;) {
    while (d->count == 0 && !d->stop) d->monitor.wait();
    if (d->count == 0) break;
    Rows& run = d->queued[d->first];
    const bool wanted = !d->run_failed;
    d->monitor.unlock();
    const bool in = !wanted || insert(d, run);
    run.clear();
    d->monitor.lock();
    if (!in) d->run_failed = true;
    d->first = (d->first + 1) % kQueued;
    --d->count;
    d->monitor.notify_all();
  }
  d->monitor.unlock();
}

// Waits until every run handed over is in (or dropped), so that the caller
// may use the connection; false when a run of the list failed (d->error
// says why). drop: the runs not yet in are not wanted.
bool drain(tamrel_nodes_db* d, bool drop) {
  if (d->inserter_running) {
    tamrel::platform::Locked held(d->monitor);
    if (drop) d->run_failed = true;
    while (d->count != 0) held.wait();
    if (d->run_failed && !drop) d->failed = true;
    d->run_failed = false;
  }
  return !d->failed;
}

// Hands the rows read to the thread, waiting only while it has a run
// queued besides the one going in.
int hand_over(tamrel_nodes_db* d) {
  if (!d->inserter_running) d->inserter_running = d->inserter.start(insert_runs, d) == 0;
  if (!d->inserter_running) {
    // Without a thread the run goes in here, as the last one does; the
    // next run asks for one again.
    if (!insert(d, d->filling)) d->failed = true;
  } else {
    tamrel::platform::Locked held(d->monitor);
    while (d->count == kQueued && !d->run_failed) held.wait();
    if (d->run_failed) {
      d->failed = true;
    } else {
      std::swap(d->filling, d->queued[(d->first + d->count) % kQueued]);
      ++d->count;
      d->monitor.notify_all();
    }
  }
  d->filling.clear();
  return d->failed ? -1 : 0;
}

int open_database(const char* path, bool create, tamrel_nodes_db** db) {
  if (db == nullptr) return -1;
  *db = nullptr;
  auto* d = new tamrel_nodes_db;
  *db = d;
  d->loads = create;
  if (path == nullptr) {
    d->error = "no database named";
    return -1;
  }
  if (!tamrel::nodelist::sqlite().loaded) {
    d->error = tamrel::nodelist::sqlite_why_not_loaded();
    return -1;
  }
  api = &tamrel::nodelist::sqlite();
  // One thread uses the connection: SQLite need not lock it on every call.
  if (api->sqlite3_open_v2(path, &d->db, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
                           nullptr) != SQLITE_OK) {
    // A file that is not there, or cannot be read, is named with the
    // system's reason, as any input is: SQLite's own says only that it
    // could not open it. Only a regular file is tried, so that a FIFO
    // cannot hold the command.
    tamrel::platform::Input tried;
    if (const int e = create ? 0 : tried.open(path, true); e != 0) {
      d->error = e == EINVAL ? "not a regular file" : std::strerror(e);
      return -1;
    }
    return fail(d, "cannot open the database");
  }
  api->sqlite3_busy_timeout(d->db, 10000);
  const int values = api->sqlite3_limit(d->db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  d->batch = static_cast<std::size_t>(std::clamp(values / kNodeColumns, 1, kBatch));
  api->sqlite3_extended_result_codes(d->db, 1);
  // A list's transaction stays in memory up to a bound (16 MiB, several
  // large lists), rather than spilling to the file and syncing as it grows.
  constexpr long kCacheKiB = long{tamrel::nodelist::kSqliteCachePages} * tamrel::nodelist::kSqlitePageSize / 1024;
  exec(d, ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str());
  // A new database is written in 16 KiB pages: a list's rows fill a quarter
  // as many pages as in SQLite's 4 KiB, each split and written once. An
  // existing database keeps the size it was made with.
  exec(d, ("PRAGMA page_size = " + std::to_string(tamrel::nodelist::kSqlitePageSize)).c_str());
  // A new database gets its tables in the transaction of its first list:
  // its every transaction costs several syncs, the most of its time.
  sqlite3_stmt* tables = nullptr;
  if (prepare(d, "SELECT count(*) FROM sqlite_master WHERE name IN ('lists', 'nodes', 'nodes_address', 'endpoints')",
              &tables) != 0) {
    d->error = std::string("cannot make the tables: ") + api->sqlite3_errmsg(d->db);
    return -1;
  }
  const int r = api->sqlite3_step(tables);
  const bool made = r == SQLITE_ROW && api->sqlite3_column_int(tables, 0) == 4;
  api->sqlite3_finalize(tables);
  if (r != SQLITE_ROW) return fail(d, "cannot make the tables");
  if (made) return make_ready(d, true);
  return 0;
}

}  // namespace

extern "C" {

int tamrel_nodes_db_open(const char* path, tamrel_nodes_db** db) { return open_database(path, true, db); }

int tamrel_nodes_db_open_existing(const char* path, tamrel_nodes_db** db) { return open_database(path, false, db); }

int tamrel_nodes_db_begin(tamrel_nodes_db* d, const char* file, const char* network, const char* date, int day,
                          long crc) {
  return tamrel_nodes_db_begin_list(d, file, network, 0, date, day, crc);
}

int tamrel_nodes_db_begin_list(tamrel_nodes_db* d, const char* file, const char* network, int pointlist,
                               const char* date, int day, long crc) {
  if (d == nullptr || d->db == nullptr || d->in_list) return -1;
  // An edition is known by its network (none, for a list whose header
  // names none: IS matches NULL), date and CRC; where its header gives no
  // date this parser reads, by its day number in the date's place, and
  // where it gives neither, by its network and CRC alone.
  if (d->ready && crc >= 0) {
    bind_text_or_null(d->find_list, 1, network);
    bind_text_or_null(d->find_list, 2, date);
    api->sqlite3_bind_int64(d->find_list, 3, crc);
    bind_number_or_null(d->find_list, 4, day);
    if (d->has_kind) bind_text_or_null(d->find_list, 5, pointlist != 0 ? "pointlist" : "nodelist");
    const int r = api->sqlite3_step(d->find_list);
    api->sqlite3_reset(d->find_list);
    api->sqlite3_clear_bindings(d->find_list);
    if (r == SQLITE_ROW) return 1;
    if (r != SQLITE_DONE) return fail(d, "cannot read the database");
  }
  if (!exec(d, "BEGIN IMMEDIATE")) return fail(d, "cannot begin");
  d->in_list = true;
  d->failed = false;
  d->crc_unknown = crc < 0;
  d->pointlist = pointlist != 0;
  d->network = network != nullptr ? network : "";
  d->date = date != nullptr ? date : "";
  d->day = day;
  if (make_ready(d, false) != 0) {
    const std::string why = d->error;
    tamrel_nodes_db_end(d, 0);
    d->error = why;
    return -1;
  }
  bind_text_or_null(d->add_list, 1, file);
  bind_text_or_null(d->add_list, 2, network);
  bind_text_or_null(d->add_list, 3, date);
  bind_number_or_null(d->add_list, 4, day);
  bind_number_or_null(d->add_list, 5, crc);
  if (d->has_kind) bind_text_or_null(d->add_list, 6, pointlist != 0 ? "pointlist" : "nodelist");
  if (!run(d->add_list)) {
    fail(d, "cannot add the list");
    tamrel_nodes_db_end(d, 0);
    return -1;
  }
  d->list_id = api->sqlite3_last_insert_rowid(d->db);
  return 0;
}

int tamrel_nodes_db_add(tamrel_nodes_db* d, const tamrel_node* node) {
  if (d == nullptr || node == nullptr || !d->in_list) return -1;
  // A run that failed has cost the list: nothing more goes in.
  if (d->failed) return -1;
  char address[80];
  const std::size_t length = tamrel_nodes_address(node, address, sizeof address);
  const nodelist_line* line = node->line;
  Rows& rows = d->filling;
  NodeRow& row = rows.nodes.emplace_back();
  row.text[0] = hold(rows, std::string_view(address, length));
  const int fields[] = {NODELIST_FIELD_KEYWORD, NODELIST_FIELD_NAME, NODELIST_FIELD_LOCATION,
                        NODELIST_FIELD_SYSOP, NODELIST_FIELD_PHONE, NODELIST_FIELD_SPEED};
  for (int i = 0; i < 6; ++i) {
    row.text[1 + i] = hold(rows, view(line->field[fields[i]]));
    // Name, location and sysop with underscores as spaces.
    if (i >= 1 && i <= 3) {
      char* const own = rows.text.data() + row.text[1 + i].offset;
      std::replace(own, own + row.text[1 + i].size, '_', ' ');
    }
  }
  row.text[7] = hold(rows, view(line->flags));
  row.number[0] = node->zone;
  row.number[1] = node->region;
  row.number[2] = node->net;
  row.number[3] = node->node;
  row.number[4] = node->point;
  row.number[5] = static_cast<sqlite3_int64>(line->line_number);
  for (std::size_t i = 0; i < node->endpoint_count; ++i) {
    const tamrel_endpoint& e = node->endpoint[i];
    EndpointRow& p = rows.endpoints.emplace_back();
    p.text[0] = row.text[0];
    p.text[1] = hold(rows, e.protocol);
    p.text[2] = hold(rows, view(e.host));
    p.port = e.port;
  }
  return rows.nodes.size() >= kRun ? hand_over(d) : 0;
}

// Whether the database held, before the list just put in, a list of the
// same network and date (or day number), no CRC either, and the same
// entries, line for line: 1, 0, or -1 when it cannot be read. Rows of one
// list differ in their lines, so the same count and nothing of the new list
// missing from the old one make the two the same.
static int holds_same_entries(tamrel_nodes_db* d) {
  static constexpr char kColumns[] =
      "address, zone, region, net, node, point, keyword, name, location, sysop, phone, speed, flags, line";
  const std::string sql =
      std::string("SELECT 1 FROM lists AS old WHERE old.id <> ?1 AND old.date IS ?3 AND (?3 IS NOT NULL OR old.day IS ?4)"
                  " AND old.crc IS NULL AND ") +
      (d->has_kind ? "(old.network IS ?2 COLLATE NOCASE OR (old.network IS NULL AND old.kind IS NULL))"
                     " AND (old.kind IS ?5 OR old.kind IS NULL)"
                   : "old.network IS ?2 COLLATE NOCASE") +
      " AND (SELECT count(*) FROM nodes WHERE list_id = old.id) = (SELECT count(*) FROM nodes WHERE list_id = ?1)"
      " AND NOT EXISTS (SELECT " + kColumns + " FROM nodes WHERE list_id = ?1 EXCEPT SELECT " + kColumns +
      " FROM nodes WHERE list_id = old.id) LIMIT 1";
  sqlite3_stmt* s = nullptr;
  if (prepare(d, sql.c_str(), &s) != 0) return -1;
  api->sqlite3_bind_int64(s, 1, d->list_id);
  bind_text_or_null(s, 2, d->network.empty() ? nullptr : d->network.c_str());
  bind_text_or_null(s, 3, d->date.empty() ? nullptr : d->date.c_str());
  bind_number_or_null(s, 4, d->day);
  if (d->has_kind) bind_text_or_null(s, 5, d->pointlist ? "pointlist" : "nodelist");
  const int r = api->sqlite3_step(s);
  api->sqlite3_finalize(s);
  return r == SQLITE_ROW ? 1 : r == SQLITE_DONE ? 0 : -1;
}

int tamrel_nodes_db_end(tamrel_nodes_db* d, int keep) {
  if (d == nullptr || !d->in_list) return -1;
  d->in_list = false;
  const bool made = d->made;
  d->made = false;
  // Rows still waiting go in with the list, or are dropped with it.
  const bool inserted = drain(d, keep == 0) && keep != 0 && insert(d, d->filling);
  d->filling.clear();
  if (inserted) {
    int held = 0;
    if (made && !exec(d, kIndex)) {
      fail(d, "cannot make the index");
    } else if (d->crc_unknown && (held = holds_same_entries(d)) != 0) {
      if (held < 0) fail(d, "cannot read the database");
    } else {
      if (exec(d, "COMMIT")) return 0;
      fail(d, "cannot commit");
    }
    if (held > 0) {
      exec(d, "ROLLBACK");
      if (made) unprepare(d);
      return 1;
    }
  }
  exec(d, "ROLLBACK");
  // The tables made with the list are gone with it.
  if (made) unprepare(d);
  return keep != 0 ? -1 : 0;
}

int tamrel_nodes_db_history(tamrel_nodes_db* d, const char* address, tamrel_history* history) {
  if (d == nullptr || d->db == nullptr || address == nullptr || history == nullptr) return -1;
  // The thread may be inserting a run on the connection.
  if (d->in_list) {
    d->error = "a list is being loaded";
    return -1;
  }
  if (make_ready_alone(d) != 0) return -1;
  sqlite3_stmt* s = nullptr;
  // Every edition, with the address's entry where it has one. An address
  // without a zone is the same node and net in any zone, as a pattern
  // takes it over lists; only the exact form can use the index.
  const bool any_zone = std::strchr(address, ':') == nullptr;
  const std::string sql = std::string("SELECT lists.id, lists.date, lists.file, lists.network, nodes.keyword,"
                                      " nodes.name, nodes.location, nodes.sysop, nodes.phone, nodes.speed, nodes.flags,"
                                      " nodes.address, ") +
                          (d->has_kind ? "lists.kind = 'pointlist'" : "0") +
                          " FROM lists LEFT JOIN nodes ON nodes.list_id = lists.id AND " +
                          (any_zone ? "(nodes.address = ?1 OR nodes.address LIKE '%:' || ?1)" : "nodes.address = ?1") +
                          " ORDER BY lists.date, lists.id, nodes.line";
  if (prepare(d, sql.c_str(), &s) != 0) return -1;
  bind_text(s, 1, address);
  sqlite3_int64 last = -1;
  bool full = false;
  int r;
  while (!full && (r = api->sqlite3_step(s)) == SQLITE_ROW) {
    const sqlite3_int64 id = api->sqlite3_column_int64(s, 0);
    if (id != last) {
      const int pointlist = api->sqlite3_column_int(s, 5 + TAMREL_HISTORY_FIELDS);
      if (tamrel_history_edition_in(history, column_text(s, 3).c_str(), pointlist, column_text(s, 1).c_str(),
                                    column_text(s, 2).c_str()) != 0) {
        full = true;
        break;
      }
      last = id;
    }
    if (api->sqlite3_column_type(s, 4) == SQLITE_NULL) continue;
    std::string values[TAMREL_HISTORY_FIELDS];
    const char* pointers[TAMREL_HISTORY_FIELDS];
    for (int i = 0; i < TAMREL_HISTORY_FIELDS; ++i) {
      values[i] = column_text(s, 4 + i);
      pointers[i] = values[i].c_str();
    }
    full = tamrel_history_entry(history, column_text(s, 4 + TAMREL_HISTORY_FIELDS).c_str(), pointers) != 0;
  }
  api->sqlite3_finalize(s);
  if (full) {
    d->error = "out of memory";
    return -1;
  }
  return r == SQLITE_DONE ? 0 : fail(d, "cannot read the database");
}

const char* tamrel_nodes_db_error(const tamrel_nodes_db* d) { return d != nullptr ? d->error.c_str() : ""; }

void tamrel_nodes_db_close(tamrel_nodes_db* d) {
  if (d == nullptr) return;
  if (d->in_list) tamrel_nodes_db_end(d, 0);
  // A database opened is left with its tables, whether a list went in or not.
  // Without SQLite loaded nothing was opened, and there is nothing to call.
  d->stop_inserter();
  if (d->db != nullptr) {
    if (!d->ready && d->error.empty()) make_ready_alone(d);
    unprepare(d);
    api->sqlite3_close(d->db);
  }
  delete d;
}

}  // extern "C"

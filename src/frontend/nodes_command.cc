#include "frontend/nodes_command.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "frontend/companion.h"
#include "nodelist/check.h"
#include "nodelist/entry_reader.h"
#include "nodelist/inputs.h"
#include "nodelist/nodes.h"
#include "nodelist/update.h"
#include "platform/arguments.h"
#if TAMREL_HAVE_SQLITE
#include "nodelist/nodes_sqlite.h"
#endif

namespace tamrel::frontend {
namespace {

using nodelist::view;

constexpr char kCommand[] = "tamrel-nodes";

constexpr char kHelp[] =
    "Usage: tamrel-nodes [OPTION]... LIST...\n"
    "Find nodes in nodelists and pointlists and print them as a table, JSON\n"
    "Lines, CSV, a binkp mailer's node lines, or load them into SQLite.\n"
    "A LIST is a file, - for standard input, or an archive (each nodelist in it).\n"
    "\n"
    "Selection (every kind given must hold; repeats of one kind are alternatives):\n"
    "  -a, --address PATTERN  [ZONE:]NET[/NODE[.POINT]], each part a number or *:\n"
    "                         2:5020/1, 2:5020/*, 2:5020 (the whole net), 2:*,\n"
    "                         *:*/0, 2:5020/1.* (its points)\n"
    "      --flag FLAG        entries carrying FLAG (IBN matches IBN and IBN:...)\n"
    "      --keyword LIST     Zone, Region, Host, Hub, Pvt, Hold, Down, Point, or\n"
    "                         Node for a plain node; comma-separated\n"
    "      --text TEXT        TEXT in the system name, location or sysop (any\n"
    "                         case; _ and space alike)\n"
    "      --zone N           the zone of a list that gives none (a segment)\n"
    "\n"
    "Output (a table for people unless one of these is given):\n"
    "      --json             one JSON object per entry\n"
    "      --csv              CSV with a header row\n"
    "      --binkd            'node ADDRESS@DOMAIN HOST[:PORT] -' for each node\n"
    "                         with a binkp endpoint\n"
    "      --domain NAME      the domain of --binkd (default: the network the\n"
    "                         header names, in lower case)\n"
    "      --sqlite FILE      load the entries into the SQLite database FILE\n"
    "      --history ADDRESS  each edition in which ADDRESS appeared, changed or\n"
    "                         left: over the LISTs, or over the --sqlite FILE\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "Exit status: 0 if an entry matched, 1 if none did, 2 if a LIST could not be\n"
    "read or on a usage error.\n";

enum class Format { kTable, kJson, kCsv, kBinkd, kSqlite, kHistory };

struct Options {
  Format format = Format::kTable;
  bool json = false;
  long zone = -1;
  std::string domain;
  std::string database;
  std::string history;
};

struct SelectionCloser {
  void operator()(tamrel_nodes_selection* s) const { tamrel_nodes_selection_free(s); }
};
struct HistoryCloser {
  void operator()(tamrel_history* h) const { tamrel_history_free(h); }
};
struct ReaderCloser {
  void operator()(nodelist_reader* r) const { nodelist_reader_free(r); }
};
#if TAMREL_HAVE_SQLITE
struct DatabaseCloser {
  void operator()(tamrel_nodes_db* d) const { tamrel_nodes_db_close(d); }
};
#endif

// The records are written in many small pieces: gathered, they reach the
// stream a few kilobytes at a time rather than through a call (and a lock)
// each.
void gather(void* text, const char* data, std::size_t size);

// Output not yet handed to the stream. JSON records are written into it
// where they stand, without a copy: room is made first, without filling it.
struct Pending {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
  char* room(std::size_t k) {
    if (capacity - size < k) {
      const std::size_t grown = std::max({capacity * 2, size + k, std::size_t{1} << 16});
      std::unique_ptr<char[]> bigger(new char[grown]);
      if (size > 0) std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity = grown;
    }
    return data.get() + size;
  }
  void append(const char* text, std::size_t length) {
    std::memcpy(room(length), text, length);
    size += length;
  }
};

void gather(void* text, const char* data, std::size_t size) { static_cast<Pending*>(text)->append(data, size); }

// How wide the terminal standard output goes to is, or 0 when it is none.
std::size_t terminal_width(std::FILE* out) {
#ifdef _WIN32
  if (_isatty(_fileno(out)) == 0) return 0;
#else
  if (isatty(fileno(out)) == 0) return 0;
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && std::atoi(columns) > 0)
    return static_cast<std::size_t>(std::atoi(columns));
  return 80;
}

// The table's columns: the width each is padded to; a longer value pushes
// the rest along rather than being cut, but on a terminal the line is.
constexpr std::size_t kWidths[] = {16, 8, 24, 18, 18};

struct Run {
  Run(const Options& o, std::FILE* o_out, std::FILE* o_err, tamrel_nodes_selection* s)
      : options(o), out(o_out), err(o_err), selection(s) {}
  const Options& options;
  std::FILE* out;
  std::FILE* err;
  tamrel_nodes_selection* selection;
  tamrel_history* history = nullptr;
#if TAMREL_HAVE_SQLITE
  tamrel_nodes_db* db = nullptr;
#endif
  std::size_t width = 0;
  std::uint64_t matched = 0;
  std::uint64_t no_host = 0;  // IBN without any host, with --binkd
  int status = kStatusOk;
  bool table_head = false;
  bool csv_head = false;
  Pending pending;

  // The document being read.
  std::string name;
  std::string domain;
  // Which addresses of the list have had their binkd line.
  std::unique_ptr<tamrel_nodes_binkd_once, void (*)(tamrel_nodes_binkd_once*)> binkd_once{nullptr, tamrel_nodes_binkd_once_free};
  const tamrel_nodes_want* nets = nullptr;  // the nets a lookup reads, where it reads a few
  bool started = false;    // the header, or the first entry, has been seen
  bool in_database = false;
  std::string named;  // what the header names the list by, for a database's messages
  bool stopped = false;    // trouble or an edition already held: the rest is not read
  bool failed = false;     // the list could not be read or loaded whole: it is not kept
  std::uint64_t loaded = 0;
  tamrel_node node{};

  // A file that is no list at all (a document named by mistake) would give
  // a warning a line: the first few name their lines, a count the rest.
  static constexpr std::uint64_t kWarningsNamed = 10;
  std::uint64_t warnings = 0;

  void warn(const nodelist_line* line, const char* why) {
    if (++warnings <= kWarningsNamed)
      report(err, kCommand, name + ":" + std::to_string(line->line_number), std::string("warning: ") + why + "; skipped");
  }

  // What the document's first line says, once: the domain, the database's
  // list, the history's edition.
  bool start(const nodelist_line* header) {
    started = true;
    std::string network, date;
    bool pointlist = false;
    int day = -1;
    long crc = -1;
    if (header != nullptr) {
      nodelist_text word;
      if (tamrel_nodes_network(header->text.data, header->text.length, &word) != 0) network.assign(view(word));
      pointlist = tamrel_nodes_list_kind(header->text.data, header->text.length) == TAMREL_NODES_POINTLIST;
      tamrel_edition edition;
      const int parsed = tamrel_edition_parse(header->text.data, header->text.length, &edition);
      if (parsed == 1) {
        char b[16];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d", edition.year, edition.month, edition.day);
        date = b;
      }
      if (parsed >= 0) day = edition.day_number;
      nodelist_crc_field field;
      if (nodelist_find_crc_field(header->text.data, header->text.length, &field) == 1) crc = field.value;
    }
#if !TAMREL_HAVE_SQLITE
    (void)day;  // for the database, which this build has not
    (void)crc;
#endif
    if (options.format == Format::kBinkd) {
      domain = options.domain;
      if (domain.empty()) {
        std::transform(network.begin(), network.end(), std::back_inserter(domain),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      }
      if (domain.empty()) {
        report(err, kCommand, name, "the header names no network: give the domain with --domain");
        status = kStatusTrouble;
        return false;
      }
    }
    if (history != nullptr && options.database.empty() && tamrel_history_edition_in(history, network.c_str(), pointlist ? 1 : 0, date.c_str(), name.c_str()) != 0)
      throw std::bad_alloc();
#if TAMREL_HAVE_SQLITE
    if (db != nullptr && options.format == Format::kSqlite) {
      const int r = tamrel_nodes_db_begin_list(db, name.c_str(), network.empty() ? nullptr : network.c_str(),
                                               pointlist ? 1 : 0, date.empty() ? nullptr : date.c_str(), day, crc);
      if (r < 0) {
        report(err, kCommand, options.database, name + ": " + tamrel_nodes_db_error(db));
        status = kStatusTrouble;
        return false;
      }
      // Named by what its header gives: a date, a day number, or neither,
      // and its CRC.
      named = !date.empty() ? date : day >= 0 ? "day " + std::to_string(day) : "";
      if (!network.empty()) named = named.empty() ? network : network + " " + named;
      char b[16];
      if (crc >= 0)
        std::snprintf(b, sizeof b, "CRC %05ld", crc);
      else
        std::snprintf(b, sizeof b, "no CRC");
      named += named.empty() ? b : std::string(", ") + b;
      if (r == 1) {
        already();
        return false;
      }
      in_database = true;
    }
#endif
    return true;
  }

#if TAMREL_HAVE_SQLITE
  // The edition is in the database already: nothing of it went in.
  void already() {
    print_result(out, name, "already in " + options.database + " (" + named + "); nothing changed");
    ++matched;
  }
#endif

  static int take(void* self, const nodelist_line* line) {
    auto* r = static_cast<Run*>(self);
    if (!r->started && line->kind != NODELIST_LINE_OTHER && !r->start(line->kind == NODELIST_LINE_HEADER ? line : nullptr)) {
      r->stopped = true;
      return 1;
    }
    switch (line->kind) {
      case NODELIST_LINE_ENTRY:
        break;
      case NODELIST_LINE_OTHER:
        if (line->why == NODELIST_WHY_EMPTY) return 0;
        r->warn(line, line->why == NODELIST_WHY_TOO_LONG ? "a line too long to be an entry"
                      : line->why == NODELIST_WHY_BOSS   ? "a Boss line without an address"
                                                         : "not an entry: fewer than seven fields");
        return 0;
      default:
        return 0;
    }
    // The Zone, Region and Host lines of the nets a lookup passes over are
    // node 0 of those nets: not wanted either.
    if (r->nets != nullptr && tamrel_nodes_passed_over(r->nets, line)) return 0;
    if (tamrel_nodes_describe(line, r->options.zone, &r->node) != 1) {
      // The entries below a Zone, Region or Host line of no number are told
      // in that line's one warning: one each, for a whole net, would bury
      // the others.
      if (line->place == NODELIST_PLACE_UNDER_NO_NUMBER) return 0;
      r->warn(line, line->place == NODELIST_PLACE_NO_NET ? "an entry under no Zone, Region or Host line"
                    : line->place == NODELIST_PLACE_POINT_ALONE ? "a point under no Boss line"
                    : line->place == NODELIST_PLACE_HUB_IN_POINTS ? "a Hub among points"
                    : line->place != NODELIST_PLACED ? "an entry that stands nowhere"
                    : line->keyword == NODELIST_KEYWORD_ZONE
                        ? "a Zone line whose number is not one from 1 to 32767, and the entries of its zone"
                    : line->keyword == NODELIST_KEYWORD_REGION
                        ? "a Region line whose number is not one from 1 to 32767, and the nodes directly under it"
                    : line->keyword == NODELIST_KEYWORD_HOST
                        ? "a Host line whose number is not one from 1 to 32767, and the nodes of its net"
                        : "an entry whose number is not one from 1 to 32767");
      return 0;
    }
    if (!tamrel_nodes_selected(r->selection, &r->node)) return 0;
    // The history and CSV show no endpoints.
    if (r->options.format != Format::kHistory && r->options.format != Format::kCsv)
      tamrel_nodes_find_endpoints(&r->node);
    r->emit();
    // A list the database cannot take is read no further: said once.
    return r->stopped ? 1 : 0;
  }

  void emit() {
    switch (options.format) {
      case Format::kJson: {
        ++matched;
        char* const at = pending.room(tamrel_nodes_json_room(&node, name.c_str()));
        pending.size += tamrel_nodes_json(&node, name.c_str(), at);
        break;
      }
      case Format::kCsv:
        ++matched;
        if (!csv_head) tamrel_nodes_write_csv_header(gather, &pending);
        csv_head = true;
        tamrel_nodes_write_csv(&node, gather, &pending);
        break;
      case Format::kBinkd: {
        ++matched;
        if (tamrel_nodes_binkd_once_seen(binkd_once.get(), &node)) break;
        if (tamrel_nodes_write_binkd(&node, domain.c_str(), gather, &pending) == 1)
          tamrel_nodes_binkd_once_mark(binkd_once.get(), &node);
        else if (tamrel_nodes_has_flag(&node, "IBN"))
          ++no_host;
        break;
      }
      case Format::kSqlite:
#if TAMREL_HAVE_SQLITE
        ++matched;
        ++loaded;
        if (tamrel_nodes_db_add(db, &node) != 0) {
          report(err, kCommand, options.database, tamrel_nodes_db_error(db));
          status = kStatusTrouble;
          stopped = failed = true;
        }
#endif
        break;
      case Format::kHistory:
        if (tamrel_history_node(history, &node) != 0) throw std::bad_alloc();
        break;
      case Format::kTable:
        ++matched;
        print_row();
        break;
    }
    if (pending.size >= 1 << 15) flush();
  }

  void print_row() {
    if (!table_head) {
      table_head = true;
      const char* heads[] = {"ADDRESS", "KEYWORD", "SYSTEM", "LOCATION", "SYSOP", "REACH"};
      std::string head;
      for (std::size_t i = 0; i < 6; ++i) cell(&head, heads[i], i);
      finish_row(&head);
    }
    char a[80];
    std::string row;
    cell(&row, std::string_view(a, tamrel_nodes_address(&node, a, sizeof a)), 0);
    const int fields[] = {NODELIST_FIELD_KEYWORD, NODELIST_FIELD_NAME, NODELIST_FIELD_LOCATION, NODELIST_FIELD_SYSOP};
    for (std::size_t i = 0; i < 4; ++i) {
      std::string value(view(node.line->field[fields[i]]));
      std::replace(value.begin(), value.end(), '_', ' ');
      cell(&row, value, i + 1);
    }
    std::string reach;
    if (node.endpoint_count > 0) {
      // A mailer's way first: binkp where the node takes it, else the
      // first way its flags give.
      std::size_t pick = 0;
      for (std::size_t k = 0; k < node.endpoint_count; ++k)
        if (std::strcmp(node.endpoint[k].protocol, "binkp") == 0) {
          pick = k;
          break;
        }
      const tamrel_endpoint& e = node.endpoint[pick];
      const std::string_view host = view(e.host);
      const bool v6 = host.find(':') != std::string_view::npos;
      reach = std::string(e.protocol) + " " + (v6 ? "[" : "") + std::string(host) + (v6 ? "]" : "") + ":" +
              std::to_string(e.port);
    } else {
      reach = std::string(view(node.line->field[NODELIST_FIELD_PHONE]));
    }
    cell(&row, reach, 5);
    finish_row(&row);
  }

  static void cell(std::string* row, std::string_view value, std::size_t column) {
    // Control characters of a hand-edited list cannot reach the terminal.
    const std::string shown = controls_as(value, '?');
    row->append(shown);
    if (column == 5) return;
    const std::size_t want = kWidths[column];
    row->append(shown.size() < want ? want - shown.size() : 1, ' ');
  }

  void finish_row(std::string* row) {
    while (!row->empty() && row->back() == ' ') row->pop_back();
    if (width > 0 && row->size() > width) {
      // Cut at a character's start: a UTF-8 name is not split.
      std::size_t at = width;
      while (at > 0 && (static_cast<unsigned char>((*row)[at]) & 0xC0u) == 0x80u) --at;
      row->resize(at);
    }
    row->push_back('\n');
    pending.append(row->data(), row->size());
  }

  void flush() {
    if (pending.size > 0) std::fwrite(pending.data.get(), 1, pending.size, out);
    pending.size = 0;
  }

  static int feed(void* reader, const unsigned char* data, std::size_t size) {
    return nodelist_reader_feed(static_cast<nodelist_reader*>(reader), data, size) == 0 ? 1 : 0;
  }

  // Reads the current document of input, named as the output names it.
  void read_document(tamrel_input* input, const std::string& document) {
    name = document;
    domain.clear();
    if (options.format == Format::kBinkd) {
      binkd_once.reset(tamrel_nodes_binkd_once_new());
      if (binkd_once == nullptr) throw std::bad_alloc();
    }
    started = stopped = failed = in_database = false;
    loaded = warnings = 0;
    std::unique_ptr<nodelist_reader, ReaderCloser> reader(nodelist_reader_new(take, this));
    if (reader == nullptr) throw std::bad_alloc();
    // A lookup of a few nets reads only those; the rest of the list is
    // passed over line end by line end.
    tamrel_nodes_want want{selection, options.zone};
    nets = nullptr;
    if (tamrel_nodes_selection_pins_nets(selection, options.zone)) {
      nodelist_reader_want_nets(reader.get(), tamrel_nodes_want_net, &want);
      nets = &want;
    }
    const bool read = tamrel_input_pump(input, feed, reader.get()) == 0;
    if (read && !stopped) nodelist_reader_finish(reader.get());
    nets = nullptr;  // want ends with this document
    flush();
    // Readers stop at the mark as the format says; a list joined on behind
    // it, or the rest of one cut by a stray mark, would go without a word.
    std::uint64_t mark_line = 0, unread = 0;
    if (read && !stopped && nodelist_reader_mark(reader.get(), &mark_line, &unread) == 1 && unread > 0)
      report(err, kCommand, name + ":" + std::to_string(mark_line),
             "warning: an end-of-file mark ends the list here; the " + std::to_string(unread) +
                 (unread == 1 ? " byte" : " bytes") + " after it are not read");
    if (warnings > kWarningsNamed)
      report(err, kCommand, name,
             "warning: " + std::to_string(warnings - kWarningsNamed) + " more lines that are no entries skipped");
    if (!read) {
      report(err, kCommand, name, tamrel_input_error(input));
      status = kStatusTrouble;
      failed = true;
    }
#if TAMREL_HAVE_SQLITE
    // Each list is kept or not on its own: trouble with another operand,
    // before or after, is no reason to drop one read whole.
    if (in_database) {
      const bool keep = !failed;
      const int ended = tamrel_nodes_db_end(db, keep ? 1 : 0);
      if (ended < 0) {
        report(err, kCommand, options.database, name + ": " + tamrel_nodes_db_error(db));
        status = kStatusTrouble;
      } else if (ended == 1) {
        already();
      } else if (keep) {
        print_result(out, name, "loaded " + std::to_string(loaded) + (loaded == 1 ? " entry" : " entries") +
                                    " into " + options.database);
      }
    }
#endif
  }

  // Reads one operand: a file as it is, or each nodelist in an archive.
  void read_operand(const char* file) {
    tamrel_input* opened = nullptr;
    if (const int e = tamrel_open_nodelists(file, TAMREL_INPUT_GO_ON, &opened); e != 0) {
      report(err, kCommand, file, describe_error(e));
      status = kStatusTrouble;
      return;
    }
    InputHandle input(opened);
    bool lists = false;
    for (;;) {
      tamrel_document d;
      const int r = tamrel_input_next(input.get(), &d);
      if (r < 0) {
        report(err, kCommand, file, tamrel_input_error(input.get()));
        status = kStatusTrouble;
        return;
      }
      if (r == 0) break;
      if (!tamrel_input_is_archive(input.get())) {
        if (d.kind == NODELIST_KIND_DIFF) {
          report(err, kCommand, file, "is a nodediff, not a nodelist");
          status = kStatusTrouble;
          return;
        }
        read_document(input.get(), file);
        return;
      }
      if (d.unreadable != nullptr) {
        report(err, kCommand, document_name(file, d.member), d.unreadable);
        status = kStatusTrouble;
        lists = true;
        continue;
      }
      if (d.kind != NODELIST_KIND_LIST) continue;
      lists = true;
      read_document(input.get(), document_name(file, d.member));
    }
    if (!lists) {
      report(err, kCommand, file, "the archive holds no nodelist");
      status = kStatusTrouble;
    }
  }
};

// One change of the history, as text or JSON.
struct Changes {
  std::FILE* out;
  bool json;
  static void take(void* self, const tamrel_history_change* c) {
    const auto* s = static_cast<Changes*>(self);
    const char* what = c->what == TAMREL_HISTORY_APPEARED ? "appeared" : c->what == TAMREL_HISTORY_LEFT ? "left" : "changed";
    if (s->json) {
      std::string line = "{\"date\":" + (*c->date != '\0' ? json_string(c->date) : std::string("null")) +
                         ",\"list\":" + json_string(c->edition) +
                         ",\"network\":" + (*c->network != '\0' ? json_string(c->network) : std::string("null")) +
                         ",\"address\":" + json_string(c->address) +
                         ",\"change\":\"" + what + "\",\"fields\":{";
      for (std::size_t i = 0; i < c->count; ++i) {
        if (i > 0) line += ",";
        line += json_string(c->field[i]) + ":{\"old\":" +
                (c->what == TAMREL_HISTORY_APPEARED ? std::string("null") : json_string(c->old_value[i])) +
                ",\"new\":" + json_string(c->new_value[i]) + "}";
      }
      line += "}}\n";
      std::fputs(line.c_str(), s->out);
      return;
    }
    // Over several networks an address is one network's: named as a mailer
    // names it, with the network as its domain.
    std::string line = c->address;
    if (c->networks > 1 && *c->network != '\0') {
      line += '@';
      for (const char* n = c->network; *n != '\0'; ++n) line += static_cast<char>(std::tolower(static_cast<unsigned char>(*n)));
    }
    line += std::string(" ") + what;
    if (c->what == TAMREL_HISTORY_APPEARED) {
      line += ":";
      for (std::size_t i = 0; i < c->count; ++i) {
        if (*c->new_value[i] == '\0') continue;
        line += std::string(" ") + c->field[i] + " " + c->new_value[i] + (i + 1 < c->count ? ";" : "");
      }
    } else if (c->what == TAMREL_HISTORY_CHANGED) {
      for (std::size_t i = 0; i < c->count; ++i)
        line += std::string(i == 0 ? " " : "; ") + c->field[i] + ": " + c->old_value[i] + " -> " + c->new_value[i];
    }
    while (!line.empty() && line.back() == ';') line.pop_back();
    // The fields are the list's: a control character in one (an escape
    // sequence that retitles or clears the terminal) is shown escaped, the
    // line marked, as a file's name is.
    bool escaped;
    const std::string shown = shown_name(line, &escaped);
    // An edition is named by its date; one without a date by its file.
    print_result(s->out, *c->date != '\0' ? c->date : c->edition, shown, " ", escaped);
  }
};

}  // namespace

int run_nodes(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  enum Option : int { kAddress = 'a', kFlag = 1, kKeyword, kText, kZone, kJson, kCsv, kBinkd, kDomain, kSqlite, kHistory };
  CommandLine line;
  if (const auto answered = read_command_line(argc, argv, kCommand, kHelp,
                                              {{"address", 'a', true, kAddress},
                                               {"flag", 0, true, kFlag},
                                               {"keyword", 0, true, kKeyword},
                                               {"text", 0, true, kText},
                                               {"zone", 0, true, kZone},
                                               {"json", 0, false, kJson},
                                               {"csv", 0, false, kCsv},
                                               {"binkd", 0, false, kBinkd},
                                               {"domain", 0, true, kDomain},
                                               {"sqlite", 0, true, kSqlite},
                                               {"history", 0, true, kHistory}},
                                              out, err, &line))
    return *answered;
  std::unique_ptr<tamrel_nodes_selection, SelectionCloser> selection(tamrel_nodes_selection_new());
  Options options;
  for (const auto& [id, value] : line.options) {
    switch (id) {
      case kAddress: {
        const char* why = nullptr;
        if (tamrel_nodes_select_address(selection.get(), value.c_str(), &why) != 0)
          return usage_error(err, kCommand, "--address '" + value + "': " + why);
        break;
      }
      case kFlag:
        tamrel_nodes_select_flag(selection.get(), value.c_str());
        break;
      case kKeyword:
        for (std::size_t at = 0; at <= value.size();) {
          const std::size_t comma = std::min(value.find(',', at), value.size());
          const std::string keyword = value.substr(at, comma - at);
          at = comma + 1;
          if (!keyword.empty()) tamrel_nodes_select_keyword(selection.get(), keyword.c_str());
        }
        break;
      case kText:
        tamrel_nodes_select_text(selection.get(), value.c_str());
        break;
      case kZone: {
        char* end = nullptr;
        const long zone = std::strtol(value.c_str(), &end, 10);
        if (*end != '\0' || zone < 1 || zone > 32767 || !std::isdigit(static_cast<unsigned char>(value[0])))
          return usage_error(err, kCommand, "--zone '" + value + "': not a zone number 1 to 32767");
        options.zone = zone;
        break;
      }
      default:
        break;
    }
  }
  const int formats = line.has(kCsv) + line.has(kBinkd) + (line.has(kSqlite) && !line.has(kHistory));
  if (formats > 1 || (line.has(kJson) && formats > 0))
    return usage_error(err, kCommand, "give one of --json, --csv, --binkd and --sqlite");
  if (line.has(kHistory) && (line.has(kCsv) || line.has(kBinkd)))
    return usage_error(err, kCommand, "--history prints as text or with --json");
  if (line.has(kDomain) && !line.has(kBinkd)) return usage_error(err, kCommand, "--domain goes with --binkd");
  options.json = line.has(kJson);
  if (line.has(kJson)) options.format = Format::kJson;
  if (line.has(kCsv)) options.format = Format::kCsv;
  if (line.has(kBinkd)) options.format = Format::kBinkd;
  if (line.has(kSqlite)) {
    options.format = Format::kSqlite;
    options.database = *line.value(kSqlite);
  }
  if (line.has(kDomain)) options.domain = *line.value(kDomain);
  if (line.has(kHistory)) {
    options.history = *line.value(kHistory);
    const char* why = nullptr;
    // The history follows the entries the pattern takes, and only those:
    // with -a and the other kinds, those of them all.
    std::unique_ptr<tamrel_nodes_selection, SelectionCloser> own(tamrel_nodes_selection_new());
    if (tamrel_nodes_select_address(own.get(), options.history.c_str(), &why) != 0)
      return usage_error(err, kCommand, "--history '" + options.history + "': " + why);
    if (!options.database.empty() &&
        (options.history.find('*') != std::string::npos || options.history.find('/') == std::string::npos))
      return usage_error(err, kCommand, "--history over a database takes one address, not a pattern");
    // Over lists the history keeps only the entries of its address; lists
    // loaded into a database first go in whole.
    if (options.database.empty()) tamrel_nodes_narrow_address(selection.get(), options.history.c_str(), &why);
  }
#if !TAMREL_HAVE_SQLITE
  if (line.has(kSqlite)) return usage_error(err, kCommand, "--sqlite: this build has no SQLite");
#endif
  if (line.operands.empty() && !(line.has(kHistory) && line.has(kSqlite)))
    return usage_error(err, kCommand, "no LIST named");
  // An edition is held once: part of it loaded would stand for all of it,
  // keep the rest out for good, and make the history say nodes left.
  if (line.has(kSqlite) && !line.operands.empty() &&
      (line.has(kAddress) || line.has(kFlag) || line.has(kKeyword) || line.has(kText)))
    return usage_error(err, kCommand, "--sqlite loads whole lists: select when reading the database, not when loading it");

  // CSV ends its rows in CR LF itself. The other outputs end lines as
  // every command does on Windows.
  if (options.format == Format::kCsv) platform::write_bytes_as_they_are(out);
  Run run(options, out, err, selection.get());
  std::unique_ptr<tamrel_history, HistoryCloser> history;
  if (line.has(kHistory)) {
    history.reset(tamrel_history_new());
    run.history = history.get();
  }
#if TAMREL_HAVE_SQLITE
  std::unique_ptr<tamrel_nodes_db, DatabaseCloser> database;
  if (!options.database.empty()) {
    tamrel_nodes_db* opened = nullptr;
    // A database no list goes into is one to read: a mistyped name must not
    // leave an empty database behind and answer that nothing matched.
    const int r = line.operands.empty() ? tamrel_nodes_db_open_existing(options.database.c_str(), &opened)
                                        : tamrel_nodes_db_open(options.database.c_str(), &opened);
    database.reset(opened);
    if (r != 0) {
      report(err, kCommand, options.database, tamrel_nodes_db_error(opened));
      return kStatusTrouble;
    }
    run.db = opened;
  }
#endif
  if (options.format == Format::kTable) run.width = terminal_width(out);
  // With --history over a database, the lists given are loaded first.
  if (line.has(kHistory) && options.database.empty()) options.format = Format::kHistory;
  for (const char* file : line.operands) run.read_operand(file);

  if (line.has(kHistory)) {
#if TAMREL_HAVE_SQLITE
    // The database holds each address as its entries write it.
    char canonical[64];
    const char* asked = tamrel_nodes_canonical_address(options.history.c_str(), canonical, sizeof canonical) > 0
                            ? canonical
                            : options.history.c_str();
    if (run.db != nullptr && tamrel_nodes_db_history(run.db, asked, history.get()) != 0) {
      report(err, kCommand, options.database, tamrel_nodes_db_error(run.db));
      return kStatusTrouble;
    }
#endif
    Changes changes{out, options.json};
    const long count = tamrel_history_walk(history.get(), Changes::take, &changes);
    if (count < 0) throw std::bad_alloc();
    run.matched = static_cast<std::uint64_t>(count);
  }
  if (run.no_host > 0)
    complain(err, kCommand,
             std::to_string(run.no_host) + (run.no_host == 1 ? " node carries IBN but gives" : " nodes carry IBN but give") +
                 " no host that can be used; not written");
  const int status = run.status != kStatusOk ? run.status : run.matched > 0 ? kStatusOk : kStatusMismatch;
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

#include "nodelist/update.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/inputs.h"
#include "nodelist/pairing.h"
#include "nodelist/apply.h"
#include "nodelist/checker.h"
#include "nodelist/entry_reader.h"
#include "platform/paths.h"
#include "platform/input.h"
#include "platform/list_folder.h"
#include "platform/replace_file.h"

namespace {

using tamrel::platform::base_name;
using tamrel::platform::member_base_name;
using tamrel::platform::folder_of;

using tamrel::nodelist::ApplyResult;
using tamrel::nodelist::ApplyStatus;

// A first line longer than this identifies nothing a real list writes: it
// is kept cut short and never matched, so every record stays small.
constexpr std::size_t kMaxFirstLine = 1024;
// More lists and diffs of one network than any collection of weekly files
// holds; past this the update stops rather than choose from what it has
// seen, so that memory stays bounded and no cap passes for "up to date".
constexpr std::size_t kMaxCandidates = 100000;

const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};
const char* const kWeekDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether word (letters only) is name, whole or as its first three letters.
bool names(std::string_view word, const char* name) {
  const std::size_t n = std::strlen(name);
  if (word.size() != n && word.size() != 3) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(word[i]) != name[i]) return false;
  return true;
}

int month_of(std::string_view word) {
  for (int m = 0; m < 12; ++m)
    if (names(word, kMonths[m])) return m + 1;
  return 0;
}

bool is_week_day(std::string_view word) {
  for (const char* d : kWeekDays)
    if (names(word, d)) return true;
  return false;
}

// Reads digits at *at: their value, or -1 when there are none or more than max_digits.
int number_at(std::string_view s, std::size_t* at, std::size_t max_digits) {
  std::size_t i = *at;
  int value = 0;
  while (i < s.size() && is_digit(s[i]) && i - *at < max_digits + 1) value = value * 10 + (s[i++] - '0');
  if (i == *at || i - *at > max_digits || (i < s.size() && is_digit(s[i]))) return -1;
  *at = i;
  return value;
}

void skip_blanks(std::string_view s, std::size_t* at) {
  while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\t')) ++*at;
}

// The next run of letters from *at on, *at moved past it; empty at the end.
std::string_view next_word(std::string_view line, std::size_t* at) {
  std::size_t i = *at;
  while (i < line.size() && !is_letter(line[i])) ++i;
  std::size_t j = i;
  while (j < line.size() && is_letter(line[j])) ++j;
  *at = j;
  return line.substr(i, j - i);
}

// Where the words of a header that name the edition begin: its first week
// day or month name.
std::size_t edition_start(std::string_view line) {
  for (std::size_t at = 0;;) {
    const std::string_view word = next_word(line, &at);
    if (word.empty()) return line.size();
    if (is_week_day(word) || month_of(word) != 0) return at - word.size();
  }
}

std::string_view network_of(std::string_view line) {
  std::string_view prefix = line.substr(0, edition_start(line));
  while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == ',' || prefix.back() == '\t'))
    prefix.remove_suffix(1);
  return prefix;
}

bool parse_edition(std::string_view line, tamrel_edition* e) {
  *e = tamrel_edition{0, 0, 0, -1};
  // "Day number NNN", in any case.
  for (std::size_t i = 0; i + 10 <= line.size(); ++i) {
    static const char kDayNumber[] = "day number";
    bool match = true;
    for (std::size_t k = 0; k < 10 && match; ++k) match = lower(line[i + k]) == kDayNumber[k];
    if (!match) continue;
    std::size_t at = i + 10;
    skip_blanks(line, &at);
    const int n = number_at(line, &at, 3);
    if (n >= 0) {
      e->day_number = n;
      break;
    }
  }
  // "Month D, YYYY": a month's name, the day, an optional comma, the year.
  for (std::size_t i = 0;;) {
    const std::string_view word = next_word(line, &i);
    if (word.empty()) break;
    const int month = month_of(word);
    if (month == 0) continue;
    std::size_t at = i;
    if (at < line.size() && line[at] == '.') ++at;  // "Jul. 3"
    skip_blanks(line, &at);
    const int day = number_at(line, &at, 2);
    if (day < 1 || day > 31) continue;
    if (at < line.size() && line[at] == ',') ++at;
    skip_blanks(line, &at);
    const std::size_t year_at = at;
    const int year = number_at(line, &at, 4);
    if (year < 0 || at - year_at != 4) continue;
    e->year = year;
    e->month = month;
    e->day = day;
    return true;
  }
  return false;
}

int compare_editions(const tamrel_edition& a, const tamrel_edition& b) {
  const long da = a.year * 10000L + a.month * 100L + a.day;
  const long db = b.year * 10000L + b.month * 100L + b.day;
  if (da != db) return da < db ? -1 : 1;
  if (a.day_number != b.day_number) return a.day_number < b.day_number ? -1 : 1;
  return 0;
}

bool dated(const tamrel_edition& e) { return e.year != 0; }

// Strictly newer, and only when both dates are known.
bool newer(const tamrel_edition& a, const tamrel_edition& than) {
  return dated(a) && dated(than) && compare_editions(a, than) > 0;
}

struct Candidate {
  std::size_t operand;
  std::size_t index;
  std::string member;
  nodelist_kind kind;
  std::string first_line;
  tamrel_edition edition;  // a list's own; a diff's result's, from its new header
  tamrel_edition old_edition;  // a diff's: of the list it edits
  std::size_t order;  // in the sources as given
  bool tried = false;
};

struct InputCloser {
  tamrel_input* input = nullptr;
  bool owned = true;  // false for an operand the scan keeps open
  ~InputCloser() {
    if (input != nullptr && owned) tamrel_input_close(input);
  }
};

struct FileCloser {
  std::FILE* file = nullptr;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

std::string member_of(const tamrel_document& d) { return d.member != nullptr ? d.member : std::string(); }


std::string line_of(const tamrel_document& d) {
  return d.first_line_complete && d.first_line_length <= kMaxFirstLine
             ? std::string(d.first_line, d.first_line_length)
             : std::string();
}

std::string describe(int error) { return std::strerror(error); }

long read_input(void* input, unsigned char* buffer, std::size_t capacity) {
  return tamrel_input_read(static_cast<tamrel_input*>(input), buffer, capacity);
}

long read_file(void* file, unsigned char* buffer, std::size_t capacity) {
  auto* f = static_cast<std::FILE*>(file);
  const std::size_t n = std::fread(buffer, 1, capacity, f);
  if (n == 0 && std::ferror(f)) {
    if (errno == 0) errno = EIO;
    return -1;
  }
  return static_cast<long>(n);
}

// What a full list's body shows of it being one: how many entries the
// entry reader finds in it, and whether a NUL byte, which no text list
// holds, comes before its end-of-file mark. A list that checks out can
// still be nothing: collections of old editions hold truncated and zeroed
// files whose header was kept.
struct EntryTally {
  unsigned long long entries = 0;
  bool binary = false;
  bool ended = false;
  nodelist_reader* reader = nodelist_reader_new(count, this);

  EntryTally() = default;
  EntryTally(const EntryTally&) = delete;
  EntryTally& operator=(const EntryTally&) = delete;
  ~EntryTally() { nodelist_reader_free(reader); }

  static int count(void* self, const nodelist_line* line) {
    if (line->kind == NODELIST_LINE_ENTRY) ++static_cast<EntryTally*>(self)->entries;
    return 0;
  }
  void feed(const unsigned char* data, std::size_t size) {
    if (ended) return;
    if (const void* mark = std::memchr(data, 0x1A, size)) {
      size = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - data) + 1;
      ended = true;
    }
    if (!binary && size > 0 && std::memchr(data, 0, size) != nullptr) binary = true;
    if (reader == nullptr) return;  // out_of_memory() says so
    nodelist_reader_feed(reader, data, size);
    if (ended) nodelist_reader_finish(reader);
  }
  bool out_of_memory() const { return reader == nullptr; }
  // The count once the whole document has been fed.
  unsigned long long total() {
    if (reader != nullptr && !ended) nodelist_reader_finish(reader);
    ended = true;
    return entries;
  }
};

// Writes the list reached to its temporary file, keeping its first line.
struct Spool {
  std::FILE* file;
  std::string first_line;
  bool first_line_done = false;
  static int write(void* self, const unsigned char* data, std::size_t size) {
    auto* s = static_cast<Spool*>(self);
    if (!s->first_line_done) {
      const void* lf = std::memchr(data, '\n', size);
      const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data) : size;
      if (s->first_line.size() < kMaxFirstLine + 1)
        s->first_line.append(reinterpret_cast<const char*>(data), std::min(take, kMaxFirstLine + 1));
      if (lf != nullptr) {
        s->first_line_done = true;
        if (!s->first_line.empty() && s->first_line.back() == '\r') s->first_line.pop_back();
      }
    }
    if (std::fwrite(data, 1, size, s->file) != size) return errno != 0 ? errno : EIO;
    return 0;
  }
};

// NAME.nnn: a name whose extension is a three-digit day.
bool has_day_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.size() - dot == 4 && is_digit(name[dot + 1]) &&
         is_digit(name[dot + 2]) && is_digit(name[dot + 3]);
}

std::string stem_of(const std::string& name) { return name.substr(0, name.rfind('.')); }

bool same_stem(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The names of the files in a folder; 0 or an errno value.
int names_in(const char* folder, std::vector<std::string>* names) {
  return tamrel::platform::list_folder(
      folder,
      [](void* list, const char* name) {
        static_cast<std::vector<std::string>*>(list)->emplace_back(name);
        return true;
      },
      names);
}

std::size_t copy_out(const std::string& text, char* out, std::size_t capacity) {
  if (out != nullptr && capacity > 0) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size();
}

}  // namespace

// The operands holding lists or diffs stay open from the scan to the
// chain, so that each is opened once; past this many they are opened again
// when needed, to stay within the descriptors a process has.
constexpr std::size_t kKeptOpen = 32;

struct tamrel_update {
  std::vector<std::string> operands;
  std::vector<tamrel_input*> kept;  // per operand: open since the scan, or null
  std::size_t kept_count = 0;
  std::vector<Candidate> candidates;
  std::string list_name;
  std::string list_path;

  // The list reached: LIST's own document until the first step, then the
  // temporary file.
  std::size_t list_operand = 0;
  std::size_t list_index = 0;
  std::FILE* current = nullptr;
  std::string header;
  tamrel_edition edition{0, 0, 0, -1};
  long long entries = -1;  // of the list reached, once counted
  bool force = false;  // take a full list however few entries it has
  std::vector<std::string> reached;  // the first lines reached, so that no chain loops
  std::size_t steps = 0;
  bool ended = false;

  // The step's strings.
  std::string step_operand, step_member;

  tamrel_update_outcome outcome{};
  std::string outcome_operand, outcome_member, outcome_detail;
  bool start_lost_crs = false;  // LIST matches its header once its lines end in CR LF again
  bool has_outcome_member = false;
  // A source that could not be read: it does not stop the chain, but it
  // decides the outcome when nothing worse happens.
  bool scan_failed = false;
  std::string scan_failed_operand, scan_detail;
  bool capped = false;  // too many candidates: the chain is not walked at all
  // A diff or list that failed while another way went on: it decides the
  // outcome only when what it would have given is newer than the end.
  struct Failure {
    tamrel_update_status status;
    std::string operand, member, detail;
    tamrel_edition edition;
  };
  std::vector<Failure> bypassed;

  ~tamrel_update() {
    if (current != nullptr) std::fclose(current);
    for (tamrel_input* input : kept)
      if (input != nullptr) tamrel_input_close(input);
  }

  // Keeps the scanned operand open for the chain, when it is worth it.
  void keep(std::size_t operand, InputCloser* in, bool worth) {
    kept.resize(operands.size(), nullptr);
    if (!worth || kept_count == kKeptOpen) return;
    kept[operand] = in->input;
    in->owned = false;
    ++kept_count;
  }

  // Closes what is kept open of the file at path, which is about to be
  // replaced: Windows renames nothing over a file held open. It is opened
  // again should the chain need it.
  void let_go_of(const char* path) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (kept[k] == nullptr || !tamrel::platform::same_file(operands[k].c_str(), path)) continue;
      tamrel_input_close(kept[k]);
      kept[k] = nullptr;
      --kept_count;
    }
  }

  // Remembers what went wrong: the first bad file is the one named, and
  // a bad file outweighs one that could not be read.
  void fail(tamrel_update_status status, const std::string& operand, const std::string& member,
            const std::string& detail) {
    if (outcome.status == TAMREL_UPDATE_BAD) return;
    if (outcome.status != TAMREL_UPDATE_NEWEST && status != TAMREL_UPDATE_BAD) return;
    outcome.status = status;
    outcome_operand = operand;
    outcome_member = member;
    has_outcome_member = !member.empty();
    outcome_detail = detail;
  }

  // Moves a failure the last try left in the outcome aside, so that the
  // chain can go on another way.
  void set_aside(const Candidate& c) {
    if (outcome.status != TAMREL_UPDATE_BAD && outcome.status != TAMREL_UPDATE_TROUBLE) return;
    bypassed.push_back({outcome.status, outcome_operand, has_outcome_member ? outcome_member : std::string(),
                        outcome_detail, c.edition});
    outcome = {};
    outcome_operand.clear();
    outcome_member.clear();
    outcome_detail.clear();
    has_outcome_member = false;
  }

  bool seen(const std::string& first_line) const {
    return std::find(reached.begin(), reached.end(), first_line) != reached.end();
  }

  void scan_operand(const std::string& path, bool from_folder);
  void scan(const char* list, const char* const* sources, std::size_t count);
  int open_document(std::size_t operand, std::size_t index, InputCloser* holder, std::string* why);
  // 1 taken, 0 not (the outcome may say why), -1 no more can be done.
  int try_diff(Candidate& c);
  int try_list(Candidate& c);
  // The entries of the list reached: LIST's counted as it was scanned, a
  // list a diff gave counted when first asked, since only a full list that
  // would replace it needs them. -1 (errno set) when it cannot be read.
  long long entries_reached();
  int step(tamrel_update_step* step);
};

void tamrel_update::scan_operand(const std::string& path, bool from_folder) {
  InputCloser in;
  const std::size_t operand = operands.size();
  if (const int e = tamrel_open_nodelists(path.c_str(), TAMREL_INPUT_REGULAR_ONLY, &in.input); e != 0) {
    // Anything but a regular file in a folder (a FIFO, a socket) is not ours.
    if (from_folder && e == EINVAL) return;
    if (!scan_failed) {
      scan_failed = true;
      scan_failed_operand = path;
      scan_detail = e == EINVAL ? "not a regular file: a source must be a file or a folder" : describe(e);
    }
    return;
  }
  operands.push_back(path);
  const std::size_t candidates_before = candidates.size();
  tamrel_document d;
  for (;;) {
    const int r = tamrel_input_next(in.input, &d);
    if (r == 0) break;
    if (r < 0) {
      if (!scan_failed) {
        scan_failed = true;
        scan_failed_operand = path;
        scan_detail = tamrel_input_error(in.input);
      }
      break;
    }
    if (d.kind == NODELIST_KIND_OTHER) continue;
    // Only a document whose first line is a header of this network can ever
    // be applied or taken: a list of it, or a diff of one of its lists.
    // Everything else is passed over here, so that junk cannot crowd the
    // real material out.
    const std::string first = line_of(d);
    if (first.empty() || !tamrel_same_network(first.data(), first.size(), header.data(), header.size())) continue;
    if (candidates.size() == kMaxCandidates) {
      capped = true;
      fail(TAMREL_UPDATE_TROUBLE, path, member_of(d),
           "more than " + std::to_string(kMaxCandidates) +
               " nodelists and nodediffs of this network among the sources; nothing was updated");
      ended = true;
      break;
    }
    Candidate c{operand, d.index, member_of(d), nodelist_kind_of(&d), first, {0, 0, 0, -1}, {0, 0, 0, -1}, candidates.size()};
    if (d.kind == NODELIST_KIND_LIST) {
      parse_edition(c.first_line, &c.edition);
    } else {
      parse_edition(c.first_line, &c.old_edition);
      const unsigned char* head;
      std::size_t head_size;
      if (tamrel_input_peek(in.input, &head, &head_size) == 0)
        parse_edition(std::string(tamrel::nodelist::added_header(head, head_size)), &c.edition);
    }
    candidates.push_back(std::move(c));
  }
  keep(operand, &in, candidates.size() > candidates_before);
}

void tamrel_update::scan(const char* list, const char* const* sources, std::size_t count) {
  list_path = list;
  // The list itself: in an archive, its newest list.
  {
    InputCloser in;
    if (const int e = tamrel_open_nodelists(list, TAMREL_INPUT_REGULAR_ONLY, &in.input); e != 0) {
      fail(TAMREL_UPDATE_TROUBLE, list, "", e == EINVAL ? "not a regular file" : describe(e));
      ended = true;
      return;
    }
    operands.push_back(list);
    tamrel_document d;
    bool found = false;
    int r;
    std::string bad;  // why the list chosen does not do, if it does not
    std::string bad_member;
    while ((r = tamrel_input_next(in.input, &d)) > 0) {
      if (d.kind != NODELIST_KIND_LIST && tamrel_input_is_archive(in.input)) continue;
      if (d.kind == NODELIST_KIND_DIFF) {
        bad = "is a nodediff, not a nodelist; name the list it applies to";
        found = true;
        break;
      }
      const std::string line = line_of(d);
      tamrel_edition e;
      parse_edition(line, &e);
      if (found && compare_editions(e, edition) <= 0) continue;
      found = true;
      list_index = d.index;
      header = line;
      edition = e;
      list_name = d.member != nullptr ? member_base_name(d.member) : base_name(list);
      // The chain starts from a list that matches its header, or not at all;
      // its entries are counted in the same read, for a full list that may
      // come to replace it.
      struct Reading {
        tamrel::nodelist::Checker checker;
        EntryTally tally;
        static int feed(void* self, const unsigned char* data, std::size_t size) {
          auto* reading = static_cast<Reading*>(self);
          reading->tally.feed(data, size);
          return reading->checker.feed(data, size) ? 1 : 0;
        }
      } reading;
      if (tamrel_input_pump(in.input, Reading::feed, &reading) != 0) {
        r = -1;
        break;
      }
      if (reading.tally.out_of_memory()) {
        fail(TAMREL_UPDATE_TROUBLE, list, "", describe(ENOMEM));
        ended = true;
        return;
      }
      entries = static_cast<long long>(reading.tally.total());
      const nodelist_check_result c = reading.checker.result();
      bad_member = d.member != nullptr ? d.member : "";
      bad = !c.has_header_crc ? "its first line has no CRC field"
            : c.header_crc != c.body_crc
                ? "does not match its header: header " + std::to_string(c.header_crc) + ", body " +
                      std::to_string(c.body_crc) +
                      (c.crlf_body_crc == c.header_crc ? ", matches with CR LF line ends" : "")
                : std::string();
      start_lost_crs = c.has_header_crc && c.header_crc != c.body_crc && c.crlf_body_crc == c.header_crc;
    }
    if (r >= 0 && !bad.empty()) {
      fail(bad.rfind("is a nodediff", 0) == 0 ? TAMREL_UPDATE_TROUBLE : TAMREL_UPDATE_BAD, list, bad_member, bad);
      ended = true;
      return;
    }
    if (r < 0) {
      fail(TAMREL_UPDATE_TROUBLE, list, "", tamrel_input_error(in.input));
      ended = true;
      return;
    }
    if (!found) {
      fail(TAMREL_UPDATE_TROUBLE, list, "", "the archive holds no nodelist");
      ended = true;
      return;
    }
    reached.push_back(header);
    keep(0, &in, true);
  }

  std::vector<std::string> roots;
  if (count == 0) {
    roots.push_back(folder_of(list));
  } else {
    for (std::size_t i = 0; i < count; ++i) roots.emplace_back(sources[i]);
  }
  for (const std::string& root : roots) {
    if (!tamrel::platform::is_folder(root.c_str())) {
      scan_operand(root, false);
      if (capped) return;
      continue;
    }
    std::vector<std::string> names;
    const int e = names_in(root.c_str(), &names);
    if (e != 0 && !scan_failed) {
      scan_failed = true;
      scan_failed_operand = root;
      scan_detail = describe(e);
    }
    // By name, so that the choices made among equals do not hang on the
    // order the file system keeps.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (capped) return;
      // Our own unfinished replacements are nobody's material.
      if (name.find(".tamrel-") != std::string::npos) continue;
      const bool ends = !root.empty() && (std::strchr(tamrel::platform::kSeparators, root.back()) != nullptr ||
                                          tamrel::platform::is_drive_alone(root));
      scan_operand(ends ? root + name : root + "/" + name, true);
    }
    if (capped) return;
  }
}

int tamrel_update::open_document(std::size_t operand, std::size_t index, InputCloser* holder, std::string* why) {
  if (operand < kept.size() && kept[operand] != nullptr) {
    holder->input = kept[operand];
    holder->owned = false;
    if (tamrel_input_restart(holder->input) != 0) {
      *why = tamrel_input_error(holder->input);
      return -1;
    }
  } else if (const int e = tamrel_open_nodelists(operands[operand].c_str(), TAMREL_INPUT_REGULAR_ONLY, &holder->input);
             e != 0) {
    *why = describe(e);
    return -1;
  }
  tamrel_document d;
  const int r = tamrel_input_seek_document(holder->input, index, &d);
  if (r != 1) {
    *why = r < 0 ? std::string(tamrel_input_error(holder->input)) : std::string("changed while being read");
    return -1;
  }
  return 0;
}

int tamrel_update::try_diff(Candidate& c) {
  c.tried = true;
  InputCloser old_list, diff;
  FileCloser out;
  std::string why;
  if (current == nullptr && open_document(list_operand, list_index, &old_list, &why) != 0) {
    fail(TAMREL_UPDATE_TROUBLE, operands[list_operand], "", why);
    return -1;
  }
  if (current != nullptr && std::fseek(current, 0, SEEK_SET) != 0) {
    fail(TAMREL_UPDATE_TROUBLE, "(temporary file)", "", describe(errno));
    return -1;
  }
  if (open_document(c.operand, c.index, &diff, &why) != 0) {
    fail(TAMREL_UPDATE_TROUBLE, operands[c.operand], c.member, why);
    return 0;
  }
  out.file = tamrel::platform::scratch_stream();
  if (out.file == nullptr) {
    fail(TAMREL_UPDATE_TROUBLE, "(temporary file)", "", describe(errno));
    return -1;
  }
  Spool spool{out.file, {}, false};
  const tamrel::nodelist::ByteSource old_source =
      current != nullptr ? tamrel::nodelist::ByteSource{read_file, current}
                         : tamrel::nodelist::ByteSource{read_input, old_list.input};
  const ApplyResult r = tamrel::nodelist::apply_diff(old_source, {read_input, diff.input}, {Spool::write, &spool});
  switch (r.status) {
    case ApplyStatus::kOk:
      break;
    case ApplyStatus::kMismatch:
      fail(TAMREL_UPDATE_BAD, operands[c.operand], c.member,
           r.check.has_header_crc
               ? "the result does not match its header: header " + std::to_string(r.check.header_crc) + ", body " +
                     std::to_string(r.check.body_crc)
               : std::string("the result's first line has no CRC field"));
      return 0;
    case ApplyStatus::kNotThisList:
      return 0;  // its first line was cut short where it was recorded
    case ApplyStatus::kMalformed:
      fail(TAMREL_UPDATE_BAD, operands[c.operand], c.member,
           "line " + std::to_string(r.diff_line) + ": " + r.message);
      return 0;
    case ApplyStatus::kReadError:
      if (r.old_list_failed) {
        fail(TAMREL_UPDATE_TROUBLE, current != nullptr ? "(temporary file)" : operands[list_operand], "",
             describe(r.error));
        return -1;
      }
      fail(TAMREL_UPDATE_TROUBLE, operands[c.operand], c.member,
           *tamrel_input_error(diff.input) ? std::string(tamrel_input_error(diff.input)) : describe(r.error));
      return 0;
    case ApplyStatus::kWriteError:
      fail(TAMREL_UPDATE_TROUBLE, "(temporary file)", "", describe(r.error));
      return -1;
  }
  if (std::fflush(out.file) != 0) {
    fail(TAMREL_UPDATE_TROUBLE, "(temporary file)", "", describe(errno));
    return -1;
  }
  if (seen(spool.first_line)) return 0;  // back to a list already reached
  if (current != nullptr) std::fclose(current);
  current = out.file;
  out.file = nullptr;
  header = spool.first_line;
  parse_edition(header, &edition);
  entries = -1;
  reached.push_back(header);
  return 1;
}

long long tamrel_update::entries_reached() {
  if (entries >= 0) return entries;
  // LIST's own were counted as it was read; a list reached by a diff waits
  // in the scratch file, which is ours to read again.
  EntryTally tally;
  if (current == nullptr || std::fseek(current, 0, SEEK_SET) != 0) return -1;
  unsigned char buffer[64 * 1024];
  for (long n; (n = read_file(current, buffer, sizeof buffer)) != 0;) {
    if (n < 0) return -1;
    tally.feed(buffer, static_cast<std::size_t>(n));
  }
  if (tally.out_of_memory()) {
    errno = ENOMEM;
    return -1;
  }
  entries = static_cast<long long>(tally.total());
  return entries;
}

int tamrel_update::try_list(Candidate& c) {
  c.tried = true;
  InputCloser list;
  FileCloser out;
  std::string why;
  if (open_document(c.operand, c.index, &list, &why) != 0) {
    fail(TAMREL_UPDATE_TROUBLE, operands[c.operand], c.member, why);
    return 0;
  }
  out.file = tamrel::platform::scratch_stream();
  if (out.file == nullptr) {
    fail(TAMREL_UPDATE_TROUBLE, "(temporary file)", "", describe(errno));
    return -1;
  }
  struct Copy {
    tamrel::nodelist::Checker checker;
    EntryTally tally;
    std::FILE* file;
    int error = 0;
    static int feed(void* self, const unsigned char* data, std::size_t size) {
      auto* copy = static_cast<Copy*>(self);
      copy->checker.feed(data, size);
      copy->tally.feed(data, size);
      if (std::fwrite(data, 1, size, copy->file) != size) {
        copy->error = errno != 0 ? errno : EIO;
        return 0;
      }
      return 1;
    }
  } copy{{}, {}, out.file};
  if (tamrel_input_pump(list.input, Copy::feed, &copy) != 0) {
    fail(TAMREL_UPDATE_TROUBLE, operands[c.operand], c.member, tamrel_input_error(list.input));
    return 0;
  }
  if (copy.error != 0 || std::fflush(out.file) != 0) {
    fail(TAMREL_UPDATE_TROUBLE, "(temporary file)", "", describe(copy.error != 0 ? copy.error : errno));
    return -1;
  }
  const nodelist_check_result check = copy.checker.result();
  if (!check.has_header_crc || check.header_crc != check.body_crc) {
    fail(TAMREL_UPDATE_BAD, operands[c.operand], c.member,
         check.has_header_crc ? "does not match its header: header " + std::to_string(check.header_crc) +
                                    ", body " + std::to_string(check.body_crc)
                              : std::string("its first line has no CRC field"));
    return 0;
  }
  // A list of this network that checks out may still be no list at all, or
  // a cut-down one; where it would throw away most of what the user has,
  // it takes the user's word.
  if (copy.tally.out_of_memory()) {
    fail(TAMREL_UPDATE_TROUBLE, "(temporary file)", "", describe(ENOMEM));
    return -1;
  }
  const unsigned long long listed = copy.tally.total();
  if (copy.tally.binary || listed == 0) {
    fail(TAMREL_UPDATE_BAD, operands[c.operand], c.member,
         copy.tally.binary ? "matches its header but holds NUL bytes: it is no nodelist"
                           : "matches its header but holds no entries: it is no nodelist");
    return 0;
  }
  if (!force) {
    const long long replaced = entries_reached();
    if (replaced < 0) {
      fail(TAMREL_UPDATE_TROUBLE, current != nullptr ? "(temporary file)" : operands[list_operand], "",
           describe(errno != 0 ? errno : EIO));
      return -1;
    }
    if (listed < static_cast<unsigned long long>(replaced + 1) / 2) {
      fail(TAMREL_UPDATE_BAD, operands[c.operand], c.member,
           "holds " + std::to_string(listed) + " entries, fewer than half the " + std::to_string(replaced) +
               " of the list it would replace; take it with --force");
      return 0;
    }
  }
  if (current != nullptr) std::fclose(current);
  current = out.file;
  out.file = nullptr;
  header = c.first_line;
  edition = c.edition;
  entries = static_cast<long long>(listed);
  reached.push_back(header);
  return 1;
}

int tamrel_update::step(tamrel_update_step* s) {
  if (ended) return 0;
  const std::string from = header;
  const bool from_dated = dated(edition);
  const tamrel_edition from_edition = edition;
  const auto took = [&](const Candidate& c, tamrel_update_how how) {
    ++steps;
    step_operand = operands[c.operand];
    step_member = c.member;
    s->how = how;
    s->operand = step_operand.c_str();
    s->member = c.member.empty() ? nullptr : step_member.c_str();
    s->header = header.c_str();
    s->header_length = header.size();
    s->edition = edition;
    nodelist_crc_field field;
    s->crc = nodelist_find_crc_field(header.data(), header.size(), &field) == 1 ? field.value : 0;
    return 1;
  };

  // The diffs that continue from here: the newest result first, then in
  // the sources' order. One that leads back to an older list is no step.
  std::vector<Candidate*> diffs;
  for (Candidate& c : candidates)
    if (c.kind == NODELIST_KIND_DIFF && !c.tried && c.first_line == from && !newer(from_edition, c.edition))
      diffs.push_back(&c);
  std::stable_sort(diffs.begin(), diffs.end(),
                   [](const Candidate* a, const Candidate* b) { return compare_editions(a->edition, b->edition) > 0; });
  for (Candidate* c : diffs) {
    const int r = try_diff(*c);
    if (r < 0) {
      ended = true;
      return 0;
    }
    if (r > 0) return took(*c, TAMREL_UPDATE_DIFF_APPLIED);
    set_aside(*c);
  }

  // No diff: a newer full list of the same network, the newest first.
  if (from_dated) {
    const auto continued = [&](const Candidate* l) {
      for (const Candidate& d : candidates)
        if (d.kind == NODELIST_KIND_DIFF && d.first_line == l->first_line) return true;
      return false;
    };
    // A reissue of the day reached is no newer by its header; it is taken
    // only when a diff goes on from it.
    std::vector<Candidate*> lists;
    for (Candidate& c : candidates)
      if (c.kind == NODELIST_KIND_LIST && !c.tried && !seen(c.first_line) &&
          tamrel_same_network(c.first_line.data(), c.first_line.size(), from.data(), from.size()) &&
          (newer(c.edition, from_edition) ||
           (dated(c.edition) && compare_editions(c.edition, from_edition) == 0 && continued(&c))))
        lists.push_back(&c);
    std::stable_sort(lists.begin(), lists.end(), [&](const Candidate* a, const Candidate* b) {
      const int order = compare_editions(a->edition, b->edition);
      if (order != 0) return order > 0;
      return continued(a) && !continued(b);
    });
    for (Candidate* c : lists) {
      const int r = try_list(*c);
      if (r < 0) {
        ended = true;
        return 0;
      }
      if (r > 0) return took(*c, TAMREL_UPDATE_LIST_TAKEN);
      set_aside(*c);
    }
  }
  ended = true;
  if (outcome.status != TAMREL_UPDATE_NEWEST) return 0;

  // A bad diff or list that was gone round stays unsaid; one that would
  // have led past the list reached is what kept it from newer (the first
  // such is named, a bad one before one that could not be read).
  for (const tamrel_update_status wanted : {TAMREL_UPDATE_BAD, TAMREL_UPDATE_TROUBLE}) {
    for (const Failure& f : bypassed) {
      if (f.status != wanted || (dated(f.edition) && !newer(f.edition, edition))) continue;
      outcome.status = f.status;
      outcome_operand = f.operand;
      outcome_member = f.member;
      has_outcome_member = !f.member.empty();
      outcome_detail = f.detail;
      return 0;
    }
  }

  // Nothing more is taken: is there newer material this chain cannot reach?
  // A diff of a later week of this network is (its list is what is
  // missing); a diff of the same week that is not ours may be another
  // zone's, and is not.
  for (const Candidate& c : candidates) {
    if (c.kind != NODELIST_KIND_DIFF || !newer(c.old_edition, from_edition) || seen(c.first_line)) continue;
    if (!tamrel_same_network(c.first_line.data(), c.first_line.size(), from.data(), from.size())) continue;
    outcome.status = TAMREL_UPDATE_UNREACHABLE;
    outcome_operand = operands[c.operand];
    outcome_member = c.member;
    has_outcome_member = !c.member.empty();
    outcome_detail = "no diff for it was found; newer material cannot be reached from it";
    break;
  }
  if (outcome.status == TAMREL_UPDATE_NEWEST && scan_failed) {
    outcome.status = TAMREL_UPDATE_TROUBLE;
    outcome_operand = scan_failed_operand;
    outcome_member.clear();
    has_outcome_member = false;
    outcome_detail = scan_detail;
  }
  return 0;
}

extern "C" {

int tamrel_edition_parse(const char* line, std::size_t length, tamrel_edition* edition) {
  if (line == nullptr || edition == nullptr) return -1;
  return parse_edition(std::string_view(line, length), edition) ? 1 : 0;
}

int tamrel_edition_compare(const tamrel_edition* a, const tamrel_edition* b) {
  if (a == nullptr || b == nullptr) return 0;
  return compare_editions(*a, *b);
}

int tamrel_same_network(const char* a, std::size_t a_length, const char* b, std::size_t b_length) {
  if (a == nullptr || b == nullptr) return 0;
  return network_of(std::string_view(a, a_length)) == network_of(std::string_view(b, b_length)) ? 1 : 0;
}

int tamrel_update_open(const char* list, const char* const* sources, std::size_t source_count,
                       tamrel_update** update) {
  if (list == nullptr || update == nullptr || (source_count > 0 && sources == nullptr)) return -1;
  auto* u = new (std::nothrow) tamrel_update;
  if (u == nullptr) return -1;
  u->scan(list, sources, source_count);
  *update = u;
  return 0;
}

void tamrel_update_set_force(tamrel_update* update, int force) {
  if (update != nullptr) update->force = force != 0;
}

int tamrel_update_next(tamrel_update* update, tamrel_update_step* step) {
  if (update == nullptr || step == nullptr) return 0;
  return update->step(step);
}

long tamrel_update_read(tamrel_update* update, void* buffer, std::size_t capacity) {
  if (update == nullptr || update->current == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return read_file(update->current, static_cast<unsigned char*>(buffer), capacity);
}

int tamrel_update_write(tamrel_update* update, const char* path) {
  if (update == nullptr || path == nullptr) return EINVAL;
  if (tamrel_update_rewind(update) != 0) {
    if (errno == 0) errno = EIO;
    return TAMREL_UPDATE_UNREADABLE;
  }
  tamrel::platform::Replacement replacement;
  if (const int e = replacement.begin(path); e != 0) return e;
  tamrel::nodelist::Checker checker;
  unsigned char buffer[64 * 1024];
  for (;;) {
    const long n = tamrel_update_read(update, buffer, sizeof buffer);
    if (n < 0) return TAMREL_UPDATE_UNREADABLE;
    if (n == 0) break;
    checker.feed(buffer, static_cast<std::size_t>(n));
    if (const int e = replacement.write(buffer, static_cast<std::size_t>(n)); e != 0) return e;
  }
  const nodelist_check_result check = checker.result();
  if (!check.has_header_crc || check.header_crc != check.body_crc) return TAMREL_UPDATE_CHANGED;
  update->let_go_of(path);
  return replacement.commit();
}

int tamrel_update_rewind(tamrel_update* update) {
  if (update == nullptr || update->current == nullptr) return -1;
  return std::fseek(update->current, 0, SEEK_SET) == 0 ? 0 : -1;
}

void tamrel_update_get_outcome(const tamrel_update* update, tamrel_update_outcome* outcome) {
  if (update == nullptr || outcome == nullptr) return;
  *outcome = update->outcome;
  outcome->operand = update->outcome_operand.empty() ? nullptr : update->outcome_operand.c_str();
  outcome->member = update->has_outcome_member ? update->outcome_member.c_str() : nullptr;
  outcome->detail = update->outcome_detail.c_str();
  outcome->start_lost_crs = update->outcome.status == TAMREL_UPDATE_BAD && update->start_lost_crs ? 1 : 0;
  outcome->header = update->header.c_str();
  outcome->header_length = update->header.size();
  outcome->edition = update->edition;
  outcome->steps = update->steps;
}

int tamrel_edition_day(const tamrel_edition* e) {
  if (e == nullptr) return -1;
  if (e->day_number >= 0) return e->day_number;
  if (e->year == 0 || e->month < 1 || e->month > 12) return -1;
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (e->year % 4 == 0 && e->year % 100 != 0) || e->year % 400 == 0;
  return kBefore[e->month - 1] + e->day + (leap && e->month > 2 ? 1 : 0);
}

std::size_t tamrel_update_new_name(const tamrel_update* update, int day, char* name, std::size_t capacity) {
  if (update == nullptr || day < 0) return copy_out("", name, capacity);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", day % 1000);
  // The list's own name, else its file's (an archive's member may have
  // none of its own), else the name every list had once.
  std::string stem = "NODELIST";
  if (has_day_extension(update->list_name))
    stem = stem_of(update->list_name);
  else if (has_day_extension(base_name(update->list_path)))
    stem = stem_of(base_name(update->list_path));
  return copy_out(stem + "." + digits, name, capacity);
}

int tamrel_update_name_taken(const tamrel_update_planned* planned, std::size_t planned_count, const char* path,
                             const char* header, std::size_t header_length) {
  if (path == nullptr || header == nullptr || (planned == nullptr && planned_count > 0)) return -1;
  tamrel_edition edition;
  const bool dated = tamrel_edition_parse(header, header_length, &edition) == 1;
  for (std::size_t i = 0; i < planned_count; ++i) {
    if (planned[i].path == nullptr || std::strcmp(planned[i].path, path) != 0) continue;
    tamrel_edition earlier;
    const bool earlier_dated = tamrel_edition_parse(planned[i].header, planned[i].header_length, &earlier) == 1;
    if (!dated || !earlier_dated) continue;
    if (earlier.year != edition.year || earlier.month != edition.month || earlier.day != edition.day) return 1;
  }
  return 0;
}

int tamrel_update_choose_removals(const char* folder, const char* newest, const char* header,
                                  std::size_t header_length, long keep, const tamrel_update_planned* planned,
                                  std::size_t planned_count, int planned_written,
                                  void (*chosen)(void* context, const char* path), void* context) {
  if (folder == nullptr || newest == nullptr || header == nullptr || chosen == nullptr || keep < 1 ||
      (planned == nullptr && planned_count > 0))
    return EINVAL;
  std::vector<std::string> names;
  if (const int e = names_in(*folder != '\0' ? folder : ".", &names); e != 0) return e;
  // The entry a planned list is written to: the one of its name, or where
  // names are told apart by no case (only one entry then), the one of its
  // name in another case. A hard link by another name keeps the old list.
  const auto planned_at = [&](const std::string& name, const std::string& path) {
    for (std::size_t i = 0; i < planned_count; ++i) {
      const std::string own = base_name(planned[i].path);
      if (name == own) return true;
      if (same_stem(name, own) && std::find(names.begin(), names.end(), own) == names.end() &&
          tamrel::platform::same_file(path.c_str(), planned[i].path))
        return true;
    }
    return false;
  };
  const std::string stem = stem_of(base_name(newest));
  struct Kept {
    tamrel_edition edition;
    std::string path;
    bool own;  // written by the run, or to be
  };
  std::vector<Kept> lists;
  for (const std::string& name : names) {
    if (!has_day_extension(name) || !same_stem(stem_of(name), stem)) continue;
    const std::string path = tamrel::platform::join_path(folder, name);
    const bool own = planned_at(name, path);
    // A dry run counts what it would write, in place of what is there.
    if (own && !planned_written) continue;
    tamrel_input* in = nullptr;
    if (tamrel_open_nodelists(path.c_str(), TAMREL_INPUT_REGULAR_ONLY, &in) != 0) continue;
    tamrel_document d;
    Kept k{{0, 0, 0, -1}, path, own};
    // Only what its first line shows to be a list of this network.
    const bool list = tamrel_input_next(in, &d) == 1 && !tamrel_input_is_archive(in) &&
                      d.kind == NODELIST_KIND_LIST && d.first_line_complete &&
                      tamrel_same_network(d.first_line, d.first_line_length, header, header_length) &&
                      tamrel_edition_parse(d.first_line, d.first_line_length, &k.edition) == 1;
    tamrel_input_close(in);
    if (list) lists.push_back(std::move(k));
  }
  if (!planned_written) {
    for (std::size_t i = 0; i < planned_count; ++i) {
      Kept k{{0, 0, 0, -1}, planned[i].path, true};
      if (tamrel_edition_parse(planned[i].header, planned[i].header_length, &k.edition) == 1)
        lists.push_back(std::move(k));
    }
  }
  // Newest first; among lists of one date the run's own, then those named
  // for their own day, then by name in any case and as spelled, so that
  // the choice never hangs on the order the folder lists its files in.
  const auto named_for_its_day = [](const Kept& k) {
    const std::string name = base_name(k.path);
    return has_day_extension(name) &&
           std::atoi(name.c_str() + name.size() - 3) == tamrel_edition_day(&k.edition) % 1000;
  };
  const auto folded = [](const std::string& s) {
    std::string f = s;
    for (char& c : f) c = lower(c);
    return f;
  };
  std::sort(lists.begin(), lists.end(), [&](const Kept& a, const Kept& b) {
    if (const int order = compare_editions(a.edition, b.edition); order != 0) return order > 0;
    if (a.own != b.own) return a.own;
    if (const bool da = named_for_its_day(a), db = named_for_its_day(b); da != db) return da;
    if (const std::string fa = folded(a.path), fb = folded(b.path); fa != fb) return fa < fb;
    return a.path < b.path;
  });
  for (std::size_t i = static_cast<std::size_t>(keep); i < lists.size(); ++i) {
    const std::string& path = lists[i].path;
    // The list just written stays, even behind newer ones of the network:
    // newest lies in folder, however the two are spelled. Before a dry
    // run's writes, what lies at its path is not it.
    if (path == newest || (lists[i].own && base_name(path) == base_name(newest)) ||
        (planned_written && tamrel::platform::same_file(path.c_str(), newest)))
      continue;
    chosen(context, path.c_str());
  }
  return 0;
}

const char* tamrel_update_list_name(const tamrel_update* update) {
  return update != nullptr ? update->list_name.c_str() : "";
}

void tamrel_update_close(tamrel_update* update) { delete update; }

}  // extern "C"

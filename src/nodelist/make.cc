#include "nodelist/make.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/zip_writer.h"
#include "nodelist/check.h"
#include "nodelist/diff.h"
#include "nodelist/entry_reader.h"
#include "nodelist/inputs.h"
#include "nodelist/lint.h"
#include "nodelist/update.h"
#include "platform/file_reader.h"
#include "platform/input.h"
#include "platform/list_folder.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/thread.h"

namespace {

using tamrel::nodelist::view;
namespace platform = tamrel::platform;

// No segment, list or text file a coordinator handles comes near this; a
// bigger one is refused rather than held in memory.
constexpr std::size_t kMaxFile = std::size_t{1} << 30;

// Deflating a whole list takes longer than everything else a run does. At
// this level real lists pack within a few percent of zlib's default, in
// about half its time; a diff is small enough for the default.
constexpr int kListZipLevel = 4;

// ---------------------------------------------------------------- dates

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

bool valid_date(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// ---------------------------------------------------------------- files

// Reads a whole plain file. Returns 0 or an errno value. Only a regular
// file is read (EINVAL for anything else): a FIFO left in the master, or a
// device named as the copyright, would hold an unattended run for ever.
int read_file(const std::string& path, std::string* bytes) {
  bytes->clear();
  platform::Input in;
  // A file named "-" (a master's part, a copyright) is that file, not
  // standard input as it is to the commands' operands.
  if (const int e = in.open(path == "-" ? "./-" : path.c_str(), true); e != 0) return e;
  if (in.size() > kMaxFile) return EFBIG;
  // Straight into the string, sized by the file and one byte more, so that
  // its end is met without growing it (a file growing meanwhile grows it).
  std::size_t held = 0;
  bytes->resize(static_cast<std::size_t>(in.size()) + 1);
  for (;;) {
    if (held == bytes->size()) {
      if (held > kMaxFile) {
        bytes->clear();
        return EFBIG;
      }
      bytes->resize(std::min(held * 2, kMaxFile + 1));
    }
    const long n = in.read(reinterpret_cast<unsigned char*>(bytes->data()) + held, bytes->size() - held);
    if (n < 0) {
      const int e = errno != 0 ? errno : EIO;
      bytes->clear();
      return e;
    }
    if (n == 0) break;
    held += static_cast<std::size_t>(n);
  }
  bytes->resize(held);
  return 0;
}

// Writes bytes to path whole or not at all. Returns 0 or an errno value.
int write_file(const std::string& path, const std::string& bytes) {
  platform::Replacement replacement;
  int e = replacement.begin(path.c_str());
  if (e == 0) e = replacement.write(bytes.data(), bytes.size());
  if (e == 0) e = replacement.commit();
  return e;
}

std::vector<std::string> folder_files(const std::string& folder, int* error) {
  std::vector<std::string> names;
  *error = platform::list_folder(
      folder.c_str(),
      [](void* context, const char* name) {
        static_cast<std::vector<std::string>*>(context)->push_back(name);
        return true;
      },
      &names);
  std::sort(names.begin(), names.end());
  return names;
}

// EINVAL is how the inputs refuse what is not a plain file, and the
// replacement a target that is none.
std::string describe(int error) { return error == EINVAL ? "not a regular file" : std::strerror(error); }

// ---------------------------------------------------------------- segments

struct PartId {
  int keyword = -1;  // NODELIST_KEYWORD_ZONE, _REGION, _HOST or _HUB
  long number = 0;
  bool operator==(const PartId& o) const { return keyword == o.keyword && number == o.number; }
};

std::string part_name(PartId id) {
  const char* word = id.keyword == NODELIST_KEYWORD_ZONE     ? "zone"
                     : id.keyword == NODELIST_KEYWORD_REGION ? "region"
                     : id.keyword == NODELIST_KEYWORD_HOST   ? "net"
                                                             : "hub";
  return std::string(word) + " " + std::to_string(id.number);
}

// A segment as read: its bytes and what its lines say it is.
struct Segment {
  std::string file;    // the path it was read from
  std::string member;  // its member's name, in an archive
  std::string bytes;
  bool skip_header = false;  // a compiled segment's own ;A line: checked, not copied
  PartId id;
  bool found_entry = false;  // any entry at all: an archive's notes have none
  std::string why;     // empty when it is a segment fit for what is made
  double modified = 0;
};

struct Shape {
  Segment* segment = nullptr;
  bool first_entry_seen = false;
  bool nested_opener = false;  // a Region or Host line that opens a branch below the segment's own
  bool nested_hub = false;     // a Hub line below the segment's own
  bool sibling = false;        // a line at the segment's level or above, after its first
  std::string why;
};

int level_of(int keyword) {
  switch (keyword) {
    case NODELIST_KEYWORD_ZONE: return 1;
    case NODELIST_KEYWORD_REGION: return 2;
    case NODELIST_KEYWORD_HOST: return 3;
    case NODELIST_KEYWORD_HUB: return 4;
    default: return 0;
  }
}

int take_shape(void* context, const nodelist_line* line) {
  auto* s = static_cast<Shape*>(context);
  if (line->kind != NODELIST_LINE_ENTRY) return 0;
  s->segment->found_entry = true;
  const int level = level_of(line->keyword);
  if (!s->first_entry_seen) {
    s->first_entry_seen = true;
    if (level == 0 || line->value == 0) {
      s->why = "not a segment: its first entry is not a Zone, Region, Host or Hub line with a number";
      return 1;
    }
    s->segment->id = {line->keyword, line->value};
    return 0;
  }
  if (level == 0) return 0;
  const int own = level_of(s->segment->id.keyword);
  // A Region line inside a zone opens a branch below it, as does a Host
  // line inside a region; a Hub line is a branch of its net only.
  if (level <= own)
    s->sibling = true;
  else
    (level == 4 ? s->nested_hub : s->nested_opener) = true;
  return 0;
}

// Which parts a list of this level is made of, and the order they take.
// Returns -1 for a part that does not belong; else its rank (the zone's,
// region's or net's own part first, then nets directly under it, then
// regions).
int rank_of(const tamrel_make_options& o, PartId id) {
  switch (o.level) {
    case TAMREL_MAKE_COMPOSITE:
      return id.keyword == NODELIST_KEYWORD_ZONE ? 0 : -1;
    case TAMREL_MAKE_ZONE:
      if (id.keyword == NODELIST_KEYWORD_ZONE) return id.number == o.number ? 0 : -1;
      return id.keyword == NODELIST_KEYWORD_HOST ? 1 : id.keyword == NODELIST_KEYWORD_REGION ? 2 : -1;
    case TAMREL_MAKE_REGION:
      if (id.keyword == NODELIST_KEYWORD_REGION) return id.number == o.number ? 0 : -1;
      return id.keyword == NODELIST_KEYWORD_HOST ? 1 : -1;
    case TAMREL_MAKE_NET:
      if (id.keyword == NODELIST_KEYWORD_HOST) return id.number == o.number ? 0 : -1;
      return id.keyword == NODELIST_KEYWORD_HUB ? 1 : -1;
    case TAMREL_MAKE_HUB:
      return id.keyword == NODELIST_KEYWORD_HUB && id.number == o.hub ? 0 : -1;
    default:
      return -1;
  }
}

int note_entry(void* context, const nodelist_line* line) {
  if (line->kind != NODELIST_LINE_ENTRY) return 0;
  *static_cast<bool*>(context) = true;
  return 1;
}

// Refuses seg for why. Whether it holds entries is still asked: an
// archive's member that fails a check is a segment refused, never a note
// passed over in silence with the archive then removed.
void refuse(Segment* seg, std::string why) {
  seg->why = std::move(why);
  seg->found_entry = false;
  // The reader stops at an end-of-file mark: the lines after each are
  // asked too.
  const std::string& b = seg->bytes;
  for (std::size_t at = 0; at < b.size() && !seg->found_entry;) {
    const std::size_t mark = std::min(b.find('\x1A', at), b.size());
    nodelist_read_memory(b.data() + at, mark - at, note_entry, &seg->found_entry);
    at = mark + 1;
  }
}

// What a transfer or an editor may leave after the end-of-file mark: more
// marks (a transfer's padding), NULs, a line end, blanks.
constexpr char kPadding[] = "\x1A\r\n\t ";

// A submission may end in the end-of-file mark; lines after it would be
// lost from the list without a word. (A master's part was taken before, and
// is read up to the mark as it always was.)
bool refuse_more_after_mark(Segment* seg) {
  const std::string& b = seg->bytes;
  const std::size_t end = std::min(b.find('\x1A'), b.size());
  if (b.find_first_not_of(std::string_view(kPadding, sizeof kPadding), end) == std::string::npos) return false;
  char why[112];
  std::snprintf(why, sizeof why, "not a segment: more follows its end-of-file mark (0x1A at offset %zu)", end);
  refuse(seg, why);
  return true;
}

// Which of the run's own files path is (its configuration, the copyright,
// prologue and epilogue it writes in), or null: files a folder of
// submissions may hold beside what arrives, never to be taken or moved.
const char* own_file(const tamrel_make_options& o, const std::string& path) {
  const struct {
    const char* file;
    const char* what;
  } own[] = {{o.config, "the configuration"},
             {o.copyright, "the copyright file"},
             {o.prologue, "the prologue"},
             {o.epilogue, "the epilogue"}};
  for (const auto& f : own)
    if (f.file != nullptr && platform::same_file(path.c_str(), f.file)) return f.what;
  return nullptr;
}

// The whole-file checks: whether the bytes are a segment of what is made.
void examine(const tamrel_make_options& o, Segment* seg) {
  const std::string& b = seg->bytes;
  const std::size_t end = std::min(b.find('\x1A'), b.size());
  // Without branches, so that it can be done sixteen bytes at a time.
  const auto bad = [](unsigned char c) {
    return static_cast<unsigned char>((c >= 0x7F) | ((c < 0x20) & (c != '\r') & (c != '\n') & (c != '\t')));
  };
  // Clean blocks passed over whole, in a loop the compiler turns into
  // vector code; a block with a fault is looked at byte by byte below.
  const auto* bytes = reinterpret_cast<const unsigned char*>(b.data());
  std::size_t clean = 0;
  for (constexpr std::size_t kBlock = 64; clean + kBlock <= end; clean += kBlock) {
    unsigned char any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= bad(bytes[clean + k]);
    if (any != 0) break;
  }
  for (std::size_t i = clean; i < end; ++i) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (bad(c)) {
      char why[96];
      std::snprintf(why, sizeof why, "not 7-bit text: byte 0x%02X at offset %zu", c, i);
      refuse(seg, why);
      return;
    }
  }
  nodelist_crc_field field;
  const std::size_t first_end = b.find('\n');
  const std::size_t first_size = first_end == std::string::npos ? end : first_end;
  if (b.compare(0, 2, ";A") == 0 && nodelist_find_crc_field(b.data(), std::min(first_size, end), &field) == 1) {
    nodelist_check_result check;
    // A segment that travelled with its line ends made LF still matches
    // as written with CR LF, which is how its lines are copied.
    if (nodelist_check_memory(b.data(), b.size(), &check) != 0 || !check.has_header_crc ||
        (check.header_crc != check.body_crc && check.header_crc != check.crlf_body_crc)) {
      refuse(seg, "bad CRC: the header says " + std::to_string(check.header_crc) + ", the lines give " +
                      std::to_string(check.body_crc));
      return;
    }
    seg->skip_header = true;
  }
  Shape shape;
  shape.segment = seg;
  nodelist_read_memory(b.data(), b.size(), take_shape, &shape);
  if (!shape.why.empty()) {
    seg->why = shape.why;
    return;
  }
  if (!shape.first_entry_seen) {
    seg->why = "not a segment: it holds no entries";
    return;
  }
  const int rank = rank_of(o, seg->id);
  if (rank < 0) {
    seg->why = "the wrong level: " + part_name(seg->id) + " is no part of what is made here";
    return;
  }
  if (shape.sibling) {
    seg->why = "not one segment: more than one branch of its level (" + part_name(seg->id) + " and more)";
    return;
  }
  // The zone's, region's or net's own part holds its own nodes only: the
  // branches under it are parts of their own. A net's hubs are parts of a
  // net's list only; in a zone's or region's own net they are its nodes.
  if (rank == 0 && o.level != TAMREL_MAKE_COMPOSITE &&
      (shape.nested_opener || (shape.nested_hub && o.level == TAMREL_MAKE_NET)))
    seg->why = "the wrong level: holds branches below " + part_name(seg->id) + ", which are parts of their own";
}

// ---------------------------------------------------------------- compiling

struct Event : tamrel_make_event {
  Event() : tamrel_make_event{} {}
};

struct Run {
  const tamrel_make_options& o;
  tamrel_make_report_fn report;
  void* context;
  bool faults = false;   // something refused or commented out
  bool trouble = false;  // something not written or moved

  void say(int kind, const std::string& file, const std::string& member, const std::string& part,
           const std::string& detail, std::uint64_t line = 0) {
    Event e;
    e.kind = kind;
    e.file = file.empty() ? nullptr : file.c_str();
    e.member = member.empty() ? nullptr : member.c_str();
    e.part = part.empty() ? nullptr : part.c_str();
    e.detail = detail.empty() ? nullptr : detail.c_str();
    e.line = line;
    report(context, &e);
  }
  void fail(const std::string& file, const std::string& detail) {
    trouble = true;
    say(TAMREL_MAKE_TROUBLE, file, "", "", detail);
  }
};

// What a run that stops before the submissions are filed away says of
// those it reported accepted: none was published, each is there to be
// taken again by the next run.
constexpr char kNothingTaken[] = "; nothing is published, and the submissions stay where they are";

// The addresses met so far, by open addressing in one array: a set of
// nodes would cost an allocation for each of a list's lines. The keys
// (Compiler::key) never use bits 34 to 47, and bit 40 marks a slot taken.
class AddressSet {
 public:
  void reserve(std::size_t count) {
    std::size_t size = 64;
    while (size * 3 < count * 4) size *= 2;
    if (size > slots_.size()) rehash(size);
  }
  // Whether key is new; it is in the set from now on.
  bool insert(std::uint64_t key) {
    if ((count_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 64 : slots_.size() * 2);
    const std::uint64_t marked = key | kTaken;
    for (std::size_t i = slot_of(marked);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == marked) return false;
      if (slots_[i] == 0) {
        slots_[i] = marked;
        ++count_;
        return true;
      }
    }
  }

 private:
  static constexpr std::uint64_t kTaken = std::uint64_t{1} << 40;
  std::size_t slot_of(std::uint64_t marked) const {
    return static_cast<std::size_t>((marked * 0x9E3779B97F4A7C15u) >> 32) & (slots_.size() - 1);
  }
  void rehash(std::size_t size) {
    std::vector<std::uint64_t> old(size, 0);
    old.swap(slots_);
    for (const std::uint64_t marked : old) {
      if (marked == 0) continue;
      std::size_t i = slot_of(marked);
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = marked;
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

struct Compiler {
  Run* run = nullptr;
  const std::string* list_path = nullptr;  // what the report names
  std::string out;
  std::uint16_t crc = 0;  // of the lines after the header, once all are in
  std::uint64_t lines = 0;
  // Addresses met so far: zone, net and node, and whether it is a Zone line.
  AddressSet seen;
  long zone = 0, net = 0;
  const Segment* segment = nullptr;
  std::string part;

  void put(std::string_view text) {
    out.append(text);
    out.append("\r\n", 2);
    ++lines;
  }

  // opener: 0 for a node, else the Zone, Region or Host line's level: a
  // Zone, Region or Host line is its net's node 0 but no duplicate of a
  // line of another of these keywords (Region 1337 in Zone 1337); their
  // nodes share the net and meet as duplicates there.
  static std::uint64_t key(long zone, long net, long node, int opener) {
    return (static_cast<std::uint64_t>(zone & 0xFFFF) << 48) | (static_cast<std::uint64_t>(opener & 3) << 32) |
           (static_cast<std::uint64_t>(net & 0xFFFF) << 16) | static_cast<std::uint64_t>(node & 0xFFFF);
  }

  void comment_out(std::string_view raw, const std::string& finding) {
    std::string line = ";E ";
    line.append(raw);
    put(line);
    run->faults = true;
    run->say(TAMREL_MAKE_COMMENTED, *list_path, "", part, finding, lines);
    put(";E  -- " + finding);
  }

  // Lines of a text file of the layout (copyright, prologue, epilogue).
  struct TextLines {
    Compiler* c;
    const std::string* bytes;
    int year;
  };

  void text_file(const std::string& bytes, int year) {
    TextLines t{this, &bytes, year};
    nodelist_read_memory(
        bytes.data(), bytes.size(),
        [](void* context, const nodelist_line* line) {
          auto* text = static_cast<TextLines*>(context);
          std::string raw = text->bytes->substr(line->offset, line->length);
          if (text->year > 0)
            for (std::size_t at; (at = raw.find("####")) != std::string::npos;)
              raw.replace(at, 4, std::to_string(text->year));
          // Every line a comment: an entry here would stand outside every
          // part, unchecked.
          if (raw.empty() || raw[0] != ';') raw = raw.empty() ? ";S" : ";S " + raw;
          text->c->put(raw);
          return 0;
        },
        &t);
  }

  static int take(void* context, const nodelist_line* line) {
    static_cast<Compiler*>(context)->line(*line);
    return 0;
  }

  void line(const nodelist_line& l) {
    const Segment& s = *segment;
    if (l.line_number == 1 && s.skip_header) return;
    const std::string_view raw(s.bytes.data() + l.offset, static_cast<std::size_t>(l.length));
    switch (l.kind) {
      case NODELIST_LINE_HEADER:
      case NODELIST_LINE_COMMENT:
        // The compiler places the bare ; lines itself, one before each
        // Zone, Region and Host line.
        if (view(l.text) == ";") return;
        put(raw);
        return;
      case NODELIST_LINE_OTHER:
        if (l.why == NODELIST_WHY_FIELDS) {
          comment_out(raw, "Fewer than seven fields");
          return;
        }
        if (l.why == NODELIST_WHY_TOO_LONG) {
          // Long only by its trailing blanks: the entry without them.
          std::string_view trimmed = raw;
          while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
          if (trimmed.size() <= NODELIST_LINE_KEEP) {
            struct Again {
              Compiler* c;
              std::string_view text;
            } again{this, trimmed};
            nodelist_read_memory(
                trimmed.data(), trimmed.size(),
                [](void* context, const nodelist_line* read) {
                  auto* a = static_cast<Again*>(context);
                  if (read->kind == NODELIST_LINE_ENTRY)
                    a->c->entry(*read, a->text);
                  else
                    a->c->comment_out(a->text, "Fewer than seven fields");
                  return 1;  // the one line
                },
                &again);
            return;
          }
          // Cut, so that the comment is no longer than readers take either.
          comment_out(std::string(raw.substr(0, NODELIST_LINE_KEEP - 7)) + " ...",
                      "Longer than " + std::to_string(NODELIST_LINE_KEEP) + " bytes");
          return;
        }
        put(raw);
        return;
      case NODELIST_LINE_ENTRY:
        entry(l, raw);
        return;
      default:
        put(raw);
        return;
    }
  }

  void entry(const nodelist_line& l, std::string_view raw) {
    if (l.value == 0) {
      comment_out(raw, "Not a number from 1 to 32767 -- \"" + std::string(view(l.field[NODELIST_FIELD_NUMBER])) + "\"");
      return;
    }
    if (l.keyword == NODELIST_KEYWORD_POINT) {
      put(raw);
      return;
    }
    long z = zone, n = net, node = l.value;
    const int opener = level_of(l.keyword) <= 3 ? level_of(l.keyword) : 0;
    switch (l.keyword) {
      case NODELIST_KEYWORD_ZONE:
        z = n = l.value;
        node = 0;
        break;
      case NODELIST_KEYWORD_REGION:
      case NODELIST_KEYWORD_HOST:
        n = l.value;
        node = 0;
        break;
      default:
        break;
    }
    if (!seen.insert(key(z, n, node, opener))) {
      comment_out(raw, "Duplicate node number -- \"" + std::to_string(l.value) + "\"");
      return;
    }
    zone = z;
    net = n;
    if (level_of(l.keyword) >= 1 && level_of(l.keyword) <= 3) put(";");
    put(raw);
  }

  void segment_lines(const Segment& s) {
    segment = &s;
    part = part_name(s.id);
    nodelist_read_memory(s.bytes.data(), s.bytes.size(), take, this);
  }
};

// ---------------------------------------------------------------- the run

struct Submission {
  std::string path;  // the file in the submission folder
  bool archived = false;
  std::vector<Segment> segments;  // the segments it holds (members of an archive)
  std::string why;   // the file as a whole cannot be read
  bool refused = false, superseded = false;
};

bool read_submission(const std::string& path, Submission* sub) {
  sub->path = path;
  double modified = 0;
  platform::modification_time(path.c_str(), &modified);
  tamrel_input* input = nullptr;
  if (const int e = tamrel_open_nodelists(path.c_str(), TAMREL_INPUT_REGULAR_ONLY, &input); e != 0) {
    sub->why = "unreadable: " + describe(e);
    return false;
  }
  for (;;) {
    tamrel_document d;
    const int r = tamrel_input_next(input, &d);
    if (r < 0) {
      sub->why = std::string("unreadable: ") + tamrel_input_error(input);
      break;
    }
    if (r == 0) break;
    // Known once the first document is open.
    sub->archived = tamrel_input_is_archive(input) != 0;
    Segment seg;
    seg.file = path;
    if (d.member != nullptr && sub->archived) seg.member = d.member;
    seg.modified = modified;
    struct Gather {
      std::string* bytes;
      bool too_large = false;
    } gather{&seg.bytes};
    const int pumped = tamrel_input_pump(
        input,
        [](void* context, const unsigned char* data, std::size_t size) {
          auto* g = static_cast<Gather*>(context);
          if (g->bytes->size() + size > kMaxFile) {
            g->too_large = true;
            return 0;
          }
          g->bytes->append(reinterpret_cast<const char*>(data), size);
          return 1;
        },
        &gather);
    if (pumped != 0 || gather.too_large) {
      sub->why = gather.too_large ? "unreadable: larger than 1 GiB" : std::string("unreadable: ") + tamrel_input_error(input);
      break;
    }
    sub->segments.push_back(std::move(seg));
    if (!sub->archived) break;
  }
  tamrel_input_close(input);
  return sub->why.empty();
}

// A name under folder that no file has yet: name, then name.1, name.2, ...
std::string free_name(const std::string& folder, const std::string& name) {
  std::string candidate = platform::join_path(folder, name);
  for (int i = 1; i < 10000; ++i) {
    double ignored;
    if (platform::modification_time(candidate.c_str(), &ignored) != 0) return candidate;
    candidate = platform::join_path(folder, name + "." + std::to_string(i));
  }
  return candidate;
}

// Files a refused or superseded submission under bad/: renamed where it
// can be; copied, and only then removed, across file systems.
int file_away(const std::string& path, const std::string& bad) {
  if (const int e = platform::make_folder(bad.c_str()); e != 0) return e;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string target = free_name(bad, platform::base_name(path));
    int e = platform::move_file(path.c_str(), target.c_str());
    if (e == EEXIST) continue;  // taken meanwhile: the next name
    if (e != EXDEV) return e;
    std::string bytes;
    if ((e = read_file(path, &bytes)) != 0) return e;
    if ((e = write_file(target, bytes)) != 0) return e;
    // Left where it is, it must not also be filed: the copy goes.
    if ((e = platform::remove_file(path.c_str())) != 0) platform::remove_file(target.c_str());
    return e;
  }
  return EEXIST;
}

struct Part {
  Segment segment;
  std::string master_path;  // where it lives in the master; empty for a new part
  bool changed = false;     // taken from a submission this run
  std::size_t size = 0;     // of the master's file, when it was examined
  std::uint16_t crc = 0;    // of its bytes then
  int rank = 0;
};

// The newest earlier list in the output folder, by its header's date.
bool earlier_list(const tamrel_make_options& o, std::string* path, std::string* bytes) {
  int error = 0;
  const std::vector<std::string> names = folder_files(o.output, &error);
  const std::string prefix = std::string(o.list_name) + ".";
  tamrel_edition best{};
  bool found = false;
  const tamrel_edition ours{o.year, o.month, o.day, tamrel_make_day_number(o.year, o.month, o.day)};
  for (const std::string& name : names) {
    if (name.size() != prefix.size() + 3) continue;
    bool match = true;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      match = match && std::toupper(static_cast<unsigned char>(name[i])) ==
                           std::toupper(static_cast<unsigned char>(prefix[i]));
    for (std::size_t i = prefix.size(); i < name.size(); ++i) match = match && name[i] >= '0' && name[i] <= '9';
    if (!match) continue;
    const std::string full = platform::join_path(o.output, name);
    // Its first line, from a regular file only: a FIFO of the name would
    // hold the run.
    platform::Input in;
    if (in.open(full.c_str(), true) != 0) continue;
    char line[1100];
    const long got = in.read(reinterpret_cast<unsigned char*>(line), sizeof line);
    in.close();
    if (got <= 0) continue;
    const auto* end = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(got)));
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line) : static_cast<std::size_t>(got);
    tamrel_edition e;
    if (tamrel_edition_parse(line, length, &e) != 1) continue;
    if (tamrel_edition_compare(&e, &ours) >= 0) continue;
    if (found && tamrel_edition_compare(&e, &best) <= 0) continue;
    best = e;
    *path = full;
    found = true;
  }
  return found && read_file(*path, bytes) == 0;
}

int append_to(void* context, const void* data, std::size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  return 0;
}

int make(const tamrel_make_options& o, Run& run) {
  if (!valid_date(o.year, o.month, o.day)) {
    run.fail("", "the date does not exist");
    return TAMREL_MAKE_NOT_MADE;
  }
  // The name goes into the header, a line readers take whole: printable
  // 7-bit text that leaves the line well short of 157 bytes.
  const std::string_view network = o.name != nullptr ? o.name : "";
  if (network.empty() || network.size() > 64 ||
      std::any_of(network.begin(), network.end(), [](char ch) { return ch < 0x20 || ch > 0x7E; })) {
    run.fail("", "name: not 1 to 64 printable 7-bit characters");
    return TAMREL_MAKE_NOT_MADE;
  }
  int which = 0;
  if (const char* why = tamrel_make_names_fault(o.list_name, o.diff_name, &which)) {
    run.fail("", std::string(which == 0 ? "list_name" : "diff_name") + ": " + why);
    return TAMREL_MAKE_NOT_MADE;
  }
  // A submission folder that is the master, the output folder or bad/
  // under it would have the run take its own files for submissions, then
  // remove them or file them away.
  const std::string bad = platform::join_path(o.output, "bad");
  // Nor may the output folder be the master: the list written there would
  // be read as a part by the next run.
  if (platform::same_file(o.output, o.master)) {
    run.fail(o.output, "output: is the master folder, whose files are the list's parts");
    return TAMREL_MAKE_NOT_MADE;
  }
  for (std::size_t i = 0; i < o.submission_count; ++i) {
    const std::string source = o.submissions[i];
    double ignored;
    if (platform::modification_time(source.c_str(), &ignored) != 0) continue;  // nothing there to take
    const std::string folder = platform::is_folder(source.c_str()) ? source : platform::folder_of(source);
    const struct {
      const std::string path;
      const char* what;
    } own[] = {{o.master, "the master folder"}, {o.output, "the output folder"}, {bad, "the folder of refused files"}};
    for (const auto& f : own) {
      if (platform::same_file(folder.c_str(), f.path.c_str())) {
        run.fail(source, "submissions: lies in " + std::string(f.what) + ", whose files are no submissions");
        return TAMREL_MAKE_NOT_MADE;
      }
    }
    if (const char* what = own_file(o, source); what != nullptr && !platform::is_folder(source.c_str())) {
      run.fail(source, "submissions: is " + std::string(what) + ", no submission");
      return TAMREL_MAKE_NOT_MADE;
    }
  }
  const std::string master = o.master;
  // The archive writer's libraries load while the segments are read, off
  // the way to the archives.
  platform::Thread loader;
  if (o.zip && !o.test) loader.start([](void*) { tamrel::archive::prepare_zip(); }, nullptr);

  // The master: one file for each part.
  int error = 0;
  const std::vector<std::string> master_names = folder_files(master, &error);
  if (error != 0) {
    run.fail(master, "cannot read the master folder: " + describe(error));
    return TAMREL_MAKE_NOT_MADE;
  }
  std::vector<Part> parts;
  for (const std::string& name : master_names) {
    Part p;
    p.master_path = platform::join_path(master, name);
    p.segment.file = p.master_path;
    if (const int e = read_file(p.master_path, &p.segment.bytes); e != 0) {
      run.fail(p.master_path, "cannot read: " + describe(e));
      return TAMREL_MAKE_NOT_MADE;
    }
    examine(o, &p.segment);
    if (!p.segment.why.empty()) {
      run.fail(p.master_path, "in the master, but " + p.segment.why);
      return TAMREL_MAKE_NOT_MADE;
    }
    for (const Part& q : parts) {
      if (q.segment.id == p.segment.id) {
        run.fail(p.master_path, "holds " + part_name(p.segment.id) + ", as " + q.master_path + " does");
        return TAMREL_MAKE_NOT_MADE;
      }
    }
    p.rank = rank_of(o, p.segment.id);
    // Read again when its turn comes: memory holds one segment at a time.
    p.size = p.segment.bytes.size();
    crc16_update(p.segment.bytes.data(), p.size, &p.crc);
    std::string().swap(p.segment.bytes);
    parts.push_back(std::move(p));
  }

  // The submissions.
  std::vector<Submission> subs;
  for (std::size_t i = 0; i < o.submission_count; ++i) {
    const std::string source = o.submissions[i];
    if (platform::is_folder(source.c_str())) {
      const std::vector<std::string> names = folder_files(source, &error);
      if (error != 0) {
        run.fail(source, "cannot read the submission folder: " + describe(error));
        continue;
      }
      for (const std::string& name : names) {
        const std::string path = platform::join_path(source, name);
        // The run's own files may share a folder with what arrives.
        if (own_file(o, path) != nullptr) continue;
        Submission s;
        read_submission(path, &s);
        subs.push_back(std::move(s));
      }
    } else {
      double ignored;
      if (platform::modification_time(source.c_str(), &ignored) != 0) continue;  // nothing arrived
      Submission s;
      read_submission(source, &s);
      subs.push_back(std::move(s));
    }
  }
  // Which segment each submission offers, and the newest for each part.
  struct Offer {
    Submission* sub;
    Segment* segment;
  };
  std::vector<Offer> offers;
  for (Submission& s : subs) {
    if (!s.why.empty()) {
      s.refused = true;
      run.faults = true;
      run.say(TAMREL_MAKE_REFUSED, s.path, "", "", s.why);
      continue;
    }
    bool any = false;
    for (Segment& seg : s.segments) {
      if (!refuse_more_after_mark(&seg)) examine(o, &seg);
      // An archive's notes and descriptions are not segments.
      if (s.archived && !seg.found_entry) continue;
      any = true;
      if (!seg.why.empty()) {
        s.refused = true;
        run.faults = true;
        run.say(TAMREL_MAKE_REFUSED, s.path, seg.member, seg.found_entry && seg.id.keyword >= 0 ? part_name(seg.id) : "",
                seg.why);
        continue;
      }
      offers.push_back({&s, &seg});
    }
    if (!any && s.archived) {
      s.refused = true;
      run.faults = true;
      run.say(TAMREL_MAKE_REFUSED, s.path, "", "", "not a segment: the archive holds none");
    }
  }
  // Newest first; among equals, the later in the folders' order.
  std::stable_sort(offers.begin(), offers.end(),
                   [](const Offer& a, const Offer& b) { return a.segment->modified > b.segment->modified; });
  std::vector<Offer> winners;
  for (std::size_t i = 0; i < offers.size(); ++i) {
    const Offer& offer = offers[i];
    bool beaten = false;
    for (const Offer& w : winners) beaten = beaten || w.segment->id == offer.segment->id;
    if (!beaten) {
      // The later of equally new ones wins.
      std::size_t best = i;
      for (std::size_t j = i + 1; j < offers.size(); ++j)
        if (offers[j].segment->id == offer.segment->id && offers[j].segment->modified == offer.segment->modified)
          best = j;
      winners.push_back(offers[best]);
    }
  }
  for (const Offer& offer : offers) {
    bool won = false;
    for (const Offer& w : winners) won = won || w.segment == offer.segment;
    if (won) continue;
    offer.sub->superseded = true;
    run.say(TAMREL_MAKE_SUPERSEDED, offer.sub->path, offer.segment->member, part_name(offer.segment->id),
            "superseded by a newer submission");
  }
  std::size_t parts_new = 0;
  for (const Offer& w : winners) {
    Part* target = nullptr;
    for (Part& p : parts) target = p.segment.id == w.segment->id ? &p : target;
    std::string current;
    if (target != nullptr && target->size == w.segment->bytes.size() &&
        read_file(target->master_path, &current) == 0 && current == w.segment->bytes) {
      run.say(TAMREL_MAKE_UNCHANGED, w.sub->path, w.segment->member, part_name(w.segment->id), "");
      continue;
    }
    if (target == nullptr) {
      parts.push_back(Part{});
      target = &parts.back();
      target->rank = rank_of(o, w.segment->id);
    }
    target->segment = *w.segment;
    target->changed = true;
    ++parts_new;
    run.say(TAMREL_MAKE_ACCEPTED, w.sub->path, w.segment->member, part_name(w.segment->id), "");
  }
  if (parts.empty()) {
    run.fail(master, "no parts: the master folder holds no segment and none was submitted");
    return TAMREL_MAKE_NOT_MADE;
  }
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.segment.id.number < b.segment.id.number;
  });

  // The list.
  std::string copyright, prologue, epilogue;
  const struct {
    const char* path;
    std::string* bytes;
  } texts[] = {{o.copyright, &copyright}, {o.prologue, &prologue}, {o.epilogue, &epilogue}};
  for (const auto& t : texts) {
    if (t.path == nullptr || *t.path == '\0') continue;
    if (const int e = read_file(t.path, t.bytes); e != 0) {
      run.fail(t.path, "cannot read: " + describe(e));
      return TAMREL_MAKE_NOT_MADE;
    }
    // Its lines go into the list as comments: a byte no reader takes in
    // one (a tab, a control, anything past 7 bits) would be published.
    std::size_t line = 1;
    std::string_view text = std::string_view(*t.bytes).substr(0, t.bytes->find('\x1A'));
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // the line reader drops it
    for (const char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b == '\n') ++line;
      if ((b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n') continue;
      char why[80];
      std::snprintf(why, sizeof why, "not 7-bit text: byte 0x%02X on line %zu; nothing written", b, line);
      run.fail(t.path, why);
      return TAMREL_MAKE_NOT_MADE;
    }
  }
  char day_digits[4];
  std::snprintf(day_digits, sizeof day_digits, "%03d", tamrel_make_day_number(o.year, o.month, o.day));
  const std::string list_path = platform::join_path(o.output, std::string(o.list_name) + "." + day_digits);
  Compiler c;
  c.run = &run;
  c.list_path = &list_path;
  if (o.level == TAMREL_MAKE_ZONE) c.zone = o.number;
  if (o.level == TAMREL_MAKE_REGION || o.level == TAMREL_MAKE_NET || o.level == TAMREL_MAKE_HUB) c.net = o.number;
  const int header_size = tamrel_make_header(o.name, o.year, o.month, o.day, 0, nullptr, 0);
  std::string header(static_cast<std::size_t>(header_size) + 1, '\0');
  tamrel_make_header(o.name, o.year, o.month, o.day, 0, header.data(), header.size());
  header.resize(static_cast<std::size_t>(header_size));
  std::size_t size_guess = header.size() + copyright.size() + prologue.size() + epilogue.size() + 16;
  for (const Part& p : parts) {
    const std::size_t size = p.changed ? p.segment.bytes.size() : p.size;
    size_guess += size + size / 16;
  }
  // Appended to, not assigned: an assignment would take the header's buffer
  // in place of the one reserved.
  c.out.reserve(size_guess);
  c.out.append(header).append("\r\n");
  // Lines run to 60 or 70 bytes, one address each: room made once, not
  // grown by rehashing, and no more of it than keeps the set in the cache.
  c.seen.reserve(size_guess / 64);
  c.lines = 1;
  c.text_file(copyright, o.year);
  c.text_file(prologue, 0);
  for (Part& p : parts) {
    if (!p.changed) {
      // The master's file once more, and it must still be what it was.
      if (const int e = read_file(p.master_path, &p.segment.bytes); e != 0) {
        run.fail(p.master_path, "cannot read: " + describe(e));
        return TAMREL_MAKE_NOT_MADE;
      }
      std::uint16_t crc = 0;
      crc16_update(p.segment.bytes.data(), p.segment.bytes.size(), &crc);
      if (p.segment.bytes.size() != p.size || crc != p.crc) {
        run.fail(p.master_path, "changed while the list was being made; nothing written");
        return TAMREL_MAKE_NOT_MADE;
      }
    }
    c.segment_lines(p.segment);
    if (!p.changed) std::string().swap(p.segment.bytes);
  }
  c.text_file(epilogue, 0);
  // Over the whole body at once, which the CRC's fast paths take far
  // quicker than a line at a time.
  const std::size_t body = header.size() + 2;
  crc16_update(c.out.data() + body, c.out.size() - body, &c.crc);
  // The header's CRC field is its last five characters.
  char digits[6];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(c.crc));
  c.out.replace(header.size() - 5, 5, digits);
  c.out.push_back('\x1A');
  // The list's bytes are final: its archive, the longest work left, is made
  // beside the checks, the diff and the writing.
  tamrel::archive::ZipOnThread list_zip;
  // Loaded by now, or this waits for it: start asks at once whether the
  // archive can be made at all.
  loader.join();
  const std::string cannot_pack =
      o.zip && !o.test ? list_zip.start(platform::base_name(list_path), c.out, kListZipLevel) : "";
  nodelist_check_result check;
  if (nodelist_check_memory(c.out.data(), c.out.size(), &check) != 0 || !check.has_header_crc ||
      check.header_crc != check.body_crc) {
    run.fail("", "internal error: the list made does not match its header; nothing written");
    return TAMREL_MAKE_NOT_MADE;
  }

  // What lint's rules find in it, reported and left as it stands.
  struct Lint {
    Run* run;
    const std::string* file;
  } lint{&run, &list_path};
  nodelist_lint_memory(
      c.out.data(), c.out.size(),
      [](void* context, const nodelist_diagnostic* d) {
        auto* l = static_cast<Lint*>(context);
        Event e;
        e.kind = TAMREL_MAKE_WARNING;
        e.file = l->file->c_str();
        e.rule = d->rule;
        e.detail = d->message;
        e.line = d->line;
        l->run->report(l->run->context, &e);
      },
      &lint);

  // The diff against the newest earlier list.
  std::string old_path, old_list, diff;
  const std::string diff_path = platform::join_path(o.output, std::string(o.diff_name) + "." + day_digits);
  if (earlier_list(o, &old_path, &old_list)) {
    nodelist_diff_info info{};
    const int d = nodelist_make_diff(old_list.data(), old_list.size(), c.out.data(), c.out.size(), append_to, &diff, &info);
    if (d != NODELIST_DIFF_OK) {
      diff.clear();
      // The list still goes out; the missing diff counts against the run.
      const std::string why = d == NODELIST_DIFF_OLD_UNCHECKED ? "does not match its header; no nodediff made"
                                                                : "no nodediff could be made from it";
      run.faults = true;
      run.say(TAMREL_MAKE_TROUBLE, old_path, "", "", why);
    }
  }

  if (o.test) {
    Event e;
    e.kind = TAMREL_MAKE_LIST;
    e.file = list_path.c_str();
    e.crc = c.crc;
    e.lines = c.lines;
    e.parts = parts.size();
    e.parts_new = parts_new;
    e.detail = "--test: nothing written";
    run.report(run.context, &e);
    return run.trouble ? TAMREL_MAKE_NOT_MADE : run.faults ? TAMREL_MAKE_WITH_FAULTS : TAMREL_MAKE_OK;
  }

  if (const int e = platform::make_folder(o.output); e != 0) {
    run.fail(o.output, "cannot make the output folder: " + describe(e) + kNothingTaken);
    return TAMREL_MAKE_NOT_MADE;
  }
  // The master takes the accepted parts, each replaced whole.
  std::size_t written = 0;
  for (Part& p : parts) {
    if (!p.changed) continue;
    if (p.master_path.empty()) {
      std::string base = part_name(p.segment.id);
      base.replace(base.find(' '), 1, "");
      p.master_path = free_name(master, base);
    }
    if (const int e = write_file(p.master_path, p.segment.bytes); e != 0) {
      run.fail(p.master_path, "cannot write the master's part: " + describe(e) + kNothingTaken +
                                  (written > 0 ? "; the parts written before it are in the master" : ""));
      return TAMREL_MAKE_NOT_MADE;
    }
    ++written;
  }
  // The submissions leave the inbound folders: taken ones removed, the
  // others filed under bad/. A file stays where it is when that fails.
  for (const Submission& s : subs) {
    bool taken_whole = !s.refused && !s.superseded;
    if (taken_whole) {
      if (const int e = platform::remove_file(s.path.c_str()); e != 0)
        run.fail(s.path, "taken, but cannot be removed: " + describe(e));
    } else if (const int e = file_away(s.path, bad); e != 0) {
      run.fail(s.path, "cannot be moved to " + bad + ": " + describe(e) + "; left where it is");
    }
  }

  if (!cannot_pack.empty()) {
    run.fail(list_path, "cannot be packed: " + cannot_pack);
    return TAMREL_MAKE_NOT_MADE;
  }
  // The list and the diff are written while the list's archive may still be
  // in the making; the archives follow them.
  auto put = [&](const std::string& path, const std::string& bytes, int kind) {
    if (const int e = write_file(path, bytes); e != 0) {
      run.fail(path, "cannot write: " + describe(e));
      return false;
    }
    Event e;
    e.kind = kind;
    e.file = path.c_str();
    if (kind == TAMREL_MAKE_LIST) {
      e.crc = c.crc;
      e.lines = c.lines;
      e.parts = parts.size();
      e.parts_new = parts_new;
    }
    if (kind == TAMREL_MAKE_DIFF) e.detail = old_path.c_str();
    run.report(run.context, &e);
    return true;
  };
  // NODELIST.003 is packed as NODELIST.Z03.
  const auto archive_of = [&](const std::string& plain) {
    const std::string name = platform::base_name(plain);
    return platform::join_path(o.output, name.substr(0, name.size() - 3) + "Z" + (day_digits + 1));
  };
  if (!put(list_path, c.out, TAMREL_MAKE_LIST)) return TAMREL_MAKE_NOT_MADE;
  if (!diff.empty() && !put(diff_path, diff, TAMREL_MAKE_DIFF)) return TAMREL_MAKE_NOT_MADE;
  // What an earlier run left for this date and this run does not write
  // again goes: a diff where none is made, applied to the list it started
  // from, gives that run's list, not this one; so does an archive where
  // none is made.
  std::vector<std::string> stale;
  if (diff.empty()) stale = {diff_path, archive_of(diff_path)};
  if (!o.zip) {
    stale.push_back(archive_of(list_path));
    if (!diff.empty()) stale.push_back(archive_of(diff_path));
  }
  for (const std::string& path : stale) {
    double ignored;
    if (platform::modification_time(path.c_str(), &ignored) != 0) continue;
    if (const int e = platform::remove_file(path.c_str()); e != 0) {
      run.fail(path, "made for this date's earlier list, and cannot be removed: " + describe(e));
      continue;
    }
    run.say(TAMREL_MAKE_REMOVED, path, "", "", "made for this date's earlier list");
  }
  if (o.zip) {
    std::string zipped[2], why[2];
    // The diff is packed first, as the list's archive may not be done yet.
    if (!diff.empty()) why[1] = tamrel::archive::make_zip(platform::base_name(diff_path), diff, &zipped[1]);
    why[0] = list_zip.finish(&zipped[0]);
    const std::string* plain[2] = {&list_path, diff.empty() ? nullptr : &diff_path};
    for (std::size_t i = 0; i < 2 && plain[i] != nullptr; ++i) {
      if (!why[i].empty()) {
        run.fail(*plain[i], "cannot be packed: " + why[i]);
        return TAMREL_MAKE_NOT_MADE;
      }
      if (!put(archive_of(*plain[i]), zipped[i], TAMREL_MAKE_ARCHIVE)) return TAMREL_MAKE_NOT_MADE;
    }
  }
  return run.trouble ? TAMREL_MAKE_NOT_MADE : run.faults ? TAMREL_MAKE_WITH_FAULTS : TAMREL_MAKE_OK;
}

bool read_number(const char*& s, long* value) {
  while (*s == ' ' || *s == '\t') ++s;
  if (*s < '0' || *s > '9') return false;
  long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > 32767) return false;
  }
  *value = v;
  return v >= 1;
}

}  // namespace

extern "C" {

int tamrel_make_parse_level(const char* text, int* level, long* number, long* hub) {
  if (text == nullptr || level == nullptr || number == nullptr || hub == nullptr) return -1;
  const char* s = text;
  while (*s == ' ' || *s == '\t') ++s;
  static const struct {
    const char* word;
    int level;
  } kWords[] = {{"composite", TAMREL_MAKE_COMPOSITE}, {"zone", TAMREL_MAKE_ZONE}, {"region", TAMREL_MAKE_REGION},
                {"net", TAMREL_MAKE_NET},             {"hub", TAMREL_MAKE_HUB}};
  for (const auto& w : kWords) {
    const std::size_t n = std::strlen(w.word);
    if (std::strncmp(s, w.word, n) != 0) continue;
    s += n;
    long a = 0, b = 0;
    if (w.level != TAMREL_MAKE_COMPOSITE) {
      if (*s != ' ' && *s != '\t') return -1;
      if (!read_number(s, &a)) return -1;
      if (w.level == TAMREL_MAKE_HUB && (*s++ != '/' || !read_number(s, &b))) return -1;
    }
    while (*s == ' ' || *s == '\t') ++s;
    if (*s != '\0') return -1;
    *level = w.level;
    *number = a;
    *hub = b;
    return 0;
  }
  return -1;
}

int tamrel_make_day_number(int year, int month, int day) {
  if (!valid_date(year, month, day)) return -1;
  int n = day;
  for (int m = 1; m < month; ++m) n += days_in_month(year, m);
  return n;
}

int tamrel_make_week_day(int year, int month, int day) {
  if (!valid_date(year, month, day)) return -1;
  // Sakamoto's method.
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = month < 3 ? year - 1 : year;
  return (y + y / 4 - y / 100 + y / 400 + kOffsets[month - 1] + day) % 7;
}

int tamrel_make_next_publish_day(int year, int month, int day, int publish, int* out_year, int* out_month,
                                 int* out_day) {
  const int today = tamrel_make_week_day(year, month, day);
  if (today < 0 || publish < 0 || publish > 6 || out_year == nullptr || out_month == nullptr || out_day == nullptr)
    return -1;
  day += (publish - today + 7) % 7;
  while (day > days_in_month(year, month)) {
    day -= days_in_month(year, month);
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  *out_year = year;
  *out_month = month;
  *out_day = day;
  return 0;
}

int tamrel_make_header(const char* name, int year, int month, int day, uint16_t crc, char* buffer,
                       size_t capacity) {
  if (name == nullptr || !valid_date(year, month, day)) return -1;
  char scratch[1];
  if (buffer == nullptr || capacity == 0) {
    buffer = scratch;
    capacity = 1;
  }
  return std::snprintf(buffer, capacity, ";A %s Nodelist for %s, %s %d, %d -- Day number %03d : %05u", name,
                       kWeekDays[tamrel_make_week_day(year, month, day)], kMonths[month - 1], day, year,
                       tamrel_make_day_number(year, month, day), static_cast<unsigned>(crc));
}

const char* tamrel_make_names_fault(const char* list_name, const char* diff_name, int* which) {
  const char* names[] = {list_name, diff_name};
  for (int i = 0; i < 2; ++i) {
    if (which != nullptr) *which = i;
    const char* n = names[i];
    if (n == nullptr || *n == '\0') return "must not be empty";
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 || std::strpbrk(n, "/\\:") != nullptr)
      return "must be a file name, not a path";
  }
  if (which != nullptr) *which = 1;
  std::size_t i = 0;
  while (list_name[i] != '\0' && std::toupper(static_cast<unsigned char>(list_name[i])) ==
                                      std::toupper(static_cast<unsigned char>(diff_name[i])))
    ++i;
  return list_name[i] == diff_name[i] ? "must differ from list_name: the diff would take the list's place" : nullptr;
}

int tamrel_make_run(const tamrel_make_options* options, tamrel_make_report_fn report, void* context) {
  if (options == nullptr || report == nullptr || options->name == nullptr || options->master == nullptr ||
      options->output == nullptr || options->list_name == nullptr || options->diff_name == nullptr ||
      (options->submission_count > 0 && options->submissions == nullptr))
    return -1;
  Run run{*options, report, context};
  return make(*options, run);
}

}  // extern "C"

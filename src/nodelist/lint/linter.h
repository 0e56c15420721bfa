// Internal to the nodelist library: the linter, one pass over the file fed
// in pieces, its lines and fields as the entry reader hands them over. Its
// members are defined by what they check, a file each:
//   linter.cc     feeding, findings and their repeats, the C API
//   walk.cc       the clean-line check, the fast path for lines with nothing to say
//   line_form.cc  line ends, control and non-ASCII bytes, length, blanks,
//                 the header and its CRC, comments, the end-of-file mark
//   fields.cc     the seven fields: count, spaces, empty ones, keyword,
//                 number, sysop, phone, speed
//   hierarchy.cc  zones, regions, nets, nodes, Boss lines and points, and
//                 addresses listed twice
//   flags.cc      known and user flags, mail and online hours, internet flags
//   nodediff.cc   a nodediff's commands and the lines they add
//   mend.cc       the mending (nodelist_fix_memory), which shares only the limits
// The rules themselves, by name, are in rules.h.
#ifndef TAMREL_NODELIST_LINT_LINTER_H
#define TAMREL_NODELIST_LINT_LINTER_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nodelist/checker.h"
#include "nodelist/entry_reader.h"
#include "nodelist/entry_reader_walk.h"
#include "nodelist/lint.h"
#include "nodelist/lint/address_book.h"
#include "nodelist/lint/rules.h"

namespace tamrel::nodelist::lint {

enum class Mode { kStart, kList, kSegment, kDiff };
enum class Keyword { kNode, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown, kBoss, kPoint, kUnknown };

class Linter {
 public:
  Linter(nodelist_diagnostic_fn report, void* context) : report_(report), context_(context) {}
  Linter(const Linter&) = delete;
  Linter& operator=(const Linter&) = delete;
  ~Linter() { nodelist_reader_free(reader_); }

  // Makes the reader the lines come from; false when memory ran out.
  bool start();
  void feed(const unsigned char* data, std::size_t size);
  int finish();

  // Lines read by the reader's walk for any CPU, settled by clean() from
  // copies (settle) or all through the rules' own checks: for the tests,
  // which hold every way to the same findings.
  void walk_plainly(bool settle);

 private:
  // linter.cc
  void emit(std::uint64_t line, std::uint64_t column, int severity, Rule rule, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  void error(std::uint64_t column, Rule rule, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void warning(std::uint64_t column, Rule rule, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void emitv(std::uint64_t line, std::uint64_t column, int severity, Rule rule, const char* format,
             std::va_list args);
  // A finding real lists repeat throughout (a spelling their compiler
  // writes on every entry, a converted file's line ends): given once, at
  // its first place, with how many more lines have it, when the file ends.
  [[gnu::noinline, gnu::cold]] void repeated(std::uint64_t column, int severity, Rule rule, std::string_view key,
                                             const char* format, ...) __attribute__((format(printf, 6, 7)));
  void report_repeated();
  static int take(void* context, const nodelist_line* line);

  // walk.cc
  bool clean(const nodelist_line& l);

  // line_form.cc
  void line(const nodelist_line& l);
  void header(const unsigned char* p, std::size_t n);
  void comment(const unsigned char* p, std::size_t n);
  void end_of_file();
  void header_crc();
  void fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before);
  nodelist_check_result crc_result() const;

  // fields.cc
  void entry(const nodelist_line& l, bool in_diff);
  void phone(const View& v, Keyword keyword);
  std::size_t space_in(const View& f);

  // hierarchy.cc
  void boss(const View fields[], std::size_t count, std::size_t n);
  void place(Keyword keyword, View number, long value);
  void long_place(const unsigned char* p, std::size_t n);
  void duplicate(std::uint32_t net, long member, View number, const char* what, long a, long b, long c, long d);
  [[gnu::noinline, gnu::cold]] void node_again(std::uint64_t first, View number, long value);
  [[gnu::noinline, gnu::cold]] void report_duplicate(std::uint64_t first, View number, const char* what, long a,
                                                     long b, long c, long d);

  // flags.cc
  void flags(const unsigned char* p, const nodelist_text& flags);
  [[gnu::noinline]] void flag(const View& f, bool* user);
  void internet(const View& f, const View& name);
  static bool plain_flag(const unsigned char* p, std::size_t n, bool user);

  // nodediff.cc
  static bool is_command(const unsigned char* p, std::size_t n);
  void diff_line(const nodelist_line& l, const unsigned char* p, std::size_t n, bool is_comment);
  void diff_no_text(const char* what);
  void diff_end();

  nodelist_diagnostic_fn report_;
  void* context_;
  // The header's CRC field is the checker's to find; the body's CRCs are
  // folded here, where the line ends are known already, unless the mark
  // comes before the first LF (the checker reads on past it then) and the
  // checker is fed everything.
  Checker checker_;
  bool header_fed_ = false;  // the checker has had the first LF
  bool own_body_ = false;
  std::uint16_t body_crc_ = 0;
  CrlfState crlf_{false, false, 0};  // the CR LF value, folded as the checker folds it
  std::uint64_t lf_ends_ = 0;  // lines ended by LF alone
  AddressBook addresses_;
  std::uint32_t net_index_ = AddressBook::kNone;   // the net nodes go to
  std::uint32_t boss_index_ = AddressBook::kNone;  // the Boss points go to
  nodelist_reader* reader_ = nullptr;  // where the lines come from
  bool plainly_ = false;               // no line settled by clean()
  // What the reader's walk saw of a line, where it records it; the piece
  // being fed, which the lines it walked lie in.
  const ReaderMarks* marks_ = nullptr;
  const unsigned char* piece_ = nullptr;
  const unsigned char* piece_end_ = nullptr;

  std::uint64_t line_ = 0;       // the number of the line being checked, or of the last one
  std::uint64_t last_length_ = 0;
  bool any_bytes_ = false;
  bool finished_ = false;

  // The end-of-file mark and what follows it.
  bool mark_ = false;
  std::uint64_t mark_line_ = 0, mark_column_ = 0;
  int last_byte_ = -1;  // the last byte fed before the mark, -1 for none
  std::uint64_t extra_marks_ = 0;
  std::uint64_t after_mark_ = 0;  // bytes after the mark that are not 0x1A

  Mode mode_ = Mode::kStart;
  bool has_header_ = false;
  bool bom_ = false;
  std::uint64_t header_length_ = 0;
  bool header_field_ = false;  // the first line, as read, ends in a CRC field
  bool boss_seen_ = false;
  std::uint64_t diff_adds_ = 0;  // lines still to come under the last A
  std::uint64_t diff_add_line_ = 0;

  struct Repeated {
    Rule rule;
    int severity;
    std::uint64_t line, column;
    std::uint64_t more = 0;  // lines after the first
    std::uint64_t last;      // the line counted last: one line is counted once
    std::string message;
  };
  std::vector<Repeated> repeated_;
  std::unordered_map<std::string, std::size_t> repeated_at_;  // rule and key: where in repeated_
  std::string repeated_key_;  // the key being looked up

  long zone_ = 0;
  long net_ = 0;  // 0 before a Zone, Region or Host line
  // The net of a hub's segment, whose number no line gives.
  static constexpr long kHubsNet = -2;
  bool entry_seen_ = false;  // an entry has come to place()
  std::uint64_t zone_line_ = 0;
  bool in_points_ = false;
  long boss_[3] = {0, 0, 0};
};

inline Keyword keyword_of(View v) {
  if (v.n == 0) return Keyword::kNode;
  if (v.n > 6) return Keyword::kUnknown;
  switch (pack(v)) {
    case pack("Zone"): return Keyword::kZone;
    case pack("Region"): return Keyword::kRegion;
    case pack("Host"): return Keyword::kHost;
    case pack("Hub"): return Keyword::kHub;
    case pack("Pvt"): return Keyword::kPvt;
    case pack("Hold"): return Keyword::kHold;
    case pack("Down"): return Keyword::kDown;
    case pack("Boss"): return Keyword::kBoss;
    case pack("Point"): return Keyword::kPoint;
    default: return Keyword::kUnknown;
  }
}

}  // namespace tamrel::nodelist::lint

struct nodelist_linter {
  tamrel::nodelist::lint::Linter linter;
};

#endif

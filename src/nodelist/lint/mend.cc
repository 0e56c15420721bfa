// The mending (tamrel-lint --fix): what is mechanical in a list's form made
// right, in two passes over the file held in memory, and a nodediff handed
// on as it is.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "nodelist/apply.h"
#include "nodelist/checker.h"
#include "nodelist/entry_reader.h"
#include "nodelist/lint.h"
#include "nodelist/lint/linter.h"
#include "nodelist/lint/rules.h"

namespace tamrel::nodelist::lint {

namespace {

// Hands the mended bytes on, with the header's CRC digits replaced when
// asked, and counts where it is.
class Output {
 public:
  using Write = int (*)(void* context, const unsigned char* data, std::size_t size);
  Output(Write write, void* context) : write_(write), context_(context) {}

  void stamp(std::uint64_t at, std::uint64_t length, const char* digits) {
    field_at_ = at;
    field_end_ = at + length;
    digits_ = digits;
  }

  int put(const unsigned char* data, std::size_t size) {
    if (error_ != 0 || size == 0) return error_;
    const std::uint64_t start = offset_, end = start + size;
    offset_ = end;
    if (digits_ == nullptr || field_end_ <= start || field_at_ >= end) return pass(data, size);
    const auto in = [&](std::uint64_t at) { return static_cast<std::size_t>((at < start ? start : at > end ? end : at) - start); };
    pass(data, in(field_at_));
    if (field_at_ >= start) pass(reinterpret_cast<const unsigned char*>(digits_), 5);
    const std::size_t resume = in(field_end_);
    return pass(data + resume, size - resume);
  }
  int error() const { return error_; }

 private:
  int pass(const unsigned char* data, std::size_t size) {
    if (error_ == 0 && size > 0) error_ = write_(context_, data, size);
    return error_;
  }

  Write write_;
  void* context_;
  std::uint64_t offset_ = 0;
  std::uint64_t field_at_ = 0, field_end_ = 0;
  const char* digits_ = nullptr;
  int error_ = 0;
};

// The mending itself, into out: unchanged stretches go out whole, so a
// clean file costs a few large writes.
void mend(const unsigned char* data, std::size_t size, Output& out, nodelist_fix_counts* counts) {
  static const unsigned char kCrLf[] = {'\r', '\n'};
  static const unsigned char kMark[] = {kEndOfFile};
  std::size_t i = 0;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    i = 3;
    counts->byte_order_mark = 1;
  }
  const unsigned char* mark = find(data + i, size - i, kEndOfFile);
  const std::size_t body_end = mark == nullptr ? size : static_cast<std::size_t>(mark - data);
  std::size_t run = i;  // start of the stretch not yet written
  // Where the next CR and the next LF lie (body_end for none), each sought
  // again only once the walk has passed it: a file with one kind of line
  // end only would otherwise have the other sought to its end on every line.
  const auto seek = [&](std::size_t from, unsigned char c) {
    const unsigned char* found = find(data + from, body_end - from, c);
    return found == nullptr ? body_end : static_cast<std::size_t>(found - data);
  };
  std::size_t next_cr = seek(i, '\r'), next_lf = seek(i, '\n');
  while (i < body_end) {
    if (next_cr < i) next_cr = seek(i, '\r');
    if (next_lf < i) next_lf = seek(i, '\n');
    const std::size_t e = std::min(next_cr, next_lf);
    std::size_t t = e;
    while (t > i && is_blank(data[t - 1])) --t;
    std::size_t next;
    bool end_ok = false;
    if (e == body_end) {
      next = e;
    } else if (data[e] == '\n') {
      next = e + 1;
    } else {
      std::size_t k = e;
      while (k < body_end && data[k] == '\r') ++k;
      if (k < body_end && data[k] == '\n') {
        end_ok = k == e + 1;
        next = k + 1;
      } else {
        next = e + 1;
      }
    }
    if (e == body_end && e == i) break;  // nothing after the last line end
    if (t < e) ++counts->trailing_blanks;
    if (!end_ok) ++counts->line_ends;
    if (t < e || !end_ok) {
      out.put(data + run, t - run);
      out.put(kCrLf, 2);
      run = next;
    }
    i = next;
  }
  out.put(data + run, body_end - run);
  if (mark == nullptr) {
    counts->end_of_file = 1;
    out.put(kMark, 1);
    return;
  }
  const std::size_t after = body_end + 1;
  bool only_marks = after < size;
  for (std::size_t k = after; k < size && only_marks; ++k) only_marks = data[k] == kEndOfFile;
  if (only_marks) {
    counts->end_of_file = 1;
    out.put(kMark, 1);
  } else {
    out.put(data + body_end, size - body_end);
  }
}

// Whether the second line, as the mending leaves it, is a diff command.
bool second_line_is_command(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && data[i] != '\n' && data[i] != '\r' && data[i] != kEndOfFile) ++i;
  while (i < size && data[i] == '\r') ++i;
  if (i < size && data[i] == '\n') ++i;
  std::size_t e = i;
  while (e < size && data[e] != '\n' && data[e] != '\r' && data[e] != kEndOfFile) ++e;
  while (e > i && is_blank(data[e - 1])) --e;
  char letter;
  std::uint32_t count;
  return e > i && parse_command(data + i, e - i, &letter, &count) == nullptr;
}

int feed_checker(void* context, const unsigned char* data, std::size_t size) {
  static_cast<Checker*>(context)->feed(data, size);
  return 0;
}

}  // namespace
}  // namespace tamrel::nodelist::lint

extern "C" {

namespace {

// Whether a line is one of a list's, however broken: an entry, a comment,
// the header, a Boss line, one of too few fields or too long that starts
// as an entry or a comment does. Text and bytes that are no list have none.
bool list_line(const nodelist_line& line) {
  if (line.kind == NODELIST_LINE_ENTRY || line.kind == NODELIST_LINE_COMMENT || line.kind == NODELIST_LINE_HEADER ||
      line.kind == NODELIST_LINE_BOSS)
    return true;
  if (line.kind != NODELIST_LINE_OTHER) return false;
  if (line.why != NODELIST_WHY_TOO_LONG) return line.keyword != NODELIST_KEYWORD_OTHER && line.field_count > 1;
  // Handed over without fields: its first one is read from the bytes kept.
  const auto* p = reinterpret_cast<const unsigned char*>(line.text.data);
  const std::string_view text(line.text.data, line.text.length);
  const std::size_t comma = text.find(',');
  return (!text.empty() && text[0] == ';') ||
         (comma != std::string_view::npos &&
          tamrel::nodelist::lint::keyword_of({p, comma, 0}) != tamrel::nodelist::lint::Keyword::kUnknown);
}

bool has_list_lines(const unsigned char* bytes, std::size_t size) {
  bool any = false;
  nodelist_read_memory(
      bytes, size,
      [](void* context, const nodelist_line* line) {
        if (!list_line(*line)) return 0;
        *static_cast<bool*>(context) = true;
        return 1;  // one is enough
      },
      &any);
  return any;
}

}  // namespace

int nodelist_fix_memory(const void* data, size_t size, nodelist_write_fn write, void* context,
                        nodelist_fix_counts* counts) {
  using namespace tamrel::nodelist;
  using namespace tamrel::nodelist::lint;
  if ((data == nullptr && size > 0) || write == nullptr || counts == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const bool diff = second_line_is_command(bytes, size);
  if (diff || !has_list_lines(bytes, size)) {
    *counts = nodelist_fix_counts{};
    (diff ? counts->nodediff : counts->not_a_list) = 1;
    Output out(write, context);
    out.put(bytes, size);
    return out.error();
  }
  // Once to learn the mended body's CRC and where the field lands, once to
  // write it with the field set.
  Checker checker;
  Output probe(feed_checker, &checker);
  nodelist_fix_counts found{};
  mend(bytes, size, probe, &found);
  const nodelist_check_result r = checker.result();
  found.crc = r.body_crc;
  char digits[6];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(r.body_crc));
  // Bytes past the mark that are not more marks: the list goes on where
  // readers stop, and no CRC of the part before it may vouch for it.
  const std::size_t skip = size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  if (const unsigned char* mark = find(bytes + skip, size - skip, kEndOfFile); mark != nullptr) {
    for (const unsigned char* p = mark + 1; p < bytes + size && found.crc_kept == 0; ++p)
      found.crc_kept = *p != kEndOfFile ? 1 : 0;
  }
  Output out(write, context);
  if (found.crc_kept == 0 && r.has_header_crc && (r.field_length != 5 || r.header_crc != r.body_crc)) {
    found.header_crc = 1;
    out.stamp(r.field_offset, r.field_length, digits);
  }
  nodelist_fix_counts again{};
  mend(bytes, size, out, &again);
  if (out.error() != 0) return out.error();
  *counts = found;
  return 0;
}

}  // extern "C"

// Line form: how each line ends and what bytes it holds, its length and
// blanks, the header and its CRC field, comments, and the end-of-file mark.
// line() is where every line the clean-line walk leaves comes first; it
// hands what is left to the rules of comments, entries and nodediffs.
#include "nodelist/lint/linter.h"

#include <cstring>


#include "nodelist/checker.h"
#include "nodelist/lint/printable.h"

namespace tamrel::nodelist::lint {

namespace {

// Where the line says "day number", in any case; n where it does not.
std::size_t day_number_at(const unsigned char* p, std::size_t n) {
  static const char kWords[] = "day number";
  const std::size_t words = sizeof kWords - 1;
  for (std::size_t i = 0; i + words <= n; ++i) {
    bool match = true;
    for (std::size_t k = 0; k < words && match; ++k) {
      const unsigned char c = p[i + k];
      match = (c >= 'A' && c <= 'Z' ? c + 32 : c) == static_cast<unsigned char>(kWords[k]);
    }
    if (match) return i;
  }
  return n;
}

}  // namespace

// A Zone, Region or Host line too long to be an entry still opens its
// net: the lines under it stand there, or every node of the net would be
// taken for a second one of the net above. The reader hands such a line
// over without fields: its first two are read from the bytes kept.
void Linter::long_place(const unsigned char* p, std::size_t n) {
  const std::string_view text(reinterpret_cast<const char*>(p), n);
  const std::size_t comma = text.find(',');
  const std::size_t end = comma == std::string_view::npos ? comma : text.find(',', comma + 1);
  if (end == std::string_view::npos) return;
  const Keyword keyword = keyword_of(View{p, comma, 0});
  if (keyword != Keyword::kZone && keyword != Keyword::kRegion && keyword != Keyword::kHost) return;
  const View number{p + comma + 1, end - comma - 1, comma + 1};
  const long value = decimal(number);
  place(keyword, number, value >= 1 && value <= kMaxNumber ? value : 0);
}

void Linter::line(const nodelist_line& l) {
  const std::uint64_t length = l.length;
  last_length_ = length;
  // The line as it is, blanks included, as far as readers take it; with a
  // byte-order mark, those bytes count towards the 1024 and the line's own
  // are cut 3 sooner.
  const auto* p = reinterpret_cast<const unsigned char*>(l.text.data);
  const std::size_t keep = l.byte_order_mark != 0 ? kKeep - 3 : kKeep;
  const std::size_t kept = length < keep ? static_cast<std::size_t>(length) : keep;
  if (l.byte_order_mark != 0) {
    error(1, kByteOrderMark, "a byte-order mark before the first line");
    bom_ = true;
  }
  const std::uint64_t end_column = length + 1;
  switch (l.end) {
    case NODELIST_END_CRLF: break;
    case NODELIST_END_LF:
      ++lf_ends_;
      repeated(end_column, NODELIST_ERROR, kLineEnd, "LF", "the line ends in LF alone, not CR LF");
      break;
    case NODELIST_END_CR:
      repeated(end_column, NODELIST_ERROR, kLineEnd, "CR", "the line ends in CR alone, not CR LF");
      break;
    case NODELIST_END_CRCRLF:
      repeated(end_column, NODELIST_ERROR, kLineEnd, "CRCRLF", "the line ends in CR CR LF, not CR LF");
      break;
    default: error(end_column, kLineEnd, "the last line has no line end"); break;
  }
  if (length > kKeep)
    error(kKeep + 1, kLineLength, "the line is %llu characters long, more than the %llu readers must take",
          static_cast<unsigned long long>(length), static_cast<unsigned long long>(kKeep));
  else if (length > kShouldLength)
    warning(kShouldLength + 1, kLineLength, "the line is %llu characters long, more than %llu",
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(kShouldLength));
  if (length == 0) {
    warning(1, kEmptyLine, "an empty line");
    diff_no_text("an empty line");
    if (line_ == 1) error(1, kHeader, "the first line is empty, not a header");
    return;
  }

  const bool is_comment = p[0] == ';';
  if (!printable(p, kept)) {
    bool control = false, high = false;
    for (std::size_t i = 0; i < kept && !(control && high); ++i) {
      const unsigned char c = p[i];
      if (!control && (c < 0x20 || c == 0x7F)) {
        control = true;
        // Tabs come from an editor, on line after line: one finding.
        if (c == '\t')
          repeated(i + 1, NODELIST_ERROR, kControlChar, "tab", "a control character (0x09), a tab");
        else
          error(i + 1, kControlChar, "a control character (0x%02X)%s", c, c == '\r' ? ", a CR" : "");
      } else if (!high && c > 0x7F) {
        high = true;
        // UTF-8 names in comments are common in published lists and harm
        // no reader of entries; in an entry the byte reaches every reader.
        if (is_comment)
          repeated(i + 1, NODELIST_WARNING, kNonAscii, "comment", "a byte outside 7-bit ASCII (0x%02X) in a comment",
                   c);
        else
          error(i + 1, kNonAscii, "a byte outside 7-bit ASCII (0x%02X)", c);
      }
    }
  }
  if (length > kept) {
    // Too long to read as an entry; its length is the finding.
    if (mode_ == Mode::kDiff && diff_adds_ > 0) --diff_adds_;
    if (line_ == 1) {
      has_header_ = is_comment;
      header_length_ = length;
    } else if (!is_comment && mode_ != Mode::kDiff) {
      long_place(p, kept);
    }
    return;
  }
  std::size_t n = kept;
  while (n > 0 && is_blank(p[n - 1])) --n;
  if (n < kept) warning(n + 1, kTrailingBlanks, "blanks at the end of the line");
  if (n == 0) {
    // Blanks only: empty once the blanks go, and as little a header.
    warning(1, kEmptyLine, "a line of blanks only");
    diff_no_text("a blank line");
    if (line_ == 1) error(1, kHeader, "the first line is blank, not a header");
    return;
  }

  if (line_ == 1) {
    // A list opens with its ;A header, its day number and CRC field; a
    // segment may open with comments of its own, which carry none of them.
    if (is_comment && n >= 2 && p[1] != 'A') {
      CrcFieldScanner field;
      field.feed(p, n, 0);
      if (!field.found() && day_number_at(p, n) == n) {
        mode_ = Mode::kSegment;
        comment(p, n);
        return;
      }
    }
    if (is_comment) {
      has_header_ = true;
      header_length_ = length;
      header(p, n);
      return;
    }
    mode_ = Mode::kSegment;
    if (l.field_count <= 1) {
      error(1, kHeader, "the first line is neither a header comment nor an entry");
      return;
    }
  } else if (line_ == 2 && has_header_) {
    mode_ = is_command(p, n) ? Mode::kDiff : Mode::kList;
  }

  if (mode_ == Mode::kDiff) {
    diff_line(l, p, n, is_comment);
    return;
  }
  if (is_comment)
    comment(p, n);
  else
    entry(l, false);
}

void Linter::header(const unsigned char* p, std::size_t n) {
  if (n < 2 || p[1] != 'A') warning(2, kHeader, "the header should be a ;A comment");
  CrcFieldScanner field;
  field.feed(p, n, 0);
  header_field_ = field.found();
  if (field.found() && field.length() != 5)
    warning(field.offset() + 1, kCrcFormat, "the CRC field has %u digit%s; the standard writes five (%05u)",
            field.length(), field.length() == 1 ? "" : "s", static_cast<unsigned>(field.value()));
  // "Day number 213": the wording around it varies, the three digits do not.
  if (const std::size_t i = day_number_at(p, n); i < n) {
    std::size_t d = i + (sizeof "day number" - 1);
    while (d < n && p[d] == ' ') ++d;
    std::size_t e = d;
    while (e < n && is_digit(p[e])) ++e;
    const long day = decimal({p + d, e - d, d});
    if (e - d != 3 || day < 1 || day > 366) {
      Quote q({p + d, e - d, d});
      warning(d + 1, kDayNumber, "the day number '%s' is not three digits from 001 to 366", q.text);
    }
    return;
  }
  warning(1, kDayNumber, "the header names no day number");
}

void Linter::comment(const unsigned char* p, std::size_t n) {
  if (n < 2) return;
  const unsigned char c = p[1];
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  // S, U, F, A and E as bits from A.
  constexpr std::uint32_t kFlags = 1u << ('S' - 'A') | 1u << ('U' - 'A') | 1u << ('F' - 'A') | 1u << 0 |
                                   1u << ('E' - 'A');
  if (letter && (c > 'Z' || ((kFlags >> (c - 'A')) & 1u) == 0))
    warning(2, kComment, "'%c' is not a comment flag (S, U, F, A or E)", c);
}

// What only the file's end tells of its form: an end-of-file mark with
// nothing before it, none at all, or bytes after it.
void Linter::end_of_file() {
  // An end-of-file mark first: a file with nothing in it, whatever follows.
  if (mark_ && mark_line_ == 1 && mark_column_ == 1)
    emit(1, 1, NODELIST_ERROR, kHeader, "nothing comes before the end-of-file mark 0x1A");
  // Diffs travel without one; the list they rebuild gets its own.
  if (!mark_) {
    // Where the mark should be: past the last line, which is the last there is.
    if (mode_ != Mode::kDiff)
      emit(line_, last_length_ + 1, NODELIST_WARNING, kEofMark, "no end-of-file mark 0x1A at the end");
  } else if (after_mark_ > 0) {
    const auto after = static_cast<unsigned long long>(after_mark_ + extra_marks_);
    emit(mark_line_, mark_column_ + 1, NODELIST_ERROR, kEofMark, "%llu %s after the end-of-file mark 0x1A", after,
         after == 1 ? "byte" : "bytes");
  } else if (extra_marks_ > 0) {
    emit(mark_line_, mark_column_ + 1, NODELIST_ERROR, kEofMark, "%llu more 0x1A after the end-of-file mark",
         static_cast<unsigned long long>(extra_marks_));
  }
}

// The header's CRC field against the body's CRC.
void Linter::header_crc() {
  const nodelist_check_result r = crc_result();
  if (!r.has_header_crc) {
    // The field is there, but the first line does not end in LF, as the
    // CRC's reading of the header takes it: the line end is the finding.
    if (header_field_) return;
    // Pointlists may go without; lists may not.
    emit(1, header_length_ + 1, boss_seen_ ? NODELIST_WARNING : NODELIST_ERROR, kHeaderCrc,
         "the first line has no CRC field (': nnnnn' at its end)");
  } else if (r.header_crc != r.body_crc) {
    // The field's offset counts a byte-order mark; columns do not.
    const std::uint64_t column = r.field_offset + 1 - (bom_ ? 3 : 0);
    emit(1, column, NODELIST_ERROR, kCrcMismatch, "the header says CRC %05u, the body's is %05u%s",
         static_cast<unsigned>(r.header_crc), static_cast<unsigned>(r.body_crc),
         r.crlf_body_crc == r.header_crc ? " (CR LF line ends would give the header's)" : "");
  }
}

// The body's CRC with a CR put before each bare LF, as the checker folds
// it, for a stretch that holds one.
void Linter::fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before) {
  nodelist::fold_crlf(data, size, body_before, body_crc_, &crlf_);
}

nodelist_check_result Linter::crc_result() const {
  nodelist_check_result r = checker_.result();
  if (own_body_) {
    r.body_crc = body_crc_;
    r.crlf_body_crc = crlf_.crc;
  }
  return r;
}

}  // namespace tamrel::nodelist::lint

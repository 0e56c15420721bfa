// The seven fields of an entry: that there are seven, that none holds a
// space or is empty, the keyword, the number, the sysop's name, the phone
// and the speed. Where the entry stands is the hierarchy's, its flags are
// the flags'.
#include "nodelist/lint/linter.h"

#include <cstring>
#include <string_view>

namespace tamrel::nodelist::lint {

void Linter::entry(const nodelist_line& l, bool in_diff) {
  static const char* const kNames[] = {"keyword", "number", "name", "location", "sysop", "phone", "speed"};
  const auto* p = reinterpret_cast<const unsigned char*>(l.text.data);
  const std::size_t n = l.text.length;
  // The reader's fields, each with its column.
  View fields[7];
  const std::size_t commas = l.field_count - 1;
  const std::size_t count = commas < 7 ? commas + 1 : 7;
  for (std::size_t k = 0; k < count; ++k) {
    const auto* start = reinterpret_cast<const unsigned char*>(l.field[k].data);
    fields[k] = {start, l.field[k].length, static_cast<std::size_t>(start - p)};
  }
  const Keyword keyword = keyword_of(fields[0]);
  if (keyword == Keyword::kBoss) {
    boss(fields, count, n);
    return;
  }
  if (count < 7) {
    error(n + 1, kFieldCount, "%llu field%s; an entry has at least 7 (keyword,number,name,location,sysop,phone,speed)",
          static_cast<unsigned long long>(count), count == 1 ? "" : "s");
    return;
  }
  for (std::size_t k = 0; k < 7; ++k) {
    const View& f = fields[k];
    if (const std::size_t space = space_in(f); space > 0)
      error(space, kSpace, "a space in the %s field (an underscore stands for one)", kNames[k]);
    if (k > 0 && f.n == 0) error(f.at + 1, kEmptyField, "the %s field is empty", kNames[k]);
  }
  if (keyword == Keyword::kUnknown) {
    Quote q(fields[0]);
    warning(1, kKeyword, "unknown keyword '%s'; readers take the entry as a node", q.text);
  }
  const long number = decimal(fields[1]);
  if (fields[1].n > 0 && (number < 1 || number > kMaxNumber)) {
    Quote q(fields[1]);
    error(fields[1].at + 1, kNumber, "'%s' is not a number from 1 to 32767", q.text);
  }
  if (!in_diff) place(keyword, fields[1], number >= 1 && number <= kMaxNumber ? number : 0);
  if (fields[4].n > kMaxSysop)
    error(fields[4].at + kMaxSysop + 1, kSysopName, "the sysop's name has %llu characters, more than 36",
          static_cast<unsigned long long>(fields[4].n));
  if (fields[5].n > 0) phone(fields[5], keyword);
  const View& speed = fields[6];
  if (speed.n > 0) {
    bool listed;
    switch (decimal(speed)) {
      case 300: case 1200: case 2400: case 4800: case 9600:
      case 14400: case 16800: case 19200: case 28800: case 33600:
        listed = true;
        break;
      default:
        listed = false;
    }
    if (!listed) {
      Quote q(speed);
      error(speed.at + 1, kSpeed, "speed '%s' is not one of 300, 1200, 2400, 4800, 9600, 14400, 16800, 19200, 28800, 33600",
            q.text);
    }
  }
  if (commas >= 7) flags(p, l.flags);
}

void Linter::phone(const View& v, Keyword keyword) {
  if (v.is("-Unpublished-")) return;
  const Quote q(v);
  const std::size_t column = v.at + 1;
  if (v.n == 11 || v.n == 13) {
    // Lists compiled by common tools write it without the dashes; readers
    // treat it alike.
    bool unpublished = true;
    const char* word = v.n == 11 ? "unpublished" : "-unpublished-";
    for (std::size_t i = 0; i < v.n && unpublished; ++i) {
      const unsigned char c = v.p[i];
      unpublished = (c >= 'A' && c <= 'Z' ? c + 32 : c) == static_cast<unsigned char>(word[i]);
    }
    if (unpublished) {
      repeated(column, NODELIST_WARNING, kPhone, std::string_view(reinterpret_cast<const char*>(v.p), v.n),
               "'%s' is written -Unpublished- by the standard", q.text);
      return;
    }
  }
  bool form = v.n >= 3 && v.n <= 29 && is_digit(v.p[0]) && is_digit(v.p[v.n - 1]);
  bool dash = false;
  for (std::size_t i = 0; i < v.n && form; ++i) {
    if (v.p[i] == '-') {
      dash = true;
      form = v.p[i - 1] != '-';
    } else {
      form = is_digit(v.p[i]);
    }
  }
  if (!form || !dash) {
    error(column, kPhone,
          "phone '%s' is neither -Unpublished- nor digits in dash-separated groups (3 to 29 characters)", q.text);
    return;
  }
  if (v.n >= 4 && std::memcmp(v.p, "000-", 4) == 0)
    warning(column, kPhone, "phone '%s' is an IP address; the standard discourages the form", q.text);
  else if (keyword == Keyword::kPvt)
    warning(column, kPhone, "a Pvt node's phone should be -Unpublished-, not '%s'", q.text);
}

// The column of the first space in f, or 0.
std::size_t Linter::space_in(const View& f) {
  const unsigned char* space = find(f.p, f.n, ' ');
  return space == nullptr ? 0 : f.at + static_cast<std::size_t>(space - f.p) + 1;
}

}  // namespace tamrel::nodelist::lint

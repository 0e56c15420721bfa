// Internal to the nodelist library: lint's rules, each by the name users
// give and its one-line summary, the limits they hold lines to, and the
// small pieces every rule's file reads a line with. A rule is a row here
// (its place in the enum is its place in the listing) and its check in the
// file for what it looks at.
#ifndef TAMREL_NODELIST_LINT_RULES_H
#define TAMREL_NODELIST_LINT_RULES_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "nodelist/lint.h"

namespace tamrel::nodelist::lint {

inline constexpr unsigned char kEndOfFile = 0x1A;
// Lines should stay within 157 characters and readers must take 1024; a
// line is kept up to that much, and only its length is counted beyond.
inline constexpr std::size_t kShouldLength = 157;
inline constexpr std::size_t kKeep = 1024;
// The bytes a line's walk from the masks needs ahead of its start: the line,
// the rest of the block its end lies in, and 16 more read past a field.
inline constexpr std::size_t kRoom = 320;
inline constexpr long kMaxNumber = 32767;
inline constexpr std::size_t kMaxSysop = 36;
inline constexpr std::size_t kMaxUserFlag = 32;

enum Rule : unsigned {
  kHeader,
  kHeaderCrc,
  kCrcFormat,
  kCrcMismatch,
  kDayNumber,
  kLineEnd,
  kEofMark,
  kControlChar,
  kNonAscii,
  kByteOrderMark,
  kLineLength,
  kTrailingBlanks,
  kEmptyLine,
  kComment,
  kFieldCount,
  kSpace,
  kEmptyField,
  kKeyword,
  kHierarchy,
  kNumber,
  kDuplicateAddress,
  kSysopName,
  kPhone,
  kSpeed,
  kEmptyFlag,
  kMailHours,
  kOnlineHours,
  kInternetFlag,
  kUserFlag,
  kUnknownFlag,
  kBoss,
  kDiffCommand,
  kDiffCount,
  kRuleCount
};

inline constexpr nodelist_lint_rule kRules[kRuleCount] = {
    {"header", "the first line is a ;A comment naming the edition"},
    {"header-crc", "the first line ends in the CRC field (': nnnnn')"},
    {"crc-format", "the CRC field has five digits, zero-padded"},
    {"crc-mismatch", "the CRC field equals the body's CRC-16"},
    {"day-number", "the header gives the day of the year in three digits"},
    {"line-end", "every line ends in CR LF"},
    {"eof-mark", "the file ends with one end-of-file mark 0x1A"},
    {"control-char", "no control characters but the CR LF line ends"},
    {"non-ascii", "7-bit ASCII text"},
    {"byte-order-mark", "no byte-order mark before the first line"},
    {"line-length", "lines of at most 157 characters; readers take 1024"},
    {"trailing-blanks", "no blanks before the line end"},
    {"empty-line", "every line is a comment or an entry"},
    {"comment", "comments start with ; and the flags S, U, F, A or E"},
    {"field-count", "an entry has at least seven comma-separated fields"},
    {"space", "fields hold no space (an underscore stands for one)"},
    {"empty-field", "the number, name, location, sysop, phone and speed are given"},
    {"keyword", "the keyword is Zone, Region, Host, Hub, Pvt, Hold, Down or empty"},
    {"hierarchy", "nodes belong to a zone, region or net above them; points to a Boss"},
    {"number", "numbers are 1 to 32767"},
    {"duplicate-address", "zones, regions and nets, nodes and points are unique"},
    {"sysop-name", "the sysop's name has 1 to 36 characters"},
    {"phone", "-Unpublished- or digits in dash-separated groups"},
    {"speed", "one of 300, 1200, 2400, 4800, 9600, 14400, 16800, 19200, 28800, 33600"},
    {"empty-flag", "no empty flag between commas"},
    {"mail-hours", "#nn or !nn, hours 00 to 23"},
    {"online-hours", "Tyz, y and z letters A to X or a to x"},
    {"internet-flag", "FLAG[:address][:port], a port only when not the default"},
    {"user-flag", "user flags follow one U and have 1 to 32 characters"},
    {"unknown-flag", "flags the standard defines"},
    {"boss", "a Boss line is Boss,zone:net/node"},
    {"diff-command", "a nodediff's commands are A, C or D and a count"},
    {"diff-count", "a nodediff holds every line its A commands add"},
};

// Up to eight bytes as one number, to compare names in one step.
inline constexpr std::uint64_t pack(std::string_view s) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < s.size() && i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return v;
}

struct View {
  const unsigned char* p;
  std::size_t n;
  std::size_t at;  // offset of p[0] in the line
  bool is(std::string_view s) const { return n == s.size() && std::memcmp(p, s.data(), n) == 0; }
};

inline std::uint64_t pack(View v) {
  std::uint64_t x = 0;
  for (std::size_t i = 0; i < v.n && i < 8; ++i) x |= std::uint64_t{v.p[i]} << (8 * i);
  return x;
}

// Eight bytes as pack() orders them, in one load.
inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The low n bytes of a word, for n from 0 to 8.
inline constexpr std::uint64_t kLowBytes[9] = {0,           0xFF,           0xFFFF,           0xFFFFFF,          0xFFFFFFFF,
                                        0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~std::uint64_t{0}};

// pack() of the n (at most 8) bytes at p, when the 8 bytes from p may be
// read.
inline std::uint64_t pack_readable(const unsigned char* p, std::size_t n) {
  return load8(p) & kLowBytes[n];
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// A decimal number of at most nine digits, nothing else; -1 otherwise.
inline long decimal(View v) {
  if (v.n == 0 || v.n > 9) return -1;
  long value = 0;
  for (std::size_t i = 0; i < v.n; ++i) {
    if (!is_digit(v.p[i])) return -1;
    value = value * 10 + (v.p[i] - '0');
  }
  return value;
}

inline const unsigned char* find(const unsigned char* p, std::size_t n, unsigned char c) {
  return static_cast<const unsigned char*>(std::memchr(p, c, n));
}

// Room for a piece of the input quoted in a message: printable ASCII as it
// is, anything else as '?', cut at 40 characters.
struct Quote {
  char text[48];
  explicit Quote(View v) {
    std::size_t k = 0;
    for (; k < v.n && k < 40; ++k) {
      const unsigned char c = v.p[k];
      text[k] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (v.n > 40) {
      text[k++] = '.';
      text[k++] = '.';
      text[k++] = '.';
    }
    text[k] = '\0';
  }
};

}  // namespace tamrel::nodelist::lint

#endif

// Internal to the nodelist library: what the standard names that entries
// hold (the flags, the speeds, an internet flag's host), held so that the
// clean-line walk settles a field with a load, a multiply and a compare,
// and the flag rules read the same tables.
#ifndef TAMREL_NODELIST_LINT_KNOWN_H
#define TAMREL_NODELIST_LINT_KNOWN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodelist/lint/rules.h"

namespace tamrel::nodelist::lint {

// Flags of the standard and those lists commonly carry, case as written.
// V32b, V42b and V32t are how lists and flag documents of the 1990s wrote
// V32B, V42B and V32T (the lists' own flag notes among them, and zone 2's
// rules, which took the lower case back in 1997); lists still carry them.
inline constexpr std::string_view kKnownFlags[] = {
    "V32b", "V42b", "V32t",
    "CM",   "CSP",  "ENC",   "H14",   "H16",   "H96",   "HST",   "IBN",  "ICM",  "IEM",
    "IFC",  "IFT",  "IMI",   "INA",   "INO4",  "IP",    "ISDN",  "ISE",  "ITN",  "ITX",
    "IUC",  "IVM",  "K12",   "LO",    "MAX",   "MN",    "MNP",   "MO",   "NC",   "NEC",
    "NPK",  "PEP",  "PING",  "REC",   "RPK",   "SDS",   "SMH",   "TRACE", "V110H", "V110L",
    "V120H", "V120L", "V21", "V22",   "V23",   "V29",   "V32",   "V32B", "V32T", "V33",
    "V34",  "V42",  "V42B",  "V90C",  "V90S",  "VFC",   "X2C",   "X2S",  "X75",  "XA",
    "XB",   "XC",   "XP",    "XR",    "XW",    "XX",    "Z19",   "ZEC",  "ZPK",  "ZYX",
};

// The known flags packed, each in a slot of its own: a look-up is a
// multiply, a shift and one compare. The multiplier is the first from a
// fixed sequence that leaves no two flags in one slot and slot 0 (where 0,
// a run of NULs, falls) empty, so 0 is found known, as by probing.
inline constexpr unsigned kFlagBits = 9;
inline constexpr std::size_t kFlagSlots = std::size_t{1} << kFlagBits;
template <std::size_t N>
inline constexpr std::uint64_t perfect_multiplier(const std::string_view (&words)[N], unsigned bits) {
  for (std::uint64_t m = 0x9E3779B97F4A7C15ull;; m += 0x5851F42D4C957F2Eull) {
    std::array<bool, kFlagSlots> used{};
    bool ok = true;
    for (std::string_view word : words) {
      const auto slot = static_cast<std::size_t>((pack(word) * m) >> (64 - bits));
      ok = ok && slot != 0 && !used[slot];
      used[slot] = true;
    }
    if (ok) return m;
  }
}
inline constexpr std::uint64_t kFlagMultiplier = perfect_multiplier(kKnownFlags, kFlagBits);
inline constexpr std::size_t flag_slot(std::uint64_t packed) {
  return static_cast<std::size_t>((packed * kFlagMultiplier) >> (64 - kFlagBits));
}
inline constexpr auto kKnownTable = [] {
  std::array<std::uint64_t, kFlagSlots> table{};
  for (std::string_view flag : kKnownFlags) table[flag_slot(pack(flag))] = pack(flag);
  return table;
}();

inline bool known_packed(std::uint64_t packed) { return kKnownTable[flag_slot(packed)] == packed; }

// An empty name packs to 0, which the table finds known: ":x" is no flag.
inline bool known_flag(View v) { return v.n > 0 && v.n <= 8 && known_packed(pack(v)); }

// The speeds the standard lists, as written (no zero padding), held the
// same way as the flags.
inline constexpr std::string_view kSpeeds[] = {"300", "1200", "2400", "4800", "9600", "14400", "16800", "19200", "28800", "33600"};
inline constexpr unsigned kSpeedBits = 5;
inline constexpr std::uint64_t kSpeedMultiplier = perfect_multiplier(kSpeeds, kSpeedBits);
inline constexpr std::size_t speed_slot(std::uint64_t packed) {
  return static_cast<std::size_t>((packed * kSpeedMultiplier) >> (64 - kSpeedBits));
}
inline constexpr auto kSpeedTable = [] {
  std::array<std::uint64_t, std::size_t{1} << kSpeedBits> table{};
  for (std::string_view speed : kSpeeds) table[speed_slot(pack(speed))] = pack(speed);
  return table;
}();

// Whether four bytes packed are an internet flag's name and its colon.
inline bool internet_name(std::uint64_t head) {
  switch (head) {
    case pack("IBN:"): case pack("IFC:"): case pack("ITN:"): case pack("IVM:"): case pack("IFT:"): case pack("INA:"):
      return true;
    default:
      return false;
  }
}

// Letters, digits, '-' and '_' (which some lists carry in host names).
inline constexpr auto kHostChar = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                         (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  return table;
}();

// #nn or !nn, one or more, each nn from 00 to 23.
inline bool mail_hours_ok(const View& f) {
  bool ok = f.n % 3 == 0;
  for (std::size_t i = 0; i + 3 <= f.n && ok; i += 3) {
    const unsigned char* g = f.p + i;
    ok = (g[0] == '#' || g[0] == '!') && is_digit(g[1]) && is_digit(g[2]) && (g[1] - '0') * 10 + (g[2] - '0') <= 23;
  }
  return ok;
}

// Tyz: y and z letters A to X or a to x.
inline bool online_hours_ok(const View& f) {
  const auto hour = [](unsigned char c) { return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x'); };
  return hour(f.p[1]) && hour(f.p[2]);
}

// Whether the n bytes at p (1 to 32, the 16 bytes past them readable) are
// a host name internet_form() takes without a word: labels of letters,
// digits, '-' and '_' joined by single dots, not all digits. Others, and
// any byte it is unsure of, are left to internet_form().
[[gnu::always_inline]] inline bool plain_host(const unsigned char* p, std::size_t n) {
#if defined(__SSE2__)
  const auto classes = [](const unsigned char* q, std::uint32_t* name, std::uint32_t* dots, std::uint32_t* digits) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    // Letters folded to lower case and moved to -128..-103; digits to
    // -128..-119: one compare each.
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x80 - 'a')), _mm_set1_epi8(-102));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x80 - '0')), _mm_set1_epi8(-118));
    const __m128i mark = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    *name = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, mark), digit)));
    *dots = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    *digits = static_cast<std::uint32_t>(_mm_movemask_epi8(digit));
  };
  std::uint32_t name, dots, digits;
  classes(p, &name, &dots, &digits);
  if (n > 16) {
    std::uint32_t name2, dots2, digits2;
    classes(p + 16, &name2, &dots2, &digits2);
    name |= name2 << 16;
    dots |= dots2 << 16;
    digits |= digits2 << 16;
  }
  const std::uint32_t all = n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
  name &= all;
  dots &= all;
  // Every byte a name byte or a dot; no dot first, last or after a dot;
  // some name byte not a digit.
  return (name | dots) == all && (dots & (1u | (1u << (n - 1)) | (dots << 1))) == 0 && (name & ~digits) != 0;
#else
  (void)p;
  (void)n;
  return false;
#endif
}

// An internet flag's form past its name and colon (f longer than name):
// whether it is FLAG[:address][:port], and the port when one is given.
struct InternetForm {
  bool ok;
  bool has_port;
  long port;
};

InternetForm internet_form(const View& f, const View& name);

// The port an internet flag means when it gives none; 0 for INA.
long default_port(const View& name);

}  // namespace tamrel::nodelist::lint

#endif

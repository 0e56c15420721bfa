#include "nodelist/lint.h"
#include "nodelist/lint_masks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "checksum/crc16_impl.h"
#include "nodelist/apply.h"
#include "nodelist/checker.h"

namespace tamrel::nodelist {
namespace {

constexpr unsigned char kEndOfFile = 0x1A;
// Lines should stay within 157 characters and readers must take 1024; a
// line is kept up to that much, and only its length is counted beyond.
constexpr std::size_t kShouldLength = 157;
constexpr std::size_t kKeep = 1024;
// The bytes a line's walk from the masks needs ahead of its start: the line,
// the rest of the block its end lies in, and 16 more read past a field.
constexpr std::size_t kRoom = 320;
constexpr long kMaxNumber = 32767;
constexpr std::size_t kMaxSysop = 36;
constexpr std::size_t kMaxUserFlag = 32;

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

const nodelist_lint_rule kRules[kRuleCount] = {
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
constexpr std::uint64_t pack(std::string_view s) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < s.size() && i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return v;
}

// Flags of the standard and those lists commonly carry, case as written.
// V32b, V42b and V32t are how lists and flag documents of the 1990s wrote
// V32B, V42B and V32T (the lists' own flag notes among them, and zone 2's
// rules, which took the lower case back in 1997); lists still carry them.
constexpr std::string_view kKnownFlags[] = {
    "V32b", "V42b", "V32t",
    "CM",   "CSP",  "ENC",   "H14",   "H16",   "H96",   "HST",   "IBN",  "ICM",  "IEM",
    "IFC",  "IFT",  "IMI",   "INA",   "INO4",  "IP",    "ISDN",  "ISE",  "ITN",  "ITX",
    "IUC",  "IVM",  "K12",   "LO",    "MAX",   "MN",    "MNP",   "MO",   "NC",   "NEC",
    "NPK",  "PEP",  "PING",  "REC",   "RPK",   "SDS",   "SMH",   "TRACE", "V110H", "V110L",
    "V120H", "V120L", "V21", "V22",   "V23",   "V29",   "V32",   "V32B", "V32T", "V33",
    "V34",  "V42",  "V42B",  "V90C",  "V90S",  "VFC",   "X2C",   "X2S",  "X75",  "XA",
    "XB",   "XC",   "XP",    "XR",    "XW",    "XX",    "Z19",   "ZEC",  "ZPK",  "ZYX",
};

struct View {
  const unsigned char* p;
  std::size_t n;
  std::size_t at;  // offset of p[0] in the line
  bool is(std::string_view s) const { return n == s.size() && std::memcmp(p, s.data(), n) == 0; }
};

std::uint64_t pack(View v) {
  std::uint64_t x = 0;
  for (std::size_t i = 0; i < v.n && i < 8; ++i) x |= std::uint64_t{v.p[i]} << (8 * i);
  return x;
}

// The known flags packed, each in a slot of its own: a look-up is a
// multiply, a shift and one compare. The multiplier is the first from a
// fixed sequence that leaves no two flags in one slot and slot 0 (where 0,
// a run of NULs, falls) empty, so 0 is found known, as by probing.
constexpr unsigned kFlagBits = 9;
constexpr std::size_t kFlagSlots = std::size_t{1} << kFlagBits;
template <std::size_t N>
constexpr std::uint64_t perfect_multiplier(const std::string_view (&words)[N], unsigned bits) {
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
constexpr std::uint64_t kFlagMultiplier = perfect_multiplier(kKnownFlags, kFlagBits);
constexpr std::size_t flag_slot(std::uint64_t packed) {
  return static_cast<std::size_t>((packed * kFlagMultiplier) >> (64 - kFlagBits));
}
constexpr auto kKnownTable = [] {
  std::array<std::uint64_t, kFlagSlots> table{};
  for (std::string_view flag : kKnownFlags) table[flag_slot(pack(flag))] = pack(flag);
  return table;
}();

bool known_packed(std::uint64_t packed) { return kKnownTable[flag_slot(packed)] == packed; }

// An empty name packs to 0, which the table finds known: ":x" is no flag.
bool known_flag(View v) { return v.n > 0 && v.n <= 8 && known_packed(pack(v)); }

// The speeds the standard lists, as written (no zero padding), held the
// same way as the flags.
constexpr std::string_view kSpeeds[] = {"300", "1200", "2400", "4800", "9600", "14400", "16800", "19200", "28800", "33600"};
constexpr unsigned kSpeedBits = 5;
constexpr std::uint64_t kSpeedMultiplier = perfect_multiplier(kSpeeds, kSpeedBits);
constexpr std::size_t speed_slot(std::uint64_t packed) {
  return static_cast<std::size_t>((packed * kSpeedMultiplier) >> (64 - kSpeedBits));
}
constexpr auto kSpeedTable = [] {
  std::array<std::uint64_t, std::size_t{1} << kSpeedBits> table{};
  for (std::string_view speed : kSpeeds) table[speed_slot(pack(speed))] = pack(speed);
  return table;
}();

// Eight bytes as pack() orders them, in one load.
std::uint64_t load8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The low n bytes of a word, for n from 0 to 8.
constexpr std::uint64_t kLowBytes[9] = {0,           0xFF,           0xFFFF,           0xFFFFFF,          0xFFFFFFFF,
                                        0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, ~std::uint64_t{0}};

// pack() of the n (at most 8) bytes at p, when the 8 bytes from p may be
// read.
std::uint64_t pack_readable(const unsigned char* p, std::size_t n) {
  return load8(p) & kLowBytes[n];
}

// Whether four bytes packed are an internet flag's name and its colon.
bool internet_name(std::uint64_t head) {
  switch (head) {
    case pack("IBN:"): case pack("IFC:"): case pack("ITN:"): case pack("IVM:"): case pack("IFT:"): case pack("INA:"):
      return true;
    default:
      return false;
  }
}

// Letters, digits, '-' and '_' (which some lists carry in host names).
constexpr auto kHostChar = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                         (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  return table;
}();

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// A decimal number of at most nine digits, nothing else; -1 otherwise.
long decimal(View v) {
  if (v.n == 0 || v.n > 9) return -1;
  long value = 0;
  for (std::size_t i = 0; i < v.n; ++i) {
    if (!is_digit(v.p[i])) return -1;
    value = value * 10 + (v.p[i] - '0');
  }
  return value;
}

// #nn or !nn, one or more, each nn from 00 to 23.
bool mail_hours_ok(const View& f) {
  bool ok = f.n % 3 == 0;
  for (std::size_t i = 0; i + 3 <= f.n && ok; i += 3) {
    const unsigned char* g = f.p + i;
    ok = (g[0] == '#' || g[0] == '!') && is_digit(g[1]) && is_digit(g[2]) && (g[1] - '0') * 10 + (g[2] - '0') <= 23;
  }
  return ok;
}

// Tyz: y and z letters A to X or a to x.
bool online_hours_ok(const View& f) {
  const auto hour = [](unsigned char c) { return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x'); };
  return hour(f.p[1]) && hour(f.p[2]);
}

const unsigned char* find(const unsigned char* p, std::size_t n, unsigned char c) {
  return static_cast<const unsigned char*>(std::memchr(p, c, n));
}

// The offset of the first CR or LF in the n bytes at p, or n. Inline and
// 16 bytes a step: a library call per line costs more than the line.
std::size_t line_end(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    if (hit != 0) return i + static_cast<unsigned>(std::countr_zero(hit));
  }
#endif
  for (; i < n; ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return n;
}

}  // namespace

// 64-byte blocks of the input as one bit mask each (bit k for byte k): the
// commas, and the bytes no clean entry holds (below 0x21, 0x7F and up: line
// ends, blanks, control characters, the end-of-file mark, high bytes). A
// clean line is then its commas and, as its first byte of the other kind,
// its CR LF; the walk tells them apart by the byte.
void lint_classify_plain(const unsigned char* p, std::size_t blocks, std::uint64_t* stops) {
  for (std::size_t k = 0; k < blocks; ++k, p += 64) {
    std::uint64_t s = 0;
#if defined(__SSE2__)
    // Adding 0x5F takes 0x21..0x7E to -128..-35 as signed bytes and every
    // other byte above: one add and one compare for the class.
    const __m128i shift = _mm_set1_epi8(0x5F);
    const __m128i limit = _mm_set1_epi8(-34);
    const __m128i commas = _mm_set1_epi8(',');
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
      // The ordinary bytes that are not commas: the rest are stops.
      const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, commas), _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit));
      s |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(plain))} << (16 * q);
    }
    s = ~s;
#else
    for (unsigned b = 0; b < 64; ++b) s |= std::uint64_t{p[b] < 0x21 || p[b] > 0x7E || p[b] == ','} << b;
#endif
    stops[k] = s;
  }
}

#if TAMREL_LINT_AVX2
// The same 32 bytes a step, where the CPU has AVX2.
__attribute__((target("avx2"))) void lint_classify_avx2(const unsigned char* p, std::size_t blocks,
                                                   std::uint64_t* stops) {
  const __m256i shift = _mm256_set1_epi8(0x5F);
  const __m256i limit = _mm256_set1_epi8(-34);
  const __m256i commas = _mm256_set1_epi8(',');
  for (std::size_t k = 0; k < blocks; ++k, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // The ordinary bytes that are not commas: the rest are stops.
    const auto plain_low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_andnot_si256(_mm256_cmpeq_epi8(low, commas), _mm256_cmpgt_epi8(limit, _mm256_add_epi8(low, shift)))));
    const auto plain_high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_andnot_si256(_mm256_cmpeq_epi8(high, commas), _mm256_cmpgt_epi8(limit, _mm256_add_epi8(high, shift)))));
    stops[k] = ~(std::uint64_t{plain_high} << 32 | plain_low);
  }
}

bool lint_can_classify_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

#if TAMREL_LINT_BMI
bool lint_can_walk_bmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#endif

namespace {

using ClassifyFn = void (*)(const unsigned char* p, std::size_t blocks, std::uint64_t* stops);

ClassifyFn choose_classify() {
#if TAMREL_LINT_AVX2
  if (lint_can_classify_avx2()) return lint_classify_avx2;
#endif
  return lint_classify_plain;
}

// The masks of the piece being walked, made for 64 blocks at a time as the
// walk reaches them; the bytes past its end are taken as letters.
class Window {
 public:
  explicit Window(ClassifyFn classify) : classify_(classify) {}

  void reset(const unsigned char* data, std::size_t size) {
    data_ = data;
    size_ = size;
    from_ = to_ = 0;
  }
  // The index in stops() of the block at offset at (a multiple of 64
  // below the size).
  std::size_t index(std::size_t at) {
    if (at - from_ >= to_ - from_) fill(at);
    return (at - from_) >> 6;
  }
  std::uint64_t stops(std::size_t k) const { return stops_[k]; }
  // The offsets the masks cover, for a walk that keeps them at hand.
  std::size_t from() const { return from_; }
  std::size_t to() const { return to_; }

 private:
  static constexpr std::size_t kBlocks = 64;
  [[gnu::noinline]] void fill(std::size_t at) {
    const std::size_t rest = size_ - at;
    const std::size_t whole = std::min(rest / 64, kBlocks);
    classify_(data_ + at, whole, stops_);
    std::size_t blocks = whole;
    if (whole < kBlocks && rest % 64 != 0) {
      unsigned char tail[64];
      std::memset(tail, 'a', sizeof tail);
      std::memcpy(tail, data_ + at + 64 * whole, rest % 64);
      classify_(tail, 1, stops_ + whole);
      ++blocks;
    }
    from_ = at;
    to_ = at + 64 * blocks;
  }

  ClassifyFn classify_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t from_ = 0, to_ = 0;  // the offsets the masks cover
  std::uint64_t stops_[kBlocks];
};

// Where a line's commas and spaces are, and whether it holds a byte below
// 0x20 or above 0x7E, in one pass over it.
struct LineMap {
  // A block that starts before kKeep may record up to 15 positions past it.
  std::uint16_t commas[kKeep + 16];
  std::uint16_t spaces[kKeep + 16];
  std::size_t comma_count = 0;
  std::size_t space_count = 0;
  bool unusual = false;

  // readable: whether the 16 bytes from p + n on may be read (they are not
  // looked at).
  void scan(const unsigned char* p, std::size_t n, bool readable) {
    clear();
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) map_block(load(p + i), i, 0xFFFFu);
    if (i < n && readable) {
      map_block(load(p + i), i, (1u << (n - i)) - 1);
    } else if (i < n) {
      // The tail in a block of its own, padded with a letter that counts
      // for nothing: the line may end where its buffer does.
      unsigned char tail[16];
      std::memset(tail, 'a', sizeof tail);
      std::memcpy(tail, p + i, n - i);
      map_block(load(tail), i, 0xFFFFu);
    }
#else
    (void)readable;
    for (; i < n; ++i) map_byte(p[i], i);
#endif
  }

  // Finds the end of the line that starts at p (the offset of its first CR
  // or LF, or n) and maps its first kKeep bytes on the way: one pass over
  // the bytes for both.
  std::size_t scan_to_end(const unsigned char* p, std::size_t n) {
    clear();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
      const __m128i v = load(p + i);
      const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
      if (i < kKeep) map_block(v, i, ends == 0 ? 0xFFFFu : (ends & (0u - ends)) - 1);
      if (ends != 0) return i + static_cast<unsigned>(std::countr_zero(ends));
    }
#endif
    for (; i < n && p[i] != '\r' && p[i] != '\n'; ++i)
      if (i < kKeep) map_byte(p[i], i);
    return i;
  }

 private:
  void clear() {
    comma_count = space_count = 0;
    unusual = false;
  }
  void map_byte(unsigned char c, std::size_t at) {
    if (c == ',') commas[comma_count++] = static_cast<std::uint16_t>(at);
    if (c == ' ') spaces[space_count++] = static_cast<std::uint16_t>(at);
    unusual = unusual || c < 0x20 || c > 0x7E;
  }
#if defined(__SSE2__)
  static __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  // The bytes of v (at offset at) that keep selects.
  void map_block(__m128i v, std::size_t at, unsigned keep) {
    const auto selected = [keep](__m128i m) { return keep & static_cast<unsigned>(_mm_movemask_epi8(m)); };
    // Signed: bytes from 0x80 up count as below 0x20.
    const __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    unusual = unusual || selected(odd) != 0;
    for (unsigned c = selected(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))); c != 0; c &= c - 1)
      commas[comma_count++] = static_cast<std::uint16_t>(at + static_cast<unsigned>(std::countr_zero(c)));
    for (unsigned b = selected(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))); b != 0; b &= b - 1)
      spaces[space_count++] = static_cast<std::uint16_t>(at + static_cast<unsigned>(std::countr_zero(b)));
  }
#endif
};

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

// Every net (a zone's own, a region's, a Host's, and a Boss's points) with
// the line that opened it, and in each the numbers of its members with
// theirs. A net's members are listed together, so the small set they go to
// stays in cache while they come; nets are found by a hash of their key.
class AddressBook {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  AddressBook() = default;
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;
  ~AddressBook() {
    while (blocks_ != nullptr) {
      void* next;
      std::memcpy(&next, blocks_, sizeof next);
      std::free(blocks_);
      blocks_ = static_cast<unsigned char*>(next);
    }
    std::free(nets_);
    std::free(index_);
  }

  // Opens the net with this key (never 0) and sets *net to it, kNone when
  // memory ran out. Returns the line that opened it before, or 0.
  std::uint64_t open(std::uint64_t key, std::uint64_t line, std::uint32_t* net) {
    *net = kNone;
    if ((net_count_ + 1) * 2 > index_capacity_ && !grow_index()) return 0;
    std::size_t i = slot(key, shift_, index_capacity_);
    for (; index_[i] != 0; i = (i + 1) & (index_capacity_ - 1)) {
      if (nets_[index_[i] - 1].key == key) {
        *net = index_[i] - 1;
        return nets_[*net].line;
      }
    }
    if (net_count_ == net_capacity_) {
      const std::size_t capacity = net_capacity_ == 0 ? 64 : net_capacity_ * 2;
      auto* nets = static_cast<Net*>(std::realloc(nets_, capacity * sizeof(Net)));
      if (nets == nullptr) return fail();
      nets_ = nets;
      net_capacity_ = capacity;
    }
    nets_[net_count_] = {key, line, nullptr, 0, 0};
    index_[i] = static_cast<std::uint32_t>(++net_count_);
    *net = static_cast<std::uint32_t>(net_count_ - 1);
    return 0;
  }

  static constexpr std::uint64_t kFar = ~std::uint64_t{0};

  // Adds member number (1 to 32767) to the net. Returns the line it was
  // first seen on, kFar when that lies too far past the net's first line to
  // be kept (more than 131070 lines), or 0.
  [[gnu::always_inline]] std::uint64_t add(std::uint32_t net, std::uint32_t number, std::uint64_t line) {
    if (net == kNone) return 0;
    Net& n = nets_[net];
    if ((n.used + 1) * 4 > n.capacity * 3 && !grow(n)) return 0;
    // Members are numbered mostly in sequence: their low bits spread them,
    // so the table can be three quarters full.
    std::size_t i = number & (n.capacity - 1);
    // A member is its number and its line's distance from the line that
    // opened the net, in four bytes: memory is what a big list costs.
    for (; n.members[i] != 0; i = (i + 1) & (n.capacity - 1)) {
      if ((n.members[i] & kNumberMask) != number) continue;
      const std::uint32_t delta = n.members[i] >> 15;
      return delta == kDeltaFar ? kFar : n.line + delta;
    }
    const std::uint64_t delta = line - n.line;
    n.members[i] = number | (delta < kDeltaFar ? static_cast<std::uint32_t>(delta) : kDeltaFar) << 15;
    ++n.used;
    return 0;
  }

  bool failed() const { return failed_; }

 private:
  using Member = std::uint32_t;  // 0 for an empty slot
  static constexpr std::uint32_t kNumberMask = 0x7FFF;
  static constexpr std::uint32_t kDeltaFar = 0x1FFFF;
  struct Net {
    std::uint64_t key;
    std::uint64_t line;
    Member* members;
    std::uint32_t capacity;
    std::uint32_t used;
  };

  static std::size_t slot(std::uint64_t key, unsigned shift, std::size_t capacity) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift) & (capacity - 1);
  }
  std::uint64_t fail() {
    failed_ = true;
    return 0;
  }
  bool grow_index() {
    const std::size_t capacity = index_capacity_ == 0 ? 128 : index_capacity_ * 2;
    const unsigned shift = static_cast<unsigned>(64 - std::countr_zero(capacity));
    auto* index = static_cast<std::uint32_t*>(std::calloc(capacity, sizeof(std::uint32_t)));
    if (index == nullptr) return fail() != 0;
    for (std::size_t k = 0; k < net_count_; ++k) {
      std::size_t i = slot(nets_[k].key, shift, capacity);
      while (index[i] != 0) i = (i + 1) & (capacity - 1);
      index[i] = static_cast<std::uint32_t>(k + 1);
    }
    std::free(index_);
    index_ = index;
    index_capacity_ = capacity;
    shift_ = shift;
    return true;
  }
  // Apart from add(), which the clean-line walk inlines: its loop would
  // otherwise share the walk's registers.
  [[gnu::noinline]] bool grow(Net& n) {
    const std::uint32_t capacity = n.capacity == 0 ? 16 : n.capacity * 2;
    Member* members = take(capacity);
    if (members == nullptr) return fail() != 0;
    for (std::uint32_t k = 0; k < n.capacity; ++k) {
      if (n.members[k] == 0) continue;
      std::size_t i = n.members[k] & (capacity - 1);
      while (members[i] != 0) i = (i + 1) & (capacity - 1);
      members[i] = n.members[k];
    }
    if (n.members != nullptr) give_back(n.members, n.capacity);
    n.members = members;
    n.capacity = capacity;
    return true;
  }

  // Member tables are cut from large blocks, and one outgrown is kept for
  // the next table of its size: thousands of small nets cost a handful of
  // calls to the allocator. Sizes are powers of two from 16 members, and a
  // block starts with a link to the one before.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
  Member* take(std::uint32_t capacity) {
    const auto size_class = static_cast<unsigned>(std::countr_zero(capacity)) & 31u;
    const std::size_t bytes = std::size_t{capacity} * sizeof(Member);
    Member* members = spare_[size_class];
    if (members != nullptr) {
      std::memcpy(&spare_[size_class], members, sizeof(Member*));
    } else {
      if (bytes > room_) {
        const std::size_t block = std::max(bytes, kBlockBytes) + kLink;
        auto* memory = static_cast<unsigned char*>(std::malloc(block));
        if (memory == nullptr) return nullptr;
        std::memcpy(memory, &blocks_, sizeof blocks_);
        blocks_ = memory;
        free_ = memory + kLink;
        room_ = block - kLink;
      }
      members = reinterpret_cast<Member*>(free_);
      free_ += bytes;
      room_ -= bytes;
    }
    std::memset(members, 0, bytes);
    return members;
  }
  void give_back(Member* members, std::uint32_t capacity) {
    const auto size_class = static_cast<unsigned>(std::countr_zero(capacity)) & 31u;
    std::memcpy(members, &spare_[size_class], sizeof(Member*));
    spare_[size_class] = members;
  }
  static constexpr std::size_t kLink = 16;  // keeps the tables 16-byte aligned
  unsigned char* blocks_ = nullptr;
  unsigned char* free_ = nullptr;
  std::size_t room_ = 0;
  Member* spare_[32] = {};

  Net* nets_ = nullptr;
  std::size_t net_count_ = 0;
  std::size_t net_capacity_ = 0;
  std::uint32_t* index_ = nullptr;
  std::size_t index_capacity_ = 0;
  unsigned shift_ = 64;
  bool failed_ = false;
};

enum class LineEnd { kCrLf, kLf, kCr, kCrCrLf, kNone };
enum class Mode { kStart, kList, kSegment, kDiff };
enum class Keyword { kNode, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown, kBoss, kPoint, kUnknown };

Keyword keyword_of(View v) {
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

constexpr std::uint64_t kNetTag = 1ull << 62;
constexpr std::uint64_t kBossTag = 1ull << 61;

std::uint64_t net_key(long zone, long net) {
  return kNetTag | static_cast<std::uint64_t>(zone) << 15 | static_cast<std::uint64_t>(net);
}

}  // namespace

class Linter {
 public:
  Linter(nodelist_diagnostic_fn report, void* context) : report_(report), context_(context) {}

  void feed(const unsigned char* data, std::size_t size);
  int finish();

 private:
  void emit(std::uint64_t line, std::uint64_t column, int severity, Rule rule, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  void error(std::uint64_t column, Rule rule, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void warning(std::uint64_t column, Rule rule, const char* format, ...) __attribute__((format(printf, 4, 5)));
  void emitv(std::uint64_t line, std::uint64_t column, int severity, Rule rule, const char* format,
             std::va_list args);

  void split(const unsigned char* data, std::size_t size);
  std::size_t clean_lines(const unsigned char* data, std::size_t i, std::size_t size) {
#if TAMREL_LINT_BMI
    if (bmi_) return walk_bmi(data, i, size);
#endif
    return walk_plain(data, i, size);
  }
  [[gnu::always_inline]] std::size_t walk(const unsigned char* data, std::size_t i, std::size_t size);
  std::size_t walk_plain(const unsigned char* data, std::size_t i, std::size_t size);
#if TAMREL_LINT_BMI
  std::size_t walk_bmi(const unsigned char* data, std::size_t i, std::size_t size);
#endif

 public:
  // The walk for any CPU, whatever this one has: for the tests.
  void walk_plainly() {
#if TAMREL_LINT_BMI
    bmi_ = false;
#endif
  }

 private:
  void fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before);
  nodelist_check_result crc_result() const;
  void append(const unsigned char* data, std::size_t size);
  void end_buffered(LineEnd end);
  void end_pending_crs();
  // readable: 16 bytes past p + kept may be read; mapped: map_ holds the
  // line already.
  void line(const unsigned char* p, std::size_t kept, std::uint64_t length, LineEnd end, bool readable,
            bool mapped);
  void header(const unsigned char* p, std::size_t n);
  void comment(const unsigned char* p, std::size_t n);
  void entry(const unsigned char* p, std::size_t n, bool in_diff);
  static bool plain_flag(const unsigned char* p, std::size_t n, bool user);
  void boss(const View fields[], std::size_t count, std::size_t n);
  void place(Keyword keyword, View number, long value);
  void duplicate(std::uint32_t net, long member, View number, const char* what, long a, long b, long c, long d);
  [[gnu::noinline, gnu::cold]] void node_again(std::uint64_t first, View number, long value);
  [[gnu::noinline, gnu::cold]] void report_duplicate(std::uint64_t first, View number, const char* what, long a,
                                                     long b, long c, long d);
  // A finding real lists repeat throughout (a spelling their compiler
  // writes on every entry, a converted file's line ends): given once, at
  // its first place, with how many more lines have it, when the file ends.
  [[gnu::noinline, gnu::cold]] void repeated(std::uint64_t column, int severity, Rule rule, std::string_view key,
                                             const char* format, ...) __attribute__((format(printf, 6, 7)));
  void report_repeated();
  void phone(const View& v, Keyword keyword);
  void flags(const unsigned char* p, std::size_t n);
  std::size_t space_in(const View& f);
  [[gnu::noinline]] void flag(const View& f, bool* user);
  void internet(const View& f, const View& name);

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
  LineMap map_;
  Window window_{choose_classify()};
#if TAMREL_LINT_BMI
  bool bmi_ = lint_can_walk_bmi();
#endif
  std::size_t space_at_ = 0;

  // The line being gathered across feeds: its first kKeep bytes, its length.
  unsigned char buffer_[kKeep + 16];  // room to read a last block whole
  std::uint64_t length_ = 0;
  std::size_t pending_crs_ = 0;  // CRs at the end of what was fed, their line end undecided
  std::uint64_t line_ = 0;       // the number of the line being checked, or of the last one
  std::uint64_t last_length_ = 0;
  bool any_bytes_ = false;
  bool finished_ = false;

  // The end-of-file mark and what follows it.
  bool mark_ = false;
  std::uint64_t mark_line_ = 0, mark_column_ = 0;
  std::uint64_t extra_marks_ = 0;
  std::uint64_t after_mark_ = 0;  // bytes after the mark that are not 0x1A

  Mode mode_ = Mode::kStart;
  bool has_header_ = false;
  bool bom_ = false;
  std::uint64_t header_length_ = 0;
  bool boss_seen_ = false;
  std::uint64_t diff_adds_ = 0;  // lines still to come under the last A
  std::uint64_t diff_add_line_ = 0;

  struct Repeated {
    Rule rule;
    int severity;
    std::uint64_t line, column;
    std::uint64_t more = 0;  // lines after the first
    std::string message;
  };
  std::vector<Repeated> repeated_;
  std::unordered_map<std::string, std::size_t> repeated_at_;  // rule and key: where in repeated_

  long zone_ = 0;
  long net_ = 0;  // 0 before a Zone, Region or Host line
  std::uint64_t zone_line_ = 0;
  bool in_points_ = false;
  long boss_[3] = {0, 0, 0};
};

void Linter::emitv(std::uint64_t line, std::uint64_t column, int severity, Rule rule,
                   const char* format, std::va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof message, format, args);
  const nodelist_diagnostic d{line, column, severity, kRules[rule].name, message};
  report_(context_, &d);
}

void Linter::emit(std::uint64_t line, std::uint64_t column, int severity, Rule rule, const char* format,
                  ...) {
  std::va_list args;
  va_start(args, format);
  emitv(line, column, severity, rule, format, args);
  va_end(args);
}

void Linter::error(std::uint64_t column, Rule rule, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emitv(line_, column, NODELIST_ERROR, rule, format, args);
  va_end(args);
}

void Linter::warning(std::uint64_t column, Rule rule, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  emitv(line_, column, NODELIST_WARNING, rule, format, args);
  va_end(args);
}

void Linter::repeated(std::uint64_t column, int severity, Rule rule, std::string_view key, const char* format,
                      ...) {
  // Distinct keys past this many are reported where they are, so that a
  // hostile file cannot grow the table without end.
  constexpr std::size_t kMaxKeys = 4096;
  std::string at_key(kRules[rule].name);
  at_key.append(1, '\0').append(key);
  if (const auto found = repeated_at_.find(at_key); found != repeated_at_.end()) {
    ++repeated_[found->second].more;
    return;
  }
  std::va_list args;
  va_start(args, format);
  if (repeated_.size() == kMaxKeys) {
    emitv(line_, column, severity, rule, format, args);
  } else {
    char message[256];
    std::vsnprintf(message, sizeof message, format, args);
    repeated_at_.emplace(std::move(at_key), repeated_.size());
    repeated_.push_back({rule, severity, line_, column, 0, message});
  }
  va_end(args);
}

void Linter::report_repeated() {
  for (const Repeated& r : repeated_) {
    if (r.more == 0)
      emit(r.line, r.column, r.severity, r.rule, "%s", r.message.c_str());
    else
      emit(r.line, r.column, r.severity, r.rule, "%s, here and on %llu more line%s", r.message.c_str(),
           static_cast<unsigned long long>(r.more), r.more == 1 ? "" : "s");
  }
  repeated_.clear();
  repeated_at_.clear();
}

void Linter::feed(const unsigned char* data, std::size_t size) {
  if (finished_ || size == 0) return;
  any_bytes_ = true;
  std::size_t body = size;  // where the body starts in data, when it is folded here
  if (!header_fed_) {
    const unsigned char* lf = find(data, size, '\n');
    const std::size_t header = lf == nullptr ? size : static_cast<std::size_t>(lf - data) + 1;
    checker_.feed(data, header);
    if (lf != nullptr) {
      header_fed_ = true;
      own_body_ = !mark_ && find(data, header, kEndOfFile) == nullptr;
      if (own_body_)
        body = header;
      else
        checker_.feed(data + header, size - header);
    }
  } else if (own_body_) {
    body = 0;
  } else {
    checker_.feed(data, size);
  }
  if (!mark_) {
    const unsigned char* mark = find(data, size, kEndOfFile);
    const std::size_t before = mark == nullptr ? size : static_cast<std::size_t>(mark - data);
    const std::uint64_t lf_ends = lf_ends_;
    window_.reset(data, before);
    split(data, before);
    if (body < before) {
      const std::uint16_t body_before = body_crc_;
      body_crc_ = crc16::update(body_crc_, data + body, before - body);
      // Every bare LF of the body ended a line as LF alone: without one,
      // the CR LF value is the body's.
      if (crlf_.apart || lf_ends_ != lf_ends) {
        fold_crlf(data + body, before - body, body_before);
      } else {
        crlf_.crc = body_crc_;
        crlf_.last_was_cr = data[before - 1] == '\r';
      }
    }
    if (mark == nullptr) return;
    // Readers stop at the mark: whatever line it cuts short ends there.
    end_pending_crs();
    if (length_ > 0) end_buffered(LineEnd::kNone);
    mark_ = true;
    mark_line_ = line_ + 1;
    mark_column_ = 1;
    data += before + 1;
    size -= before + 1;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == kEndOfFile && after_mark_ == 0)
      ++extra_marks_;
    else
      ++after_mark_;
  }
}

// Cuts the bytes into lines at CR LF, LF, a CR not followed by LF, and CR
// CR LF (taken as one line end, as the mending does). Lines that lie whole
// in the bytes are checked where they are; others are gathered.
void Linter::split(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    if (pending_crs_ == 0 && length_ == 0) {
      i = clean_lines(data, i, size);
      if (i == size) return;
    }
    if (pending_crs_ > 0) {
      if (data[i] == '\n') {
        end_buffered(pending_crs_ == 1 ? LineEnd::kCrLf : LineEnd::kCrCrLf);
        pending_crs_ = 0;
        ++i;
      } else if (data[i] == '\r') {
        ++pending_crs_;
        ++i;
      } else {
        end_pending_crs();
      }
      continue;
    }
    const unsigned char* start = data + i;
    const std::size_t rest = size - i;
    // A line that starts here is mapped as its end is looked for; one
    // that began in an earlier piece is mapped once it is gathered.
    const bool whole = length_ == 0;
    const std::size_t e = whole ? map_.scan_to_end(start, rest) : line_end(start, rest);
    if (e == rest) {
      append(start, rest);
      return;
    }
    if (start[e] == '\n') {
      if (whole) {
        line(start, e < kKeep ? e : kKeep, e, LineEnd::kLf, e + 16 <= rest, true);
      } else {
        append(start, e);
        end_buffered(LineEnd::kLf);
      }
      i += e + 1;
    } else if (whole && e + 1 < rest && start[e + 1] == '\n') {
      line(start, e < kKeep ? e : kKeep, e, LineEnd::kCrLf, e + 16 <= rest, true);
      i += e + 2;
    } else {
      append(start, e);
      pending_crs_ = 1;
      i += e + 1;
    }
  }
}

namespace {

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

}  // namespace

// Checks the lines from data + i on that are clean (no blank, control or
// high byte, at most kShouldLength long, ended by CR LF) and of the common
// kind straight from the blocks' masks: a line is walked from one comma or
// odd byte to the next, each field settled as its end is found, and nothing
// is kept of it. A line the walk is unsure of is left, untouched, to line():
// returns where it starts, or where the bytes end.
inline std::size_t Linter::walk(const unsigned char* data, std::size_t i, std::size_t size) {
  // line() decides the first lines and a nodediff's commands.
  if (line_ < 2 || mode_ == Mode::kDiff || size - i < kRoom) return i;
  std::size_t base = i & ~std::size_t{63};
  // The masks cover [from, to) of the piece; the walk only goes forward.
  std::size_t from = 0, to = 0;
  // The commas and odd bytes of the block at offset at.
  const auto block = [&](std::size_t at) -> std::uint64_t {
    if (at >= to) [[unlikely]] {
      window_.index(at);
      from = window_.from();
      to = window_.to();
    }
    return window_.stops((at - from) >> 6);
  };
  std::uint64_t stops = block(base);
  for (; size - i >= kRoom; i += 2) {
    if (i - base >= 64) {
      base = i & ~std::size_t{63};
      stops = block(base);
    }
    stops &= ~std::uint64_t{0} << (i - base);
    const std::size_t line_start = i;
    // The next comma or odd byte, past a line's end (found when it is
    // odd) by at most a block: kRoom leaves 16 readable bytes past it.
    const auto next = [&](std::size_t* at) {
      while (stops == 0) [[unlikely]] {
        base += 64;
        if (base - line_start > kShouldLength) return false;
        stops = block(base);
      }
      *at = base + static_cast<unsigned>(std::countr_zero(stops));
      stops &= stops - 1;
      return true;
    };
    const unsigned char* const p = data + i;
    std::size_t e;
    if (!next(&e)) return i;
    if (p[0] == ';') {
      while (data[e] == ',')
        if (!next(&e)) return i;
      if (data[e] != '\r' || data[e + 1] != '\n' || e - i > kShouldLength) return i;
      ++line_;
      last_length_ = e - i;
      comment(p, e - i);
      i = e;
      continue;
    }
    // keyword,number,name,location,sysop,phone,speed: each end a comma.
    if (data[e] != ',') return i;
    Keyword keyword = Keyword::kNode;
    if (e != i) {
      if (e - i > 6) return i;
      switch (pack_readable(p, e - i)) {
        case pack("Zone"): keyword = Keyword::kZone; break;
        case pack("Region"): keyword = Keyword::kRegion; break;
        case pack("Host"): keyword = Keyword::kHost; break;
        case pack("Hub"): keyword = Keyword::kHub; break;
        case pack("Pvt"): keyword = Keyword::kPvt; break;
        case pack("Hold"): keyword = Keyword::kHold; break;
        case pack("Down"): keyword = Keyword::kDown; break;
        case pack("Point"): keyword = Keyword::kPoint; break;
        default: return i;  // Boss, or unknown
      }
    }
    // Each field is settled as its end is found: few offsets live at once.
    const std::size_t number_at = e + 1;
    std::size_t c;
    if (!next(&c) || data[c] != ',') return i;
    const View number{data + number_at, c - number_at, number_at - i};
    const long value = decimal(number);
    if (value < 1 || value > kMaxNumber) return i;
    // The name and the location given, the sysop 1 to 36 characters.
    e = c;
    if (!next(&c) || data[c] != ',' || c - e == 1) return i;
    e = c;
    if (!next(&c) || data[c] != ',' || c - e == 1) return i;
    e = c;
    if (!next(&c) || data[c] != ',' || c - e - 2 >= kMaxSysop) return i;
    e = c;
    if (!next(&c) || data[c] != ',') return i;
    const unsigned char* const phone = data + e + 1;
    const std::size_t phone_n = c - e - 1;
    if (!(phone_n == 13 && load8(phone) == pack("-Unpubli") && load8(phone + 5) == pack("blished-"))) {
      // Digits in dash-separated groups, not an IP address, not for a Pvt.
      if (keyword == Keyword::kPvt || phone_n < 3 || phone_n > 29 || !is_digit(phone[0]) ||
          !is_digit(phone[phone_n - 1]) || (phone_n >= 4 && std::memcmp(phone, "000-", 4) == 0))
        return i;
      bool dash = false;
      for (std::size_t k = 1; k < phone_n; ++k) {
        if (phone[k] == '-') {
          if (phone[k - 1] == '-') return i;
          dash = true;
        } else if (!is_digit(phone[k])) {
          return i;
        }
      }
      if (!dash) return i;
    }
    e = c;
    if (!next(&c)) return i;
    // The speeds as written; a zero-padded one is left to entry().
    const std::size_t speed = c - e - 1;
    if (speed - 3 > 2) return i;
    if (const std::uint64_t packed = load8(data + e + 1) & kLowBytes[speed]; kSpeedTable[speed_slot(packed)] != packed)
      return i;
    e = c;
    for (bool user = false; data[e] == ',';) {
      std::size_t end;
      if (!next(&end)) return i;
      const unsigned char* const f = data + e + 1;
      const std::size_t n = end - e - 1;
      e = end;
      if (n - 1 < 8) {
        const std::uint64_t packed = load8(f) & kLowBytes[n];
        if (known_packed(packed)) continue;
        if (packed == 'U') {
          if (user) return i;
          user = true;
          continue;
        }
      } else if (n == 0) {
        return i;
      }
      // An internet flag with a host name, as most that are not known are.
      if (!user && n - 5 < 32 && internet_name(load8(f) & 0xFFFFFFFF) && plain_host(f + 4, n - 4)) continue;
      if (!plain_flag(f, n, user)) return i;
    }
    // e is the line's first odd byte.
    if (data[e] != '\r' || data[e + 1] != '\n' || e - i > kShouldLength) return i;
    ++line_;
    last_length_ = e - i;
    if (keyword == Keyword::kZone || keyword == Keyword::kRegion || keyword == Keyword::kHost ||
        keyword == Keyword::kPoint || in_points_ || net_ == 0) {
      place(keyword, number, value);
    } else if (const std::uint64_t first = addresses_.add(net_index_, static_cast<std::uint32_t>(value), line_)) {
      // A node of the net: what place() comes to for it.
      node_again(first, number, value);
    }
    i = e;
  }
  return i;
}

std::size_t Linter::walk_plain(const unsigned char* data, std::size_t i, std::size_t size) {
  return walk(data, i, size);
}

#if TAMREL_LINT_BMI
// The same walk where the CPU has BMI1 and BMI2: a lowest bit cleared and a
// variable shift are one instruction each, and the walk is mostly those.
__attribute__((target("bmi,bmi2"))) std::size_t Linter::walk_bmi(const unsigned char* data, std::size_t i,
                                                                 std::size_t size) {
  return walk(data, i, size);
}
#endif

void Linter::append(const unsigned char* data, std::size_t size) {
  if (length_ < kKeep) {
    const std::size_t room = kKeep - static_cast<std::size_t>(length_);
    std::memcpy(buffer_ + length_, data, size < room ? size : room);
  }
  length_ += size;
}

void Linter::end_buffered(LineEnd end) {
  const std::uint64_t length = length_;
  length_ = 0;
  line(buffer_, length < kKeep ? static_cast<std::size_t>(length) : kKeep, length, end, true, false);
}

// CRs followed by something other than LF: each ends a line by itself.
void Linter::end_pending_crs() {
  for (; pending_crs_ > 0; --pending_crs_) end_buffered(LineEnd::kCr);
}

void Linter::line(const unsigned char* p, std::size_t kept, std::uint64_t length, LineEnd end, bool readable,
                  bool mapped) {
  ++line_;
  last_length_ = length;
  if (line_ == 1 && kept >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
    error(1, kByteOrderMark, "a byte-order mark before the first line");
    bom_ = true;
    p += 3;
    kept -= 3;
    length -= 3;
    mapped = false;
    last_length_ = length;
  }
  const std::uint64_t end_column = length + 1;
  switch (end) {
    case LineEnd::kCrLf: break;
    case LineEnd::kLf:
      ++lf_ends_;
      repeated(end_column, NODELIST_ERROR, kLineEnd, "LF", "the line ends in LF alone, not CR LF");
      break;
    case LineEnd::kCr:
      repeated(end_column, NODELIST_ERROR, kLineEnd, "CR", "the line ends in CR alone, not CR LF");
      break;
    case LineEnd::kCrCrLf:
      repeated(end_column, NODELIST_ERROR, kLineEnd, "CRCRLF", "the line ends in CR CR LF, not CR LF");
      break;
    case LineEnd::kNone: error(end_column, kLineEnd, "the last line has no line end"); break;
  }
  if (length > kKeep)
    error(kKeep + 1, kLineLength, "the line is %llu characters long, more than the %llu readers must take",
          static_cast<unsigned long long>(length), static_cast<unsigned long long>(kKeep));
  else if (length > kShouldLength)
    warning(kShouldLength + 1, kLineLength, "the line is %llu characters long, more than %llu",
            static_cast<unsigned long long>(length), static_cast<unsigned long long>(kShouldLength));
  if (length == 0) {
    warning(1, kEmptyLine, "an empty line");
    if (mode_ == Mode::kDiff && diff_adds_ == 0) error(1, kDiffCommand, "an empty line where a command belongs");
    else if (diff_adds_ > 0) --diff_adds_;
    if (line_ == 1) error(1, kHeader, "the first line is empty, not a header");
    return;
  }

  const bool is_comment = p[0] == ';';
  if (!mapped) map_.scan(p, kept, readable);
  if (map_.unusual) {
    bool control = false, high = false;
    for (std::size_t i = 0; i < kept && !(control && high); ++i) {
      const unsigned char c = p[i];
      if (!control && (c < 0x20 || c == 0x7F)) {
        control = true;
        error(i + 1, kControlChar, "a control character (0x%02X)%s", c,
              c == '\t' ? ", a tab" : c == '\r' ? ", a CR" : "");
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
    }
    return;
  }
  std::size_t n = kept;
  while (n > 0 && is_blank(p[n - 1])) --n;
  if (n < kept) warning(n + 1, kTrailingBlanks, "blanks at the end of the line");
  if (n == 0) {
    if (mode_ == Mode::kDiff && diff_adds_ == 0) error(1, kDiffCommand, "a blank line where a command belongs");
    else if (diff_adds_ > 0) --diff_adds_;
    return;
  }

  if (line_ == 1) {
    if (is_comment) {
      has_header_ = true;
      header_length_ = length;
      header(p, n);
      return;
    }
    mode_ = Mode::kSegment;
    if (map_.comma_count == 0) {
      error(1, kHeader, "the first line is neither a header comment nor an entry");
      return;
    }
  } else if (line_ == 2 && has_header_) {
    char letter;
    std::uint32_t count;
    mode_ = parse_command(p, n, &letter, &count) == nullptr ? Mode::kDiff : Mode::kList;
  }

  if (mode_ == Mode::kDiff) {
    if (diff_adds_ > 0) {
      --diff_adds_;
      if (is_comment)
        comment(p, n);
      else
        entry(p, n, true);
      return;
    }
    char letter;
    std::uint32_t count;
    if (const char* why = parse_command(p, n, &letter, &count)) {
      Quote q({p, n, 0});
      error(1, kDiffCommand, "'%s' where a command belongs: %s", q.text, why);
    } else if (letter == 'A') {
      diff_adds_ = count;
      diff_add_line_ = line_;
    }
    return;
  }
  if (is_comment)
    comment(p, n);
  else
    entry(p, n, false);
}

void Linter::header(const unsigned char* p, std::size_t n) {
  if (n < 2 || p[1] != 'A') warning(2, kHeader, "the header should be a ;A comment");
  CrcFieldScanner field;
  field.feed(p, n, 0);
  if (field.found() && field.length() != 5)
    warning(field.offset() + 1, kCrcFormat, "the CRC field has %u digit%s; the standard writes five (%05u)",
            field.length(), field.length() == 1 ? "" : "s", static_cast<unsigned>(field.value()));
  // "Day number 213": the wording around it varies, the three digits do not.
  static const char kWords[] = "day number";
  const std::size_t words = sizeof kWords - 1;
  for (std::size_t i = 0; i + words <= n; ++i) {
    bool match = true;
    for (std::size_t k = 0; k < words && match; ++k) {
      const unsigned char c = p[i + k];
      match = (c >= 'A' && c <= 'Z' ? c + 32 : c) == static_cast<unsigned char>(kWords[k]);
    }
    if (!match) continue;
    std::size_t d = i + words;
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
  if (letter && std::strchr("SUFAE", c) == nullptr)
    warning(2, kComment, "'%c' is not a comment flag (S, U, F, A or E)", c);
}

void Linter::entry(const unsigned char* p, std::size_t n, bool in_diff) {
  static const char* const kNames[] = {"keyword", "number", "name", "location", "sysop", "phone", "speed"};
  View fields[7];
  const std::size_t commas = map_.comma_count;
  const std::size_t count = commas < 7 ? commas + 1 : 7;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t start = k == 0 ? 0 : map_.commas[k - 1] + 1u;
    const std::size_t end = k < commas ? map_.commas[k] : n;
    fields[k] = {p + start, end - start, start};
  }
  space_at_ = 0;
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
  if (commas >= 7) flags(p, n);
}

void Linter::boss(const View fields[], std::size_t count, std::size_t n) {
  if (count < 2) {
    error(n + 1, kBoss, "a Boss line needs the address: Boss,zone:net/node");
    return;
  }
  const View a = fields[1];
  long parts[3] = {-1, -1, -1};
  std::size_t k = 0, i = 0;
  const char seps[] = {':', '/'};
  for (; k < 3; ++k) {
    std::size_t e = i;
    while (e < a.n && is_digit(a.p[e])) ++e;
    parts[k] = decimal({a.p + i, e - i, 0});
    if (parts[k] < 0 || parts[k] > kMaxNumber) break;
    if (k < 2) {
      if (e >= a.n || a.p[e] != seps[k]) break;
      i = e + 1;
    } else if (e != a.n) {
      parts[k] = -1;
    }
  }
  if (k < 3 || parts[2] < 0 || parts[0] < 1) {
    Quote q(a);
    error(a.at + 1, kBoss, "'%s' is not an address zone:net/node", q.text);
    in_points_ = false;
    return;
  }
  if (count > 2) error(fields[2].at, kBoss, "a Boss line holds only the address");
  boss_seen_ = true;
  in_points_ = true;
  boss_[0] = parts[0];
  boss_[1] = parts[1];
  boss_[2] = parts[2];
  const std::uint64_t key = kBossTag | static_cast<std::uint64_t>(parts[0]) << 30 |
                            static_cast<std::uint64_t>(parts[1]) << 15 | static_cast<std::uint64_t>(parts[2]);
  if (const std::uint64_t first = addresses_.open(key, line_, &boss_index_))
    error(a.at + 1, kDuplicateAddress, "Boss %ld:%ld/%ld again (first on line %llu)", parts[0], parts[1],
          parts[2], static_cast<unsigned long long>(first));
}

// Keeps the member in its net; seen before, it is an error naming it (what,
// a format, takes the four numbers).
void Linter::duplicate(std::uint32_t net, long member, View number, const char* what, long a, long b, long c,
                       long d) {
  const std::uint64_t first = addresses_.add(net, static_cast<std::uint32_t>(member), line_);
  if (first != 0) report_duplicate(first, number, what, a, b, c, d);
}

void Linter::report_duplicate(std::uint64_t first, View number, const char* what, long a, long b, long c,
                              long d) {
  char address[64];
  std::snprintf(address, sizeof address, what, a, b, c, d);
  if (first == AddressBook::kFar)
    error(number.at + 1, kDuplicateAddress, "%s is listed twice", address);
  else
    error(number.at + 1, kDuplicateAddress, "%s is listed twice (first on line %llu)", address,
          static_cast<unsigned long long>(first));
}

void Linter::node_again(std::uint64_t first, View number, long value) {
  if (zone_ > 0)
    report_duplicate(first, number, "node %ld:%ld/%ld", zone_, net_, value, 0);
  else
    report_duplicate(first, number, "node %ld/%ld", net_, value, 0, 0);
}

void Linter::place(Keyword keyword, View number, long value) {
  switch (keyword) {
    case Keyword::kZone:
      in_points_ = false;
      zone_ = value;
      net_ = value == 0 ? -1 : value;
      net_index_ = AddressBook::kNone;
      if (value == 0) return;
      zone_line_ = line_;
      if (const std::uint64_t first = addresses_.open(net_key(value, value), line_, &net_index_))
        error(number.at + 1, kDuplicateAddress, "zone %ld is listed twice (first on line %llu)", value,
              static_cast<unsigned long long>(first));
      return;
    case Keyword::kRegion:
    case Keyword::kHost: {
      in_points_ = false;
      net_ = value == 0 ? -1 : value;
      net_index_ = AddressBook::kNone;
      if (value == 0) return;
      const std::uint64_t first = addresses_.open(net_key(zone_, value), line_, &net_index_);
      if (first == 0) return;
      if (keyword == Keyword::kRegion && value == zone_ && first == zone_line_) {
        // Published lists number a zone's own region like the zone; every
        // reader copes, so it is noted, not failed.
        warning(number.at + 1, kDuplicateAddress,
                "region %ld is numbered like its zone: %ld:%ld/0 is listed twice (first on line %llu)", value,
                zone_, value, static_cast<unsigned long long>(first));
        return;
      }
      char what[64];
      if (zone_ > 0)
        std::snprintf(what, sizeof what, "%s %ld:%ld", keyword == Keyword::kRegion ? "region" : "net", zone_, value);
      else
        std::snprintf(what, sizeof what, "%s %ld", keyword == Keyword::kRegion ? "region" : "net", value);
      error(number.at + 1, kDuplicateAddress, "%s is listed twice (first on line %llu)", what,
            static_cast<unsigned long long>(first));
      return;
    }
    case Keyword::kPoint:
    case Keyword::kNode:
    case Keyword::kPvt:
    case Keyword::kHold:
    case Keyword::kDown:
    case Keyword::kUnknown:
    case Keyword::kHub:
      break;
    case Keyword::kBoss:
      return;
  }
  if (in_points_) {
    if (keyword == Keyword::kHub) {
      error(1, kHierarchy, "a Hub among the points of a Boss");
      return;
    }
    if (value == 0) return;
    duplicate(boss_index_, value, number, "point %ld:%ld/%ld.%ld", boss_[0], boss_[1], boss_[2], value);
    return;
  }
  if (keyword == Keyword::kPoint) {
    error(1, kHierarchy, "a Point entry outside the points of a Boss line");
    return;
  }
  if (net_ == 0) {
    error(1, kHierarchy, "a node before any Zone, Region or Host line: it belongs to no net");
    return;
  }
  if (value == 0) return;
  if (zone_ > 0)
    duplicate(net_index_, value, number, "node %ld:%ld/%ld", zone_, net_, value, 0);
  else
    duplicate(net_index_, value, number, "node %ld/%ld", net_, value, 0, 0);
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

// The column of the first space in f, or 0; fields are asked in order.
std::size_t Linter::space_in(const View& f) {
  if (map_.space_count == 0) return 0;
  while (space_at_ < map_.space_count && map_.spaces[space_at_] < f.at) ++space_at_;
  return space_at_ < map_.space_count && map_.spaces[space_at_] < f.at + f.n ? map_.spaces[space_at_] + 1u : 0;
}

void Linter::flags(const unsigned char* p, std::size_t n) {
  bool user = false;
  const std::size_t commas = map_.comma_count;
  for (std::size_t k = 7; k <= commas; ++k) {
    const std::size_t start = map_.commas[k - 1] + 1u;
    const std::size_t end = k < commas ? map_.commas[k] : n;
    const View f{p + start, end - start, start};
    // Most flags are plain known ones with nothing more to check (none
    // holds a space, none is U): one look-up settles them.
    if (f.n == 0 || !known_flag(f)) flag(f, &user);
  }
}

void Linter::flag(const View& f, bool* user) {
  const std::size_t column = f.at + 1;
  if (f.n == 0) {
    warning(column, kEmptyFlag, "an empty flag");
    return;
  }
  // Older lists wrote modem flags with spaces ("V23B V42b"); readers take
  // them as one unknown flag.
  if (space_in(f) > 0) {
    warning(column, kSpace, "a space inside the flag '%s'", Quote(f).text);
    return;
  }
  if (*user) {
    if (f.is("U"))
      warning(column, kUserFlag, "a second U; the user flags follow the first");
    else if (f.n > kMaxUserFlag)
      // Networks put whole addresses in user flags (an onion host behind
      // OBN:); no reader trips over the length, which the standard names.
      warning(column, kUserFlag, "user flag '%s' has %llu characters, more than 32", Quote(f).text,
              static_cast<unsigned long long>(f.n));
    return;
  }
  if (f.is("U")) {
    *user = true;
    return;
  }
  if (f.p[0] == 'U' && f.n > 1) {
    // The old form, the user flag written onto its U ("UNEC"): lists of the
    // 1990s, and networks' own flag notes since, write their flags so.
    repeated(column, NODELIST_WARNING, kUserFlag, "onto U",
             "user flag '%s' is written onto its U, the old form; the standard writes U,%s", Quote(f).text,
             Quote(View{f.p + 1, f.n - 1, f.at + 1}).text);
    return;
  }
  if (f.p[0] == '#' || f.p[0] == '!') {
    if (!mail_hours_ok(f))
      error(column, kMailHours, "mail-hour flag '%s' is not #nn or !nn with nn from 00 to 23", Quote(f).text);
    return;
  }
  std::size_t colon = 0;
  while (colon < f.n && f.p[colon] != ':') ++colon;
  const View name{f.p, colon, f.at};
  if (name.n == 3) {
    switch (pack(name)) {
      case pack("IBN"):
      case pack("IFC"):
      case pack("ITN"):
      case pack("IVM"):
      case pack("IFT"):
      case pack("INA"):
        internet(f, name);
        return;
      default:
        break;
    }
  }
  if (known_flag(name)) return;
  if (f.n == 3 && f.p[0] == 'T') {
    if (!online_hours_ok(f))
      error(column, kOnlineHours, "online-hours flag '%s' is not T and two letters A to X or a to x", Quote(f).text);
    return;
  }
  repeated(column, NODELIST_WARNING, kUnknownFlag, std::string_view(reinterpret_cast<const char*>(f.p), f.n),
           "unknown flag '%s'", Quote(f).text);
}

namespace {

// An internet flag's form past its name and colon (f longer than name):
// whether it is FLAG[:address][:port], and the port when one is given.
struct InternetForm {
  bool ok;
  bool has_port;
  long port;
};

InternetForm internet_form(const View& f, const View& name) {
  std::size_t i = name.n + 1;  // past the colon
  bool ok = i < f.n;
  bool has_port = false;
  long port = 0;
  // The address: [IPv6], a dotted quad or a host name; or straight a port.
  if (ok && f.p[i] == '[') {
    std::size_t e = i + 1;
    while (e < f.n && f.p[e] != ']') {
      const unsigned char c = f.p[e];
      ok = ok && (is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.');
      ++e;
    }
    ok = ok && e < f.n && e > i + 1;
    i = e + 1;
  } else if (ok) {
    // Labels of letters, digits, hyphens (and underscores, which some lists
    // carry), 1 to 63 each; digits alone are a port, or with dots a quad.
    std::size_t e = i, label = 0, labels = 1;
    bool digits_only = true, labels_ok = true;
    for (; e < f.n; ++e) {
      const unsigned char c = f.p[e];
      if (c == ':') break;
      if (c == '.') {
        labels_ok = labels_ok && label - 1 < 63;
        label = 0;
        ++labels;
        continue;
      }
      ok = ok && kHostChar[c];
      digits_only = digits_only && is_digit(c);
      ++label;
    }
    labels_ok = labels_ok && label - 1 < 63;
    const View token{f.p + i, e - i, 0};
    if (digits_only && labels == 1 && e == f.n) {
      has_port = true;
      port = decimal(token);
      ok = token.n <= 5;
    } else if (digits_only) {
      ok = ok && labels == 4 && labels_ok;
      for (std::size_t k = 0, start = 0; ok && k <= token.n; ++k) {
        if (k < token.n && token.p[k] != '.') continue;
        ok = decimal({token.p + start, k - start, 0}) <= 255;
        start = k + 1;
      }
    } else {
      ok = ok && labels_ok && token.n <= 253;
    }
    i = e;
  }
  if (ok && !has_port && i < f.n) {
    ok = f.p[i] == ':';
    const View token{f.p + i + 1, f.n - i - 1, 0};
    port = decimal(token);
    ok = ok && token.n <= 5 && port >= 0;
    has_port = true;
  }
  if (ok && has_port) ok = port >= 1 && port <= 65535;
  return {ok, has_port, port};
}

// The port an internet flag means when it gives none; 0 for INA.
long default_port(const View& name) {
  switch (pack(name)) {
    case pack("IBN"): return 24554;
    case pack("IFC"): return 60179;
    case pack("ITN"): return 23;
    case pack("IVM"): return 3141;
    case pack("IFT"): return 21;
    default: return 0;
  }
}

}  // namespace

void Linter::internet(const View& f, const View& name) {
  const std::size_t column = f.at + 1;
  if (f.n == name.n) return;
  const InternetForm form = internet_form(f, name);
  if (!form.ok) {
    error(column, kInternetFlag, "internet flag '%s' is not FLAG[:address][:port]", Quote(f).text);
    return;
  }
  if (form.has_port && form.port == default_port(name))
    repeated(column, NODELIST_WARNING, kInternetFlag, std::string_view(reinterpret_cast<const char*>(name.p), 3),
             "port %ld is %.3s's default, which the standard leaves out", form.port,
             reinterpret_cast<const char*>(name.p));
}

// Whether a flag of a clean entry (1 to kMaxUserFlag... any length; the 16
// bytes past it readable), neither a known flag of up to 8 bytes nor U, gives
// no finding: what flag() looks at, in its order.
bool Linter::plain_flag(const unsigned char* p, std::size_t n, bool user) {
  if (user) return n <= kMaxUserFlag;
  const View f{p, n, 0};
  if (p[0] == '#' || p[0] == '!') return mail_hours_ok(f);
  std::size_t colon = 0;
  while (colon < n && p[colon] != ':') ++colon;
  const View name{p, colon, 0};
  if (name.n == 3) {
    switch (pack_readable(p, 3)) {
      case pack("IBN"):
      case pack("IFC"):
      case pack("ITN"):
      case pack("IVM"):
      case pack("IFT"):
      case pack("INA"): {
        if (n == 3) return true;
        if (n - 5 < 32 && plain_host(p + 4, n - 4)) return true;
        const InternetForm form = internet_form(f, name);
        return form.ok && !(form.has_port && form.port == default_port(name));
      }
      default:
        break;
    }
  }
  if (known_flag(name)) return true;
  return n == 3 && p[0] == 'T' && online_hours_ok(f);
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

int Linter::finish() {
  if (finished_) return addresses_.failed() ? -1 : 0;
  if (!mark_) {
    end_pending_crs();
    if (length_ > 0) end_buffered(LineEnd::kNone);
  }
  finished_ = true;
  report_repeated();
  if (!any_bytes_) {
    emit(1, 1, NODELIST_ERROR, kHeader, "the file is empty");
    return 0;
  }
  // An end-of-file mark first: a file with nothing in it, whatever follows.
  if (mark_ && mark_line_ == 1)
    emit(1, 1, NODELIST_ERROR, kHeader, "nothing comes before the end-of-file mark 0x1A");
  // Diffs travel without one; the list they rebuild gets its own.
  if (!mark_) {
    // Where the mark should be: past the last line, which is the last there is.
    if (mode_ != Mode::kDiff)
      emit(line_, last_length_ + 1, NODELIST_WARNING, kEofMark, "no end-of-file mark 0x1A at the end");
  } else if (after_mark_ > 0) {
    emit(mark_line_, mark_column_ + 1, NODELIST_ERROR, kEofMark,
         "%llu bytes after the end-of-file mark 0x1A", static_cast<unsigned long long>(after_mark_ + extra_marks_));
  } else if (extra_marks_ > 0) {
    emit(mark_line_, mark_column_ + 1, NODELIST_ERROR, kEofMark, "%llu more 0x1A after the end-of-file mark",
         static_cast<unsigned long long>(extra_marks_));
  }
  if (mode_ == Mode::kDiff) {
    if (diff_adds_ > 0)
      emit(diff_add_line_, 1, NODELIST_ERROR, kDiffCount, "the A command's lines stop %llu short",
           static_cast<unsigned long long>(diff_adds_));
    return addresses_.failed() ? -1 : 0;
  }
  if (has_header_) {
    const nodelist_check_result r = crc_result();
    if (!r.has_header_crc) {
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
  return addresses_.failed() ? -1 : 0;
}

// ---- Mending ----------------------------------------------------------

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
  while (i < body_end) {
    const unsigned char* start = data + i;
    const std::size_t rest = body_end - i;
    const unsigned char* cr = find(start, rest, '\r');
    const std::size_t limit = cr == nullptr ? rest : static_cast<std::size_t>(cr - start);
    const unsigned char* lf = find(start, limit, '\n');
    const std::size_t e = i + (lf == nullptr ? limit : static_cast<std::size_t>(lf - start));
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
}  // namespace tamrel::nodelist

struct nodelist_linter {
  tamrel::nodelist::Linter linter;
};

void tamrel::nodelist::lint_walk_plainly(nodelist_linter* linter) { linter->linter.walk_plainly(); }

extern "C" {

size_t nodelist_lint_rule_count(void) { return tamrel::nodelist::kRuleCount; }

const nodelist_lint_rule* nodelist_lint_rule_at(size_t index) {
  return index < tamrel::nodelist::kRuleCount ? &tamrel::nodelist::kRules[index] : nullptr;
}

nodelist_linter* nodelist_lint_new(nodelist_diagnostic_fn report, void* context) {
  if (report == nullptr) return nullptr;
  void* memory = std::malloc(sizeof(nodelist_linter));
  if (memory == nullptr) return nullptr;
  return new (memory) nodelist_linter{tamrel::nodelist::Linter(report, context)};
}

int nodelist_lint_feed(nodelist_linter* linter, const void* data, size_t size) {
  if (linter == nullptr || (data == nullptr && size > 0)) return -1;
  linter->linter.feed(static_cast<const unsigned char*>(data), size);
  return 0;
}

int nodelist_lint_finish(nodelist_linter* linter) {
  if (linter == nullptr) return -1;
  return linter->linter.finish();
}

void nodelist_lint_free(nodelist_linter* linter) {
  if (linter == nullptr) return;
  linter->~nodelist_linter();
  std::free(linter);
}

int nodelist_lint_memory(const void* data, size_t size, nodelist_diagnostic_fn report, void* context) {
  if ((data == nullptr && size > 0) || report == nullptr) return -1;
  nodelist_linter* linter = nodelist_lint_new(report, context);
  if (linter == nullptr) return -1;
  nodelist_lint_feed(linter, data, size);
  const int result = nodelist_lint_finish(linter);
  nodelist_lint_free(linter);
  return result;
}

int nodelist_fix_memory(const void* data, size_t size, nodelist_write_fn write, void* context,
                        nodelist_fix_counts* counts) {
  using namespace tamrel::nodelist;
  if ((data == nullptr && size > 0) || write == nullptr || counts == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (second_line_is_command(bytes, size)) {
    *counts = nodelist_fix_counts{};
    counts->nodediff = 1;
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
  Output out(write, context);
  if (r.has_header_crc && (r.field_length != 5 || r.header_crc != r.body_crc)) {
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

#include "nodelist/entry_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodelist/apply.h"
#include "nodelist/entry_reader_walk.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TAMREL_SIMDE)
#define TAMREL_READER_AVX2 1
#else
#define TAMREL_READER_AVX2 0
#endif

namespace tamrel::nodelist {
namespace {

constexpr std::size_t kKeep = NODELIST_LINE_KEEP;
// A first line may carry a byte-order mark before the bytes readers take.
constexpr std::size_t kMark = 3;
constexpr long kMaxNumber = 32767;
constexpr unsigned char kEndOfFile = 0x1A;
// CR LF as two bytes read as one number.
constexpr std::uint16_t kCrLf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;

enum class Mode { kStart, kList, kSegment, kDiff };

// Where a line's first seven commas are (from the line's first byte), and
// how many it has in all.
struct Commas {
  std::size_t at[14];  // the first seven; the walk writes up to seven past those it has
  std::size_t count;
};

void find_commas(const unsigned char* p, std::size_t n, Commas* c) {
  c->count = 0;
  const unsigned char* const end = p + n;
  for (const unsigned char* q = p; q < end; ++q) {
    q = static_cast<const unsigned char*>(std::memchr(q, ',', static_cast<std::size_t>(end - q)));
    if (q == nullptr) break;
    if (c->count < 7) c->at[c->count] = static_cast<std::size_t>(q - p);
    ++c->count;
  }
}

// The bits set in x, inline: the x86-64 baseline has no instruction for it,
// and a library call per block would cost more than the block.
unsigned bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A decimal number of at most nine digits, nothing else; -1 otherwise.
long decimal(const unsigned char* p, std::size_t n) {
  if (n == 0 || n > 9) return -1;
  std::uint64_t value = 0;  // wraps harmlessly on bytes that are not digits
  unsigned bad = 0;         // any byte not a digit, tested once at the end
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned digit = static_cast<unsigned>(p[i]) - '0';
    bad |= digit > 9 ? 1u : 0u;
    value = value * 10 + digit;
  }
  return bad != 0 ? -1 : static_cast<long>(value);
}

// Up to four bytes as one number, to compare a keyword in one step.
constexpr std::uint32_t word(const unsigned char* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}
constexpr std::uint32_t word(const char* s) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; s[i] != 0; ++i) v |= std::uint32_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return v;
}

// Four bytes of text as a memcpy of them reads them.
std::uint32_t load_word(const char* s) {
  std::uint32_t v;
  std::memcpy(&v, s, 4);
  return v;
}

// Case as written: "zone" is an unknown keyword, as readers take it.
inline int keyword_of(const unsigned char* p, std::size_t n) {
  switch (n) {
    case 0: return NODELIST_KEYWORD_NODE;
    case 3:
      switch (word(p, 3)) {
        case word("Hub"): return NODELIST_KEYWORD_HUB;
        case word("Pvt"): return NODELIST_KEYWORD_PVT;
        default: break;
      }
      break;
    case 4:
      switch (word(p, 4)) {
        case word("Zone"): return NODELIST_KEYWORD_ZONE;
        case word("Host"): return NODELIST_KEYWORD_HOST;
        case word("Hold"): return NODELIST_KEYWORD_HOLD;
        case word("Down"): return NODELIST_KEYWORD_DOWN;
        case word("Boss"): return NODELIST_KEYWORD_BOSS;
        default: break;
      }
      break;
    case 5:
      if (std::memcmp(p, "Point", 5) == 0) return NODELIST_KEYWORD_POINT;
      break;
    case 6:
      if (std::memcmp(p, "Region", 6) == 0) return NODELIST_KEYWORD_REGION;
      break;
    default:
      break;
  }
  return NODELIST_KEYWORD_OTHER;
}

// The offset of the first CR, LF or end-of-file mark in the n bytes at p,
// or n: where a line that is read byte by byte stops.
std::size_t line_stop(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndOfFile));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto hit = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, mark))));
    if (hit != 0) return i + static_cast<unsigned>(std::countr_zero(hit));
  }
#endif
  for (; i < n; ++i)
    if (p[i] == '\r' || p[i] == '\n' || p[i] == kEndOfFile) return i;
  return n;
}

// 64-byte blocks as two bit masks each (bit k for byte k): where a line may
// end (CR, LF, the end-of-file mark) and its commas.
void classify_plain(const unsigned char* p, std::size_t blocks, std::uint64_t* ends, std::uint64_t* commas) {
  for (std::size_t k = 0; k < blocks; ++k, p += 64) {
    std::uint64_t e = 0, c = 0;
#if defined(__SSE2__)
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
      const __m128i end = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEndOfFile))));
      e |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(end))} << (16 * q);
      c |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))))} << (16 * q);
    }
#else
    for (unsigned b = 0; b < 64; ++b) {
      const unsigned char x = p[b];
      e |= std::uint64_t{x == '\n' || x == '\r' || x == kEndOfFile} << b;
      c |= std::uint64_t{x == ','} << b;
    }
#endif
    ends[k] = e;
    commas[k] = c;
  }
}

#if TAMREL_READER_AVX2
// The same 32 bytes a step, where the CPU has AVX2.
__attribute__((target("avx2"))) void classify_avx2(const unsigned char* p, std::size_t blocks, std::uint64_t* ends,
                                                   std::uint64_t* commas) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(kEndOfFile));
  const __m256i comma = _mm256_set1_epi8(',');
  for (std::size_t k = 0; k < blocks; ++k, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i end_low = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(low, cr)),
                                            _mm256_cmpeq_epi8(low, mark));
    const __m256i end_high = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(high, lf), _mm256_cmpeq_epi8(high, cr)),
                                             _mm256_cmpeq_epi8(high, mark));
    ends[k] = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(end_high))} << 32 |
              static_cast<std::uint32_t>(_mm256_movemask_epi8(end_low));
    commas[k] = std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, comma)))} << 32 |
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, comma)));
  }
}
#endif

#if TAMREL_READER_AVX2
bool has_bit_ops() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
#endif

// The bits set in x: one instruction where the CPU has it.
template <bool kBitOps>
[[gnu::always_inline]] inline unsigned ones(std::uint64_t x) {
  if constexpr (kBitOps)
    return static_cast<unsigned>(__builtin_popcountll(x));
  else
    return bits(x);
}

#if TAMREL_READER_AVX2
// The line ends (CR, LF) and commas of the 128 bytes at p, as two words
// each; the bytes hold no end-of-file mark. A byte is one of the three
// when it equals the one of them that has its low four bits.
// With kOdd, also the bytes outside 0x21 to 0x7E (blanks, controls, high
// bytes, the line ends), for a linter that settles clean lines from them.
template <bool kOdd>
__attribute__((target("avx2"))) inline void masks128(const unsigned char* p, std::uint64_t* e0, std::uint64_t* e1,
                                                     std::uint64_t* c0, std::uint64_t* c1, std::uint64_t* odd) {
  const __m256i table = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, ',', '\r', -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, ',', '\r', -1, -1);
  const __m256i comma = _mm256_set1_epi8(',');
  // Adding 0x5F takes 0x21..0x7E to -128..-35 as signed bytes and every
  // other byte above: one add and one compare for the class.
  const __m256i shift = _mm256_set1_epi8(0x5F);
  const __m256i limit = _mm256_set1_epi8(-34);
  std::uint32_t s[4], c[4], o[4];
  for (int q = 0; q < 4; ++q) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * q));
    s[q] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v)));
    c[q] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, comma)));
    if constexpr (kOdd)
      o[q] = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(v, shift))));
  }
  *c0 = std::uint64_t{c[1]} << 32 | c[0];
  *c1 = std::uint64_t{c[3]} << 32 | c[2];
  *e0 = (std::uint64_t{s[1]} << 32 | s[0]) & ~*c0;
  *e1 = (std::uint64_t{s[3]} << 32 | s[2]) & ~*c1;
  if constexpr (kOdd) {
    odd[0] = std::uint64_t{o[1]} << 32 | o[0];
    odd[1] = std::uint64_t{o[3]} << 32 | o[2];
  }
}

// Fields 1 to 4 from the commas before and after each, two at a time.
__attribute__((target("avx2"))) inline void fields_1_to_4(nodelist_text* field, const char* text,
                                                          const std::size_t* commas) {
  static_assert(sizeof(nodelist_text) == 16 && sizeof(std::size_t) == 8);
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(commas));
  // Not loaded from commas + 1: the commas were just stored, in pieces a
  // load across them cannot be forwarded from, and it would wait for them
  // to reach the cache. The first three are already in before.
  const __m256i after =
      _mm256_blend_epi32(_mm256_permute4x64_epi64(before, _MM_SHUFFLE(0, 3, 2, 1)),
                         _mm256_set1_epi64x(static_cast<long long>(commas[4])), 0xC0);
  const __m256i starts =
      _mm256_add_epi64(before, _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(text) + 1)));
  const __m256i lengths = _mm256_sub_epi64(_mm256_sub_epi64(after, before), _mm256_set1_epi64x(1));
  const __m256i odd = _mm256_unpacklo_epi64(starts, lengths);   // fields 1 and 3
  const __m256i even = _mm256_unpackhi_epi64(starts, lengths);  // fields 2 and 4
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(field + 1), _mm256_permute2x128_si256(odd, even, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(field + 3), _mm256_permute2x128_si256(odd, even, 0x31));
}
#endif

// What passing over lines looks at in 64 bytes, as bit masks (bit k for
// byte k): the LFs, the CRs, and the bytes a line that may move the place
// can start with (all, where they are not told apart).
struct SkimMasks {
  std::uint64_t lf, cr, first;
};

inline SkimMasks skim_masks_plain(const unsigned char* p) {
  SkimMasks m{0, 0, ~std::uint64_t{0}};
#if defined(__SSE2__)
  for (int q = 0; q < 4; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
    const auto mask = [](__m128i x) { return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(x))}; };
    m.lf |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))) << (16 * q);
    m.cr |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))) << (16 * q);
  }
#else
  for (unsigned b = 0; b < 64; ++b) {
    const unsigned char x = p[b];
    m.lf |= std::uint64_t{x == '\n'} << b;
    m.cr |= std::uint64_t{x == '\r'} << b;
  }
#endif
  return m;
}

#if TAMREL_READER_AVX2
__attribute__((target("avx2"))) inline SkimMasks skim_masks_avx2(const unsigned char* p) {
  // B, H, R and Z, with 0x10 set, are R, X, R and Z: a byte is taken when,
  // 0x10 set, it equals the entry of its low four bits. J, X and R come
  // along, which the caller tells apart; a byte from 0x80 up, or with
  // another low half, finds 0, which no byte with 0x10 set equals.
  const __m256i table = _mm256_setr_epi8(0, 0, 'R', 0, 0, 0, 0, 0, 'X', 0, 'Z', 0, 0, 0, 0, 0,  //
                                         0, 0, 'R', 0, 0, 0, 0, 0, 'X', 0, 'Z', 0, 0, 0, 0, 0);
  std::uint32_t lf[2], cr[2], first[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
    lf[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
    cr[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))));
    first[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), _mm256_or_si256(v, _mm256_set1_epi8(0x10)))));
  }
  return {std::uint64_t{lf[1]} << 32 | lf[0], std::uint64_t{cr[1]} << 32 | cr[0],
          std::uint64_t{first[1]} << 32 | first[0]};
}
#endif

using ClassifyFn = void (*)(const unsigned char* p, std::size_t blocks, std::uint64_t* ends, std::uint64_t* commas);

ClassifyFn choose_classify() {
#if TAMREL_READER_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return classify_avx2;
#endif
  return classify_plain;
}

}  // namespace
}  // namespace tamrel::nodelist

using namespace tamrel::nodelist;

struct nodelist_reader {
  nodelist_reader(nodelist_line_fn take, void* context) : take_(take), context_(context) {}

  int feed(const unsigned char* data, std::size_t size);
  int finish();
  int mark(std::uint64_t* line, std::uint64_t* unread) const {
    if (line != nullptr) *line = marked_ ? mark_line_ : 0;
    if (unread != nullptr) *unread = more_ ? after_mark_ : 0;
    return marked_ ? 1 : 0;
  }
  void walk_plainly() {
#if TAMREL_READER_AVX2
    bit_ops_ = false;
#endif
  }
  const ReaderMarks* want_marks() {
    marks_wanted_ = true;
    return &marks_;
  }
  void want_nets(nodelist_net_fn want, void* context) {
    want_net_ = want;
    want_context_ = context;
    if (want == nullptr) skipping_ = false;
  }

 private:
  // The masks of the piece being read, made 64 blocks at a time as the walk
  // reaches them (it only goes forward); bytes past the piece's end are
  // taken as letters. Returns the index of the block at offset at.
  std::size_t block(std::size_t at) {
    if (at - from_ >= to_ - from_) fill(at);
    return (at - from_) >> 6;
  }
  [[gnu::noinline]] void fill(std::size_t at);
  void split(const unsigned char* data, std::size_t size);
  std::size_t walk_lines(const unsigned char* data, std::size_t i, std::size_t size) {
#if TAMREL_READER_AVX2
    if (bit_ops_) return walk_bits(data, i, size);
#endif
    return walk_plain(data, i, size);
  }
  template <bool kBitOps, bool kMarks, bool kSkim>
  std::size_t walk(const unsigned char* data, std::size_t i, std::size_t size);
  std::size_t walk_plain(const unsigned char* data, std::size_t i, std::size_t size);
  template <bool kBitOps>
  [[gnu::always_inline]] inline std::size_t skim(const unsigned char* data, std::size_t i, std::size_t size);
  bool moves_place(const unsigned char* p) {
    std::uint32_t first;
    std::memcpy(&first, p, 4);
    // Compared as bytes in memory, whatever the CPU's byte order.
    return first == load_word("Zone") || first == load_word("Regi") || first == load_word("Host") ||
           first == load_word("Boss");
  }
  // Whether the lines below the one being read, in net of zone, are
  // passed over.
  void wanted(long zone, long net) {
    skipping_ = want_net_ != nullptr && mode_ != Mode::kDiff && want_net_(want_context_, zone, net) == 0;
  }
#if TAMREL_READER_AVX2
  std::size_t walk_bits(const unsigned char* data, std::size_t i, std::size_t size);
#endif
  void append(const unsigned char* data, std::size_t size);
  void end_carried(int end);
  void end_pending_crs(std::uint64_t after);
  void line(const unsigned char* p, std::size_t kept, std::uint64_t length, int end, const Commas* given);
  template <bool kBitOps>
  [[gnu::always_inline]] inline void plain_entry(const unsigned char* p, std::size_t n, int end, const Commas& c);
  void plain_comment(const unsigned char* p, std::size_t n, int end);
  // What every line read straight from the walk has alike: not the first
  // two, within the readers' length, no blanks at its end, no command.
  [[gnu::always_inline]] void plain_line(int kind, const unsigned char* p, std::size_t n, int end) {
    out_.kind = kind;
    out_.why = NODELIST_WHY_NONE;
    out_.line_number = ++line_;
    out_.offset = line_start_;
    out_.text = {reinterpret_cast<const char*>(p), n};
    out_.length = n;
    out_.end = end;
    out_.byte_order_mark = 0;
    out_.command = 0;
    out_.count = 0;
  }
  [[gnu::noinline]] bool is_command(const unsigned char* p, std::size_t n);
  [[gnu::always_inline]] inline void fields(const unsigned char* p, std::size_t n, const Commas& c);
  [[gnu::always_inline]] inline void entry(const unsigned char* p, std::size_t n, const Commas& c, bool in_diff);
  [[gnu::noinline]] void boss();
  [[gnu::always_inline]] inline void place(int keyword, long value);
  void open_branch(int keyword, long number);
  void address(int place, long zone, long region, long net, long node, long point) {
    out_.place = place;
    out_.zone = zone;
    out_.region = region;
    out_.net = net;
    out_.node = node;
    out_.point = point;
  }
  void other(int why) {
    out_.kind = NODELIST_LINE_OTHER;
    out_.why = why;
  }
  void emit() {
    if (const int r = take_(context_, &out_); r != 0) stopped_ = r;
  }
  // What follows the mark: a transfer's padding (more marks, NULs), a line
  // end or blanks an editor left are no loss; anything else is a part of
  // the file that no reader reads.
  void count_unread(const unsigned char* p, std::size_t n) {
    after_mark_ += n;
    for (std::size_t k = 0; k < n && !more_; ++k) {
      const unsigned char c = p[k];
      more_ = c != kEndOfFile && c != '\r' && c != '\n' && c != ' ' && c != '\t' && c != 0;
    }
  }

  nodelist_line_fn take_;
  void* context_;
  int stopped_ = 0;  // the callback's value that stopped the reading
  bool finished_ = false;
  bool marked_ = false;  // the end-of-file mark was met: nothing more is read
  std::uint64_t mark_line_ = 0;  // the line the mark cuts, or the one it begins
  std::uint64_t after_mark_ = 0;  // bytes fed after the mark
  bool more_ = false;             // and more than padding among them

  ClassifyFn classify_ = choose_classify();
#if TAMREL_READER_AVX2
  bool bit_ops_ = has_bit_ops();
#endif
  const unsigned char* data_ = nullptr;  // the piece being read
  std::size_t size_ = 0;
  std::size_t from_ = 0, to_ = 0;  // the offsets its masks cover
  std::uint64_t ends_[64];
  std::uint64_t commas_[64];

  std::uint64_t fed_ = 0;         // bytes before the piece being read
  std::uint64_t line_start_ = 0;  // where the line being read starts in all that was fed
  std::uint64_t line_ = 0;        // the number of the last line handed over
  // The line gathered across pieces: its first bytes, its length.
  unsigned char carry_[kKeep + kMark];
  std::uint64_t carry_length_ = 0;
  std::uint64_t pending_crs_ = 0;  // CRs ending what was fed, their line end undecided

  Mode mode_ = Mode::kStart;
  bool plain_ = false;  // past the second line, and not a nodediff: entries are plain
  bool has_header_ = false;
  std::uint64_t diff_adds_ = 0;  // lines still to come under the last A

  // Where entries stand: -1 for what no line above has said.
  long zone_ = -1;
  long region_ = -1;
  long net_ = -1;
  // Where a node below stands: NODELIST_PLACE_NO_NET before any Zone,
  // Region or Host line; NODELIST_PLACE_UNDER_NO_NUMBER when its zone or
  // net has a number that is none (it stands nowhere, rather than at an
  // address made of the rest); else NODELIST_PLACED. One test a node.
  int net_place_ = NODELIST_PLACE_NO_NET;
  bool zone_lost_ = false;  // the Zone line above has a number that is none
  bool in_points_ = false;
  long boss_[3] = {0, 0, 0};

  nodelist_line out_{};
  nodelist_net_fn want_net_ = nullptr;
  void* want_context_ = nullptr;
  bool skipping_ = false;  // the lines below stand in a net nobody wants
  bool marks_wanted_ = false;
  ReaderMarks marks_{};
  // Where the commas of a line read byte by byte are: kept here, not on
  // the stack, so that reading a line needs no stack guard.
  Commas found_;
};

void nodelist_reader::fill(std::size_t at) {
  const std::size_t rest = size_ - at;
  const std::size_t whole = std::min<std::size_t>(rest / 64, 64);
  classify_(data_ + at, whole, ends_, commas_);
  std::size_t blocks = whole;
  if (whole < 64 && rest % 64 != 0) {
    unsigned char tail[64];
    std::memset(tail, 'a', sizeof tail);
    std::memcpy(tail, data_ + at + 64 * whole, rest % 64);
    classify_(tail, 1, ends_ + whole, commas_ + whole);
    ++blocks;
  }
  from_ = at;
  to_ = at + 64 * blocks;
}

int nodelist_reader::feed(const unsigned char* data, std::size_t size) {
  if (stopped_ != 0) return stopped_;
  if (finished_ || size == 0) return 0;
  if (marked_) {
    count_unread(data, size);
    return 0;
  }
  data_ = data;
  size_ = size;
  from_ = to_ = 0;
  split(data, size);
  fed_ += size;
  return stopped_;
}

// Cuts the bytes into lines at CR LF, LF, a CR not followed by LF, and CRs
// followed by LF (one line end, as the mending takes it). Lines that lie
// whole in the bytes are read where they are; others are gathered.
void nodelist_reader::split(const unsigned char* data, std::size_t size) {
  std::size_t i = 0;
  // The walk stops short of an end-of-file mark; what comes to it is read
  // here.
  const void* const mark = std::memchr(data, kEndOfFile, size);
  const std::size_t walkable = mark == nullptr ? size : static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - data);
  while (i < size && stopped_ == 0 && !marked_) {
    if (pending_crs_ == 0 && carry_length_ == 0 && i < walkable) {
      i = walk_lines(data, i, walkable);
      if (i == size || stopped_ != 0) return;
    }
    if (pending_crs_ > 0) {
      if (data[i] == '\n') {
        end_carried(pending_crs_ == 1 ? NODELIST_END_CRLF : NODELIST_END_CRCRLF);
        pending_crs_ = 0;
        ++i;
        line_start_ = fed_ + i;
      } else if (data[i] == '\r') {
        ++pending_crs_;
        ++i;
      } else {
        end_pending_crs(fed_ + i);
      }
      continue;
    }
    const unsigned char* start = data + i;
    const std::size_t rest = size - i;
    const std::size_t e = line_stop(start, rest);
    if (e == rest) {
      append(start, rest);
      return;
    }
    if (start[e] == kEndOfFile) {
      // Readers stop at the mark: whatever line it cuts short ends there.
      append(start, e);
      const bool cut = carry_length_ > 0;
      if (cut) end_carried(NODELIST_END_NONE);
      mark_line_ = cut ? line_ : line_ + 1;
      marked_ = true;
      count_unread(start + e + 1, rest - e - 1);
      return;
    }
    const bool whole = carry_length_ == 0;
    if (start[e] == '\n') {
      if (whole) {
        line(start, std::min(e, kKeep + kMark), e, NODELIST_END_LF, nullptr);
      } else {
        append(start, e);
        end_carried(NODELIST_END_LF);
      }
      i += e + 1;
      line_start_ = fed_ + i;
    } else if (whole && e + 1 < rest && start[e + 1] == '\n') {
      line(start, std::min(e, kKeep + kMark), e, NODELIST_END_CRLF, nullptr);
      i += e + 2;
      line_start_ = fed_ + i;
    } else {
      append(start, e);
      pending_crs_ = 1;
      i += e + 1;
    }
  }
}

// Reads the lines from data + i on that end in the bytes by LF or CR LF,
// straight from the blocks' masks: a line is walked from one comma to the
// next until its end, and nothing of it is copied. Anything else (a CR
// alone, the mark, a line the bytes cut) is left to split(): returns where
// that line starts, or size.
template <bool kBitOps, bool kMarks, bool kSkim>
[[gnu::always_inline]] inline std::size_t nodelist_reader::walk(const unsigned char* data, std::size_t i,
                                                                 std::size_t size) {
  // Kept apart from the members, which their stores could otherwise alias.
  Commas c;
  std::size_t from = from_, to = to_;
  for (;;) {
    if (kSkim && skipping_) [[unlikely]] {
      i = skim<kBitOps>(data, i, size);
      from = from_;
      to = to_;
      if (i == size) return i;
    }
    const std::size_t start = i;
    c.count = 0;
    std::size_t at;
    // Most lines end within 128 bytes of their start: the masks of those
    // bytes are read as two words and the line is taken without a branch
    // on where its end and its commas fall.
    std::size_t base = i & ~std::size_t{63};
    std::uint64_t e0 = 0, e1 = 0, c0 = 0, c1 = 0;
    [[maybe_unused]] std::uint64_t odd[2];
    bool masked = false;
#if TAMREL_READER_AVX2
    if constexpr (kBitOps) {
      // Where the CPU has AVX2, the 128 bytes are classified where they
      // are, as the line comes.
      if (size - i >= 128) [[likely]] {
        masks128<kMarks>(data + i, &e0, &e1, &c0, &c1, odd);
        masked = true;
      }
    } else
#endif
    {
      if (base - from >= to - from || (base - from) + 192 > to - from) [[unlikely]] {
        if (base + 192 <= size) {
          fill(base);
          from = from_;
          to = to_;
        }
      }
      if ((base - from) + 192 <= to - from) [[likely]] {
        const std::size_t k = (base - from) >> 6;
        const unsigned shift = static_cast<unsigned>(i - base);
        // The bytes from start on: [0, 64) in the first word, [64, 128) in the second.
        const auto window = [&](const std::uint64_t* m, std::uint64_t* low, std::uint64_t* high) {
          const std::uint64_t a = m[k], b = m[k + 1], d = m[k + 2];
          // shift 0 must not shift by 64: the halves are shifted in two steps.
          *low = (a >> shift) | ((b << 1) << (63 - shift));
          *high = (b >> shift) | ((d << 1) << (63 - shift));
        };
        window(ends_, &e0, &e1);
        window(commas_, &c0, &c1);
        masked = true;
      }
    }
    if (masked) [[likely]] {
      if ((e0 | e1) != 0) [[likely]] {
        // Where the end is, and the commas before it, without a branch:
        // past is all ones when the end is not in the first word.
        const auto first = static_cast<unsigned>(std::countr_zero(e0));
        const std::uint64_t past = 0 - std::uint64_t{first >> 6};
        const std::size_t length = first + (static_cast<unsigned>(std::countr_zero(e1)) & static_cast<unsigned>(past));
        const std::uint64_t below0 = ~(~std::uint64_t{0} << (length & 63)) | past;
        const std::uint64_t below1 = ~(~std::uint64_t{0} << (length & 63)) & past;
        c0 &= below0;
        c1 &= below1;
        const unsigned n0 = ones<kBitOps>(c0);
        // The top bit set keeps the compiler from a branch for each comma
        // that is not there (a position past those there is never read).
        constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
        std::uint64_t m = c0;
        for (int j = 0; j < 7; ++j) {
          c.at[j] = static_cast<unsigned>(std::countr_zero(m | kTop));
          m &= m - 1;
        }
        // In lists of one kind the speed field ends in the first 64 bytes
        // of nearly every entry, or of nearly none: either way a branch
        // the CPU foresees.
        if (n0 < 7) {
          std::size_t* const put = c.at + n0;
          m = c1;
          for (int j = 0; j < 7; ++j) {
            put[j] = 64 + static_cast<unsigned>(std::countr_zero(m | kTop));
            m &= m - 1;
          }
        }
        c.count = n0 + ones<kBitOps>(c1);
        at = start + length;
        if constexpr (kMarks) {
          marks_.valid = true;
          marks_.plain = ((odd[0] & below0) | (odd[1] & below1)) == 0;
          marks_.commas[0] = c0;
          marks_.commas[1] = c1;
        }
        goto ended;
      }
    }
    // Block by block to the line's end: its commas before the end, the
    // first seven placed without a branch on how many a block holds.
    {
    std::uint64_t after = ~std::uint64_t{0} << (i - base);
    for (;;) {
      if (base - from >= to - from) [[unlikely]] {
        fill(base);
        from = from_;
        to = to_;
      }
      const std::size_t k = (base - from) >> 6;
      const std::uint64_t ends = ends_[k] & after;
      std::uint64_t commas = commas_[k] & after;
      if (ends != 0) commas &= (ends & (0 - ends)) - 1;
      if (c.count < 7) {
        std::size_t* const put = c.at + c.count;
        std::uint64_t m = commas;
        for (int j = 0; j < 7; ++j) {
          put[j] = base + static_cast<unsigned>(std::countr_zero(m | (std::uint64_t{1} << 63))) - start;
          m &= m - 1;
        }
      }
      c.count += ones<kBitOps>(commas);
      if (ends != 0) {
        at = base + static_cast<unsigned>(std::countr_zero(ends));
        break;
      }
      base += 64;
      if (base >= size) return start;
      after = ~std::uint64_t{0};
    }
    }
  ended:
    std::size_t next;
    int end;
    std::uint16_t pair = 0;  // CR LF in one compare
    if (at + 1 < size) std::memcpy(&pair, data + at, 2);
    if (pair == kCrLf) [[likely]] {
      next = at + 2;
      end = NODELIST_END_CRLF;
    } else if (data[at] == '\n') {
      next = at + 1;
      end = NODELIST_END_LF;
    } else {
      if constexpr (kMarks) marks_.valid = false;
      return start;
    }
    const std::size_t length = at - start;
    // The common line, an entry of a list past its first two lines, is
    // taken straight; line() decides the rest.
    if (plain_ && c.count >= 6 && length <= kKeep && data[start] != ';' && !is_blank(data[at - 1])) [[likely]]
      plain_entry<kBitOps>(data + start, length, end, c);
    else if (plain_ && data[start] == ';' && length <= kKeep && !is_blank(data[at - 1]))
      plain_comment(data + start, length, end);
    else
      line(data + start, std::min(length, kKeep + kMark), length, end, &c);
    if constexpr (kMarks) marks_.valid = false;
    line_start_ = fed_ + next;
    if (next == size || stopped_ != 0) return next;
    i = next;
  }
}

// Passes over the lines from data + i on that end in the bytes by LF or
// CR LF and cannot move the place of the lines below them, counting them
// by their LFs 64 bytes at a time. Returns where the first line it leaves
// to the walk starts, or size.
template <bool kBitOps>
inline std::size_t nodelist_reader::skim(const unsigned char* data, std::size_t i, std::size_t size) {
  std::uint64_t lines = 0;
  const std::size_t first = i;
  std::size_t base = i;
  std::uint64_t carry = 1;  // a line starts at base
  // The start of the line the bytes at base are in: sought only when the
  // walk must take over there, far less often than blocks go by.
  const auto last_start = [&] {
    if (carry != 0) return base;
    std::size_t at = base;
    while (at > first && data[at - 1] != '\n') --at;
    return at;
  };
  // A CR at a block's last byte is told from CR LF by the byte after it.
  while (size - base > 64) {
#if TAMREL_READER_AVX2
    const SkimMasks m = kBitOps ? skim_masks_avx2(data + base) : skim_masks_plain(data + base);
#else
    const SkimMasks m = skim_masks_plain(data + base);
#endif
    const std::uint64_t starts = (m.lf << 1) | carry;
    const std::uint64_t lf_after = std::uint64_t{data[base + 64] == '\n'} << 63;
    // CRs alone and CRs before CRs: split() alone knows where their lines end.
    const std::uint64_t stray = m.cr & ~((m.lf >> 1) | lf_after);
    // Most blocks hold neither such a CR nor a line that may move the
    // place: one test lets them by.
    if (((starts & m.first) | stray) != 0) [[unlikely]] {
      unsigned stop = 64;  // where the first line left to the walk starts
      for (std::uint64_t c = starts & m.first; c != 0; c &= c - 1) {
        const auto k = static_cast<unsigned>(std::countr_zero(c));
        // B, H, R and Z as bits 0, 6, 16 and 24 from B.
        const unsigned from_b = static_cast<unsigned>(data[base + k]) - 'B';
        if (from_b > 24 || ((1u << from_b) & 0x1010041u) == 0) continue;
        if (size - base - k < 4 || moves_place(data + base + k)) {
          stop = k;
          break;
        }
      }
      if (stray != 0) {
        const auto q = static_cast<unsigned>(std::countr_zero(stray));
        if (q < stop) {
          const std::uint64_t before = starts & (~std::uint64_t{0} >> (63 - q));
          if (before == 0) {
            i = last_start();
            goto done;
          }
          stop = 63 - static_cast<unsigned>(std::countl_zero(before));
        }
      }
      if (stop < 64) {
        lines += ones<kBitOps>(m.lf & ((std::uint64_t{1} << stop) - 1));
        i = base + stop;
        goto done;
      }
    }
    lines += ones<kBitOps>(m.lf);
    carry = m.lf >> 63;
    base += 64;
  }
  // The last bytes line by line, from the start of the line they begin in.
  i = last_start();
  while (size - i >= 4) {
    if (moves_place(data + i)) break;
    std::size_t at = i & ~std::size_t{63};
    std::uint64_t after = ~std::uint64_t{0} << (i - at);
    for (;;) {
      const std::uint64_t ends = ends_[block(at)] & after;
      if (ends != 0) {
        at += static_cast<unsigned>(std::countr_zero(ends));
        break;
      }
      at += 64;
      if (at >= size) break;
      after = ~std::uint64_t{0};
    }
    std::size_t next;
    if (at >= size)
      break;  // across pieces, or cut by the mark
    else if (data[at] == '\n')
      next = at + 1;
    else if (at + 1 < size && data[at + 1] == '\n')
      next = at + 2;
    else
      break;
    ++lines;
    i = next;
  }
done:
  line_ += lines;
  if (lines != 0) line_start_ = fed_ + i;
  // The walk reads the masks from where a line starts on: masks made
  // past the line left to it are made again.
  if ((i & ~std::size_t{63}) < from_) from_ = to_ = 0;
  return i;
}

std::size_t nodelist_reader::walk_plain(const unsigned char* data, std::size_t i, std::size_t size) {
  // A reader that nobody asked to pass over nets pays nothing for it.
  return want_net_ != nullptr ? walk<false, false, true>(data, i, size) : walk<false, false, false>(data, i, size);
}

#if TAMREL_READER_AVX2
// The same where the CPU counts bits and clears the lowest in one
// instruction each: the walk is mostly those.
__attribute__((target("avx2,popcnt,bmi,bmi2"))) std::size_t nodelist_reader::walk_bits(const unsigned char* data,
                                                                                   std::size_t i, std::size_t size) {
  if (marks_wanted_)
    return want_net_ != nullptr ? walk<true, true, true>(data, i, size) : walk<true, true, false>(data, i, size);
  return want_net_ != nullptr ? walk<true, false, true>(data, i, size) : walk<true, false, false>(data, i, size);
}
#endif

void nodelist_reader::append(const unsigned char* data, std::size_t size) {
  if (carry_length_ < sizeof carry_) {
    const std::size_t room = sizeof carry_ - static_cast<std::size_t>(carry_length_);
    std::memcpy(carry_ + carry_length_, data, std::min(size, room));
  }
  carry_length_ += size;
}

void nodelist_reader::end_carried(int end) {
  const std::uint64_t length = carry_length_;
  carry_length_ = 0;
  line(carry_, static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof carry_)), length, end, nullptr);
}

// CRs followed by something other than LF: each ends a line by itself.
// after is where the last of them ends.
void nodelist_reader::end_pending_crs(std::uint64_t after) {
  for (std::uint64_t cr = after - pending_crs_; cr < after && stopped_ == 0; ++cr) {
    end_carried(NODELIST_END_CR);
    line_start_ = cr + 1;
  }
  pending_crs_ = 0;
}

// An entry of n bytes (at most kKeep, no blank at its end, at least seven
// fields) on a line past the second of a list or segment: what line()
// comes to for it.
template <bool kBitOps>
inline void nodelist_reader::plain_entry(const unsigned char* p, std::size_t n, int end, const Commas& c) {
  nodelist_line& out = out_;
  plain_line(NODELIST_LINE_ENTRY, p, n, end);
  out.letter = 0;
  // fields() and entry() for seven fields or more, unrolled.
  const char* const text = reinterpret_cast<const char*>(p);
  out.field[0] = {text, c.at[0]};
#if TAMREL_READER_AVX2
  if constexpr (kBitOps) {
    fields_1_to_4(out.field, text, c.at);
    for (std::size_t k = 5; k < 7; ++k) out.field[k] = {text + c.at[k - 1] + 1, c.at[k] - c.at[k - 1] - 1};
  } else
#endif
  {
    for (std::size_t k = 1; k < 7; ++k) out.field[k] = {text + c.at[k - 1] + 1, c.at[k] - c.at[k - 1] - 1};
  }
  out.field[6].length = (c.count == 6 ? n : c.at[6]) - c.at[5] - 1;
  out.flags = c.count == 6 ? nodelist_text{text + n, 0} : nodelist_text{text + c.at[6] + 1, n - c.at[6] - 1};
  out.field_count = c.count + 1;
  const int keyword = keyword_of(p, c.at[0]);
  out.keyword = keyword;
  if (keyword == NODELIST_KEYWORD_BOSS) [[unlikely]] {
    boss();
    return;
  }
  const long value = decimal(p + c.at[0] + 1, c.at[1] - c.at[0] - 1);
  out.value = value >= 1 && value <= kMaxNumber ? value : 0;
  place(keyword, out.value);
  emit();
}

// Whether a line is a nodediff's command.
bool nodelist_reader::is_command(const unsigned char* p, std::size_t n) {
  char letter;
  std::uint32_t count;
  if (parse_command(p, n, &letter, &count) != nullptr) return false;
  out_.command = letter;
  out_.count = count;
  return true;
}

// One line whole: its first kept bytes at p (all of it, or more than
// readers take), its length and its end; given, where its commas are when
// the walk found them.
void nodelist_reader::line(const unsigned char* p, std::size_t kept, std::uint64_t length, int end,
                           const Commas* given) {
  ++line_;
  // What the line after this one may be is settled by the time it comes.
  plain_ = line_ >= 2 && mode_ != Mode::kDiff;
  nodelist_line& out = out_;
  out.kind = 0;
  out.why = NODELIST_WHY_NONE;
  out.line_number = line_;
  out.offset = line_start_;
  out.end = end;
  out.byte_order_mark = 0;
  out.letter = 0;
  if (line_ == 1 && kept >= kMark && std::memcmp(p, "\xEF\xBB\xBF", kMark) == 0) {
    out.byte_order_mark = 1;
    out.offset += kMark;
    p += kMark;
    kept -= kMark;
    length -= kMark;
    given = nullptr;
  }
  out.length = length;
  out.keyword = NODELIST_KEYWORD_NODE;
  out.field_count = 0;
  out.value = 0;
  address(NODELIST_PLACED, -1, -1, -1, -1, -1);
  out.command = 0;
  out.count = 0;
  const auto none = [&](std::size_t n) {
    const nodelist_text empty{reinterpret_cast<const char*>(p) + n, 0};
    for (nodelist_text& f : out.field) f = empty;
    out.flags = empty;
  };

  if (length > kKeep) {
    // Too long to be an entry; what readers take of it is kept.
    out.text = {reinterpret_cast<const char*>(p), kKeep};
    none(kKeep);
    other(NODELIST_WHY_TOO_LONG);
    if (diff_adds_ > 0) --diff_adds_;
    if (line_ == 1) has_header_ = p[0] == ';';
    emit();
    return;
  }
  std::size_t n = static_cast<std::size_t>(length);
  while (n > 0 && is_blank(p[n - 1])) --n;
  out.text = {reinterpret_cast<const char*>(p), n};
  if (n == 0) {
    none(0);
    other(NODELIST_WHY_EMPTY);
    if (diff_adds_ > 0) --diff_adds_;
    emit();
    return;
  }
  const bool comment = p[0] == ';';
  if (comment) {
    none(n);
    out.kind = NODELIST_LINE_COMMENT;
    if (n >= 2 && is_letter(p[1])) out.letter = static_cast<char>(p[1]);
  }
  if (given == nullptr && !comment) {
    find_commas(p, n, &found_);
    given = &found_;
  }

  if (line_ == 1) {
    if (comment) {
      has_header_ = true;
      out.kind = NODELIST_LINE_HEADER;
      emit();
      return;
    }
    mode_ = Mode::kSegment;
    if (given->count == 0) {
      fields(p, n, *given);
      other(NODELIST_WHY_FIELDS);
      emit();
      return;
    }
  } else if (line_ == 2 && has_header_) {
    mode_ = is_command(p, n) ? Mode::kDiff : Mode::kList;
    plain_ = mode_ != Mode::kDiff;
    out.command = 0;
    out.count = 0;
  }

  if (mode_ == Mode::kDiff) {
    if (diff_adds_ > 0) {
      --diff_adds_;
      if (comment)
        emit();
      else
        entry(p, n, *given, true);
      return;
    }
    none(n);
    out.kind = 0;
    out.letter = 0;
    if (is_command(p, n)) {
      out.kind = NODELIST_LINE_COMMAND;
      if (out.command == 'A') diff_adds_ = out.count;
    } else {
      other(NODELIST_WHY_NO_COMMAND);
    }
    emit();
    return;
  }
  if (comment)
    emit();
  else
    entry(p, n, *given, false);
}

// What line() makes of a comment past the second line of a list or
// segment without blanks at its end (half the lines of a published list),
// without its questions about the other kinds.
void nodelist_reader::plain_comment(const unsigned char* p, std::size_t n, int end) {
  nodelist_line& out = out_;
  plain_line(NODELIST_LINE_COMMENT, p, n, end);
  out.letter = n >= 2 && is_letter(p[1]) ? static_cast<char>(p[1]) : 0;
  out.keyword = NODELIST_KEYWORD_NODE;
  const nodelist_text empty{reinterpret_cast<const char*>(p) + n, 0};
  for (nodelist_text& f : out.field) f = empty;
  out.flags = empty;
  out.field_count = 0;
  out.value = 0;
  address(NODELIST_PLACED, -1, -1, -1, -1, -1);
  emit();
}

inline void nodelist_reader::fields(const unsigned char* p, std::size_t n, const Commas& c) {
  const char* const text = reinterpret_cast<const char*>(p);
  const std::size_t count = c.count < 7 ? c.count + 1 : 7;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t start = k == 0 ? 0 : c.at[k - 1] + 1;
    const std::size_t end = k < c.count ? c.at[k] : n;
    out_.field[k] = {text + start, end - start};
  }
  for (std::size_t k = count; k < 7; ++k) out_.field[k] = {text + n, 0};
  out_.flags = c.count >= 7 ? nodelist_text{text + c.at[6] + 1, n - c.at[6] - 1} : nodelist_text{text + n, 0};
  out_.field_count = c.count + 1;
  out_.keyword = keyword_of(p, c.count == 0 ? n : c.at[0]);
}

inline void nodelist_reader::entry(const unsigned char* p, std::size_t n, const Commas& c, bool in_diff) {
  fields(p, n, c);
  if (out_.keyword == NODELIST_KEYWORD_BOSS) {
    boss();
    return;
  }
  if (c.count < 6) {
    other(NODELIST_WHY_FIELDS);
    emit();
    return;
  }
  out_.kind = NODELIST_LINE_ENTRY;
  const nodelist_text number = out_.field[NODELIST_FIELD_NUMBER];
  const long value = decimal(reinterpret_cast<const unsigned char*>(number.data), number.length);
  out_.value = value >= 1 && value <= kMaxNumber ? value : 0;
  if (in_diff)
    address(NODELIST_PLACE_IN_DIFF, -1, -1, -1, -1, -1);
  else
    place(out_.keyword, out_.value);
  emit();
}

// Boss,zone:net/node: the points below are the node's, until a Zone,
// Region or Host line or another Boss line.
void nodelist_reader::boss() {
  if (out_.field_count < 2) {
    other(NODELIST_WHY_BOSS);
    emit();
    return;
  }
  const auto* a = reinterpret_cast<const unsigned char*>(out_.field[NODELIST_FIELD_NUMBER].data);
  const std::size_t an = out_.field[NODELIST_FIELD_NUMBER].length;
  long parts[3] = {-1, -1, -1};
  std::size_t k = 0, i = 0;
  const char seps[] = {':', '/'};
  for (; k < 3; ++k) {
    std::size_t e = i;
    while (e < an && is_digit(a[e])) ++e;
    parts[k] = decimal(a + i, e - i);
    if (parts[k] < 0 || parts[k] > kMaxNumber) break;
    if (k < 2) {
      if (e >= an || a[e] != seps[k]) break;
      i = e + 1;
    } else if (e != an) {
      parts[k] = -1;
    }
  }
  if (k < 3 || parts[2] < 0 || parts[0] < 1) {
    // Not the address of the line before, which plain_entry() leaves.
    address(NODELIST_PLACED, -1, -1, -1, -1, -1);
    in_points_ = false;
    // The lines below stand in the net above again: read them, whatever
    // that net was.
    skipping_ = false;
    other(NODELIST_WHY_BOSS);
    emit();
    return;
  }
  in_points_ = true;
  std::copy(parts, parts + 3, boss_);
  if (want_net_ != nullptr) wanted(parts[0], parts[1]);
  out_.kind = NODELIST_LINE_BOSS;
  address(NODELIST_PLACED, parts[0], -1, parts[1], parts[2], 0);
  emit();
}

// A Zone, Region or Host line: where the lines below it stand. Out of the
// walk's way, as one line in a dozen is one.
void nodelist_reader::open_branch(int keyword, long number) {
  switch (keyword) {
    case NODELIST_KEYWORD_ZONE:
      in_points_ = false;
      zone_ = net_ = number;
      region_ = 0;
      zone_lost_ = number < 0;
      net_place_ = zone_lost_ ? NODELIST_PLACE_UNDER_NO_NUMBER : NODELIST_PLACED;
      address(NODELIST_PLACED, zone_, 0, net_, 0, 0);
      if (want_net_ != nullptr) [[unlikely]] wanted(zone_, net_);
      return;
    case NODELIST_KEYWORD_REGION:
    case NODELIST_KEYWORD_HOST:
      in_points_ = false;
      if (keyword == NODELIST_KEYWORD_REGION) region_ = number;
      net_ = number;
      net_place_ = zone_lost_ || number < 0 ? NODELIST_PLACE_UNDER_NO_NUMBER : NODELIST_PLACED;
      // In a zone of no number the line stands nowhere itself; a number
      // that is none is its own line's to tell (value 0).
      if (zone_lost_)
        address(NODELIST_PLACE_UNDER_NO_NUMBER, -1, -1, -1, -1, -1);
      else
        address(NODELIST_PLACED, zone_, region_, net_, 0, 0);
      if (want_net_ != nullptr) [[unlikely]] wanted(zone_, net_);
      return;
    default:
      return;
  }
}

// The address of an entry from the lines above it, and what it tells the
// entries below. value is 0 for a number that is none.
inline void nodelist_reader::place(int keyword, long value) {
  const long number = value == 0 ? -1 : value;
  switch (keyword) {
    case NODELIST_KEYWORD_ZONE:
    case NODELIST_KEYWORD_REGION:
    case NODELIST_KEYWORD_HOST:
      open_branch(keyword, number);
      return;
    default:
      break;
  }
  if (in_points_) {
    // A Boss line gives its whole address: its points stand there whatever
    // came above it.
    if (keyword == NODELIST_KEYWORD_HUB)
      address(NODELIST_PLACE_HUB_IN_POINTS, -1, -1, -1, -1, -1);
    else
      address(NODELIST_PLACED, boss_[0], -1, boss_[1], boss_[2], number);
  } else if (keyword == NODELIST_KEYWORD_POINT) {
    address(NODELIST_PLACE_POINT_ALONE, -1, -1, -1, -1, -1);
  } else if (net_place_ != NODELIST_PLACED) {
    address(net_place_, -1, -1, -1, -1, -1);
  } else {
    address(NODELIST_PLACED, zone_, region_, net_, number, 0);
  }
}

int nodelist_reader::finish() {
  if (stopped_ != 0) return stopped_;
  if (finished_) return 0;
  finished_ = true;
  if (!marked_) {
    end_pending_crs(fed_);
    if (carry_length_ > 0 && stopped_ == 0) end_carried(NODELIST_END_NONE);
  }
  return stopped_;
}

void tamrel::nodelist::reader_walk_plainly(nodelist_reader* reader) { reader->walk_plainly(); }

const ReaderMarks* tamrel::nodelist::reader_want_marks(nodelist_reader* reader) { return reader->want_marks(); }

extern "C" {

nodelist_reader* nodelist_reader_new(nodelist_line_fn take, void* context) {
  if (take == nullptr) return nullptr;
  void* memory = std::malloc(sizeof(nodelist_reader));
  return memory == nullptr ? nullptr : new (memory) nodelist_reader(take, context);
}

int nodelist_reader_feed(nodelist_reader* reader, const void* data, std::size_t size) {
  if (reader == nullptr || (data == nullptr && size != 0)) return -1;
  return reader->feed(static_cast<const unsigned char*>(data), size);
}

void nodelist_reader_want_nets(nodelist_reader* reader, nodelist_net_fn want, void* context) {
  if (reader != nullptr) reader->want_nets(want, context);
}

int nodelist_reader_finish(nodelist_reader* reader) { return reader == nullptr ? -1 : reader->finish(); }

int nodelist_reader_mark(const nodelist_reader* reader, std::uint64_t* line, std::uint64_t* unread) {
  return reader == nullptr ? -1 : reader->mark(line, unread);
}

void nodelist_reader_free(nodelist_reader* reader) {
  if (reader == nullptr) return;
  reader->~nodelist_reader();
  std::free(reader);
}

int nodelist_read_memory(const void* data, std::size_t size, nodelist_line_fn take, void* context) {
  if (take == nullptr || (data == nullptr && size != 0)) return -1;
  nodelist_reader reader(take, context);
  const int fed = reader.feed(static_cast<const unsigned char*>(data), size);
  return fed != 0 ? fed : reader.finish();
}

}  // extern "C"

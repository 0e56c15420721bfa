// The clean-line walk: most lines of a published list have nothing to
// report, and they are checked here straight from the masks of 64-byte
// blocks, every rule that could speak about them asked at once. A line it
// is unsure of goes, untouched, to line() and the rules' own files, which
// give the findings; the walk holds its own answers to theirs.
#include "nodelist/lint/linter.h"

#include <bit>
#include <cstring>

#include "nodelist/lint/known.h"

namespace tamrel::nodelist {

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

void lint_walk_plainly(nodelist_linter* linter) { linter->linter.walk_plainly(); }

namespace lint {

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

}  // namespace lint
}  // namespace tamrel::nodelist

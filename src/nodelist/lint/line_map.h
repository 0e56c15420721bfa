// Internal to the nodelist library: how the linter finds its lines. The
// clean-line walk reads the masks of 64-byte blocks (lint_masks.h) a window
// at a time; a line it leaves is cut at its end and mapped (its commas, its
// spaces, whether it holds an odd byte) in one pass, for the rules to read.
#ifndef TAMREL_NODELIST_LINT_LINE_MAP_H
#define TAMREL_NODELIST_LINT_LINE_MAP_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodelist/lint/rules.h"
#include "nodelist/lint_masks.h"

namespace tamrel::nodelist::lint {

// The offset of the first CR or LF in the n bytes at p, or n. Inline and
// 16 bytes a step: a library call per line costs more than the line.
inline std::size_t line_end(const unsigned char* p, std::size_t n) {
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

using ClassifyFn = void (*)(const unsigned char* p, std::size_t blocks, std::uint64_t* stops);

inline ClassifyFn choose_classify() {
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

}  // namespace tamrel::nodelist::lint

#endif

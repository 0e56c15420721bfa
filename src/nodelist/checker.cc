#include "nodelist/checker.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if TAMREL_BARE_LF_AVX2
#include <immintrin.h>
#endif

#include "checksum/crc16_impl.h"

namespace tamrel::nodelist {
namespace {

constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kEndOfFile = 0x1A;

}  // namespace

// Each 16 (or 32) bytes are compared with the same bytes shifted back by
// one, and the results of a whole block gathered before one test: nodelists
// with CR LF line ends have no hit and pay a few instructions per vector; a
// block with a hit is looked at again byte by byte.
std::size_t find_bare_lf_portable(const unsigned char* data, std::size_t size, bool before_is_cr,
                                  std::size_t from) {
  if (size == 0) return 0;
  if (from == 0 && data[0] == kLineFeed && !before_is_cr) return 0;
  for (std::size_t i = from == 0 ? 1 : from; i < size; ++i)
    if (data[i] == kLineFeed && data[i - 1] != kCarriageReturn) return i;
  return size;
}

namespace {
constexpr std::size_t kBlock = 256;
}  // namespace

std::size_t find_bare_lf_sse2(const unsigned char* data, std::size_t size, bool before_is_cr) {
  if (size == 0) return 0;
  if (data[0] == kLineFeed && !before_is_cr) return 0;
  std::size_t i = 1;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  for (; i + kBlock <= size; i += kBlock) {
    __m128i bare = _mm_setzero_si128();
    for (std::size_t k = 0; k < kBlock; k += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + k - 1));
      bare = _mm_or_si128(bare, _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf)));
    }
    if (_mm_movemask_epi8(bare) != 0) break;
  }
#endif
  return find_bare_lf_portable(data, size, before_is_cr, i);
}

#if TAMREL_BARE_LF_AVX2
__attribute__((target("avx2"))) std::size_t find_bare_lf_avx2(const unsigned char* data, std::size_t size,
                                                              bool before_is_cr) {
  if (size == 0) return 0;
  if (data[0] == kLineFeed && !before_is_cr) return 0;
  std::size_t i = 1;
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  for (; i + kBlock <= size; i += kBlock) {
    __m256i bare = _mm256_setzero_si256();
    for (std::size_t k = 0; k < kBlock; k += 32) {
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + k - 1));
      bare = _mm256_or_si256(bare, _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(here, lf)));
    }
    if (!_mm256_testz_si256(bare, bare)) break;
  }
  return find_bare_lf_portable(data, size, before_is_cr, i);
}

bool can_find_bare_lf_avx2() { return __builtin_cpu_supports("avx2"); }
#endif

namespace {

// The widest way the CPU has, chosen on the first call by a resolver that
// replaces itself, as the CRC engine chooses (no function-local static:
// its guard would need the C++ run-time, which the library does without).
using BareLfSearch = std::size_t (*)(const unsigned char*, std::size_t, bool);
std::size_t resolve_bare_lf(const unsigned char* data, std::size_t size, bool before_is_cr);
std::atomic<BareLfSearch> g_find_bare_lf{resolve_bare_lf};

std::size_t resolve_bare_lf(const unsigned char* data, std::size_t size, bool before_is_cr) {
  BareLfSearch chosen = find_bare_lf_sse2;
#if TAMREL_BARE_LF_AVX2
  if (can_find_bare_lf_avx2()) chosen = find_bare_lf_avx2;
#endif
  g_find_bare_lf.store(chosen, std::memory_order_relaxed);
  return chosen(data, size, before_is_cr);
}

std::size_t find_bare_lf(const unsigned char* data, std::size_t size, bool before_is_cr) {
  return g_find_bare_lf.load(std::memory_order_relaxed)(data, size, before_is_cr);
}

}  // namespace

bool Checker::feed(const unsigned char* data, std::size_t size) {
  if (ended_) return false;
  if (!in_body_) {
    const void* lf = std::memchr(data, kLineFeed, size);
    const std::size_t line = lf == nullptr
                                 ? size
                                 : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data);
    field_.feed(data, line, offset_);
    offset_ += line;
    if (lf == nullptr) return true;
    in_body_ = true;
    offset_ += 1;
    data += line + 1;
    size -= line + 1;
  }
  offset_ += size;
  fold_body(data, size);
  return !ended_;
}

void Checker::fold_body(const unsigned char* data, std::size_t size) {
  const std::uint16_t before = body_crc_;
  const auto scan = crc16::update_until(body_crc_, data, size, kEndOfFile);
  body_crc_ = scan.crc;
  ended_ = scan.folded < size;
  fold_crlf(data, scan.folded, before);
}

void fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before, std::uint16_t body_after,
               CrlfState* state) {
  if (size == 0) return;
  if (!state->apart) {
    const std::size_t bare = find_bare_lf(data, size, state->last_was_cr);
    if (bare == size) {
      state->crc = body_after;
      state->last_was_cr = data[size - 1] == kCarriageReturn;
      return;
    }
    state->apart = true;
    state->crc = body_before;
  }
  // Fold each stretch up to a bare LF, then the CR it lacks; the LF itself
  // opens the next stretch, now preceded by a CR.
  std::uint16_t crc = state->crc;
  bool before_is_cr = state->last_was_cr;
  for (;;) {
    const std::size_t bare = find_bare_lf(data, size, before_is_cr);
    crc = crc16::update(crc, data, bare);
    if (bare == size) break;
    crc = crc16::update_byte(crc, kCarriageReturn);
    data += bare;
    size -= bare;
    before_is_cr = true;
  }
  state->crc = crc;
  state->last_was_cr = data[size - 1] == kCarriageReturn;
}

void Checker::fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before) {
  nodelist::fold_crlf(data, size, body_before, body_crc_, &crlf_);
}

nodelist_check_result Checker::result() const {
  nodelist_check_result r{};
  r.has_header_crc = field_.found() ? 1 : 0;
  r.header_crc = r.has_header_crc ? field_.value() : 0;
  r.body_crc = body_crc_;
  r.crlf_body_crc = crlf_.crc;
  r.field_offset = r.has_header_crc ? field_.offset() : 0;
  r.field_length = r.has_header_crc ? field_.length() : 0;
  return r;
}

}  // namespace tamrel::nodelist

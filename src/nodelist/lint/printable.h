// Internal to the lint rules: whether a line's bytes are all printable
// ASCII, 0x20 to 0x7E, as a comment must be to pass the byte checks.
#ifndef TAMREL_NODELIST_LINT_PRINTABLE_H
#define TAMREL_NODELIST_LINT_PRINTABLE_H

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamrel::nodelist::lint {

// A pass with no branch a byte: nearly every line is printable, and the
// search for the first odd byte (a branch a byte) is then not needed.
inline bool printable(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  unsigned odd = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: adding 0x60 takes 0x20..0x7E to -128..-34 as
  // signed bytes and every other byte above.
  __m128i any = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), _mm_set1_epi8(0x60));
    any = _mm_or_si128(any, _mm_cmpgt_epi8(v, _mm_set1_epi8(-34)));
  }
  odd = static_cast<unsigned>(_mm_movemask_epi8(any));
#endif
  for (; i < n; ++i) odd |= static_cast<unsigned char>(p[i] - 0x20) > 0x5E ? 1u : 0u;
  return odd == 0;
}

}  // namespace tamrel::nodelist::lint

#endif

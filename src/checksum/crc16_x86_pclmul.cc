// x86-64 with PCLMULQDQ: the message is folded 128 bits at a time with
// carry-less multiplication, eight blocks in flight to hide the multiplier's
// latency, then reduced to 16 bits with a Barrett step.
//
// Bytes are taken most significant bit first, so each 16-byte load is
// byte-reversed to put the first byte's top bit at bit 127.
#include "checksum/crc16_x86.h"

#if TAMREL_X86_CODE

#include "checksum/crc16_impl.h"
#include "checksum/crc16_poly.h"

namespace tamrel::crc16::x86 {
namespace {

constexpr FoldConstants kFold128 = fold_constants(128);
constexpr FoldConstants kFold1024 = fold_constants(1024);
constexpr std::uint64_t kX80 = xpow_mod(80);
constexpr std::uint64_t kBarrettMu80 = barrett_quotient_80_low();

TAMREL_TARGET_PCLMUL inline __m128i constants(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

TAMREL_TARGET_PCLMUL inline __m128i load_block(const unsigned char* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// block * x^distance + next, kept within 128 bits (congruent modulo P).
TAMREL_TARGET_PCLMUL inline __m128i fold(__m128i block, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x11),
                                     _mm_clmulepi64_si128(block, k, 0x00)),
                       next);
}

}  // namespace

// Barrett on the 80 bits at once: quotient = floor((y / x^16) * mu / x^64)
// with mu = floor(x^80 / P) = x^64 + kBarrettMu80, whose x^64 term is a
// plain XOR of y / x^16. Remainder = y - quotient * P, of which only the
// low 16 bits are wanted. Two multiplies deep.
TAMREL_TARGET_PCLMUL std::uint16_t reduce_80(__m128i y) {
  const __m128i mu_p =
      _mm_set_epi64x(static_cast<long long>(kPoly), static_cast<long long>(kBarrettMu80));
  const __m128i t = _mm_srli_si128(y, 2);
  const __m128i q = _mm_xor_si128(t, _mm_srli_si128(_mm_clmulepi64_si128(t, mu_p, 0x00), 8));
  const __m128i r = _mm_xor_si128(y, _mm_clmulepi64_si128(q, mu_p, 0x10));
  return static_cast<std::uint16_t>(_mm_cvtsi128_si32(r));
}

namespace {

// (block * x^16) mod P: the high half times x^80 and the low half times
// x^16 make an 80-bit remainder, three multiplies deep in all.
TAMREL_TARGET_PCLMUL inline std::uint16_t reduce(__m128i block) {
  const __m128i k = _mm_set_epi64x(0, static_cast<long long>(kX80));
  return reduce_80(_mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x01),
                                 _mm_slli_si128(_mm_move_epi64(block), 2)));
}

}  // namespace

TAMREL_TARGET_PCLMUL std::uint16_t finish(__m128i block, const unsigned char* data,
                                          std::size_t size) {
  const __m128i k128 = constants(kFold128);
  for (; size >= 16; data += 16, size -= 16) block = fold(block, k128, load_block(data));
  const std::uint16_t crc = reduce(block);
  return size == 0 ? crc : update_slicing8(crc, data, size);
}

bool pclmul_supported() {
#if defined(TAMREL_SIMDE)
  return true;  // emulated: runs anywhere
#else
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
}

}  // namespace tamrel::crc16::x86

namespace tamrel::crc16 {

TAMREL_TARGET_PCLMUL std::uint16_t update_pclmul(std::uint16_t crc, const unsigned char* data,
                                                 std::size_t size) {
  using namespace x86;
  if (size < 16) return update_slicing8(crc, data, size);
  // The incoming CRC joins the first two message bytes.
  __m128i block = _mm_xor_si128(load_block(data), _mm_slli_si128(_mm_cvtsi32_si128(crc), 14));
  data += 16;
  size -= 16;
  if (size >= 128 - 16) {
    __m128i b[8] = {block};
    for (int i = 1; i < 8; ++i) b[i] = load_block(data + 16 * (i - 1));
    data += 112;
    size -= 112;
    const __m128i k1024 = constants(kFold1024);
    for (; size >= 128; data += 128, size -= 128)
      for (int i = 0; i < 8; ++i) b[i] = fold(b[i], k1024, load_block(data + 16 * i));
    const __m128i k128 = constants(kFold128);
    block = b[0];
    for (int i = 1; i < 8; ++i) block = fold(block, k128, b[i]);
  }
  return finish(block, data, size);
}

}  // namespace tamrel::crc16

#endif

// x86-64 with AVX-512 and VPCLMULQDQ: the 128-bit folding of the PCLMULQDQ
// code, four blocks per 512-bit register and four registers in flight, so
// 256 bytes per step. What is left over is folded by the 128-bit code.
#include "checksum/crc16_x86.h"

#if TAMREL_X86_CODE

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's own AVX-512 intrinsics start from deliberately undefined vectors
// and then warn about them once inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "checksum/crc16_impl.h"
#include "checksum/crc16_poly.h"

namespace tamrel::crc16::x86 {
namespace {

constexpr FoldConstants kFold512 = fold_constants(512);
constexpr FoldConstants kFold1024 = fold_constants(1024);
constexpr FoldConstants kFold1536 = fold_constants(1536);
constexpr FoldConstants kFold2048 = fold_constants(2048);

TAMREL_TARGET_VPCLMUL inline __m512i constants(FoldConstants k) {
  return _mm512_broadcast_i32x4(
      _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low)));
}

// Moves each block of a register to the end of the register, plus `extra`
// bits: the first by 384, the last by none (x^64 and 1 leave a block's value
// unchanged). With 16 extra bits the sum is the message times x^16, ready
// for the final reduction.
template <std::uint64_t kExtra>
TAMREL_TARGET_VPCLMUL inline __m512i lane_fold_constants() {
  constexpr FoldConstants k[4] = {fold_constants(384 + kExtra), fold_constants(256 + kExtra),
                                  fold_constants(128 + kExtra), fold_constants(kExtra)};
  return _mm512_set_epi64(static_cast<long long>(k[3].high), static_cast<long long>(k[3].low),
                          static_cast<long long>(k[2].high), static_cast<long long>(k[2].low),
                          static_cast<long long>(k[1].high), static_cast<long long>(k[1].low),
                          static_cast<long long>(k[0].high), static_cast<long long>(k[0].low));
}

TAMREL_TARGET_VPCLMUL inline __m512i load_blocks(const unsigned char* p) {
  const __m512i reverse = _mm512_broadcast_i32x4(
      _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

TAMREL_TARGET_VPCLMUL inline __m512i fold(__m512i blocks, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(blocks, k, 0x11),
                                   _mm512_clmulepi64_epi128(blocks, k, 0x00), next, 0x96);
}

}  // namespace

bool vpclmul_supported() {
#if defined(TAMREL_SIMDE)
  return true;  // emulated: runs anywhere
#else
  __builtin_cpu_init();
  return pclmul_supported() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
#endif
}

}  // namespace tamrel::crc16::x86

namespace tamrel::crc16 {

namespace {

using namespace x86;

// The incoming CRC joins the first two message bytes.
TAMREL_TARGET_VPCLMUL inline __m512i first_blocks(std::uint16_t crc, const unsigned char* data) {
  return _mm512_xor_si512(load_blocks(data),
                          TAMREL_ZEXT_512(_mm_slli_si128(_mm_cvtsi32_si128(crc), 14)));
}

TAMREL_TARGET_VPCLMUL inline __m128i sum_of_lanes(__m512i v) {
  const __m256i halves = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
  return _mm_xor_si128(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
}

// Folds the whole 64-byte steps left into b, then the four blocks of b
// into one, all four multiplies independent. With nothing left over they
// reach 16 bits further and the sum goes straight to the final reduction;
// otherwise the 128-bit code ends it.
TAMREL_TARGET_VPCLMUL inline std::uint16_t fold_tail(__m512i b, const unsigned char* data,
                                                     std::size_t size) {
  const __m512i k512 = constants(kFold512);
  for (; size >= 64; data += 64, size -= 64) b = fold(b, k512, load_blocks(data));
  if (size == 0) return reduce_80(sum_of_lanes(fold(b, lane_fold_constants<16>(), _mm512_setzero_si512())));
  return finish(sum_of_lanes(fold(b, lane_fold_constants<0>(), _mm512_setzero_si512())), data, size);
}

// With kFindStop, folding ends before the first stop byte: each 256-byte
// step is compared with it while its bytes are in registers, and a step that
// holds it is left to the shorter tail code, which ends at it.
template <bool kFindStop>
TAMREL_TARGET_VPCLMUL StopScan fold_256(std::uint16_t crc, const unsigned char* data,
                                        std::size_t size, unsigned char stop) {
  const unsigned char* const begin = data;
  if constexpr (kFindStop) {
    if (size < 512 || std::memchr(data, stop, 256) != nullptr) {
      const std::size_t n = stop_offset(data, size, stop);
      return {update_pclmul(crc, data, n), n};
    }
  } else if (size < 256) {
    // Short buffers: one register of four blocks folds in parallel what the
    // 128-bit code would fold one block after another.
    if (size < 64) return {update_pclmul(crc, data, size), size};
    return {fold_tail(first_blocks(crc, data), data + 64, size - 64), size};
  }
  __m512i b0 = first_blocks(crc, data);
  __m512i b1 = load_blocks(data + 64);
  __m512i b2 = load_blocks(data + 128);
  __m512i b3 = load_blocks(data + 192);
  data += 256;
  size -= 256;
  const __m512i k2048 = constants(kFold2048);
  const __m512i stops = _mm512_set1_epi8(static_cast<char>(stop));
  for (; size >= 256; data += 256, size -= 256) {
    const __m512i c0 = load_blocks(data);
    const __m512i c1 = load_blocks(data + 64);
    const __m512i c2 = load_blocks(data + 128);
    const __m512i c3 = load_blocks(data + 192);
    if constexpr (kFindStop) {
      const auto hits = _mm512_cmpeq_epi8_mask(c0, stops) | _mm512_cmpeq_epi8_mask(c1, stops) |
                             _mm512_cmpeq_epi8_mask(c2, stops) | _mm512_cmpeq_epi8_mask(c3, stops);
      if (hits != 0) break;
    }
    b0 = fold(b0, k2048, c0);
    b1 = fold(b1, k2048, c1);
    b2 = fold(b2, k2048, c2);
    b3 = fold(b3, k2048, c3);
  }
  if constexpr (kFindStop) size = stop_offset(data, size, stop);
  // Bring the four registers together; every multiplication of a step is
  // independent of the others, so this is one multiply deep, not a chain.
  const __m512i b = fold(b2, constants(kFold512),
                         fold(b1, constants(kFold1024), fold(b0, constants(kFold1536), b3)));
  return {fold_tail(b, data, size), static_cast<std::size_t>(data + size - begin)};
}

}  // namespace

TAMREL_TARGET_VPCLMUL std::uint16_t update_vpclmul(std::uint16_t crc, const unsigned char* data,
                                                   std::size_t size) {
  return fold_256<false>(crc, data, size, 0).crc;
}

TAMREL_TARGET_VPCLMUL StopScan update_until_vpclmul(std::uint16_t crc, const unsigned char* data,
                                                    std::size_t size, unsigned char stop) {
  return fold_256<true>(crc, data, size, stop);
}

}  // namespace tamrel::crc16

#endif

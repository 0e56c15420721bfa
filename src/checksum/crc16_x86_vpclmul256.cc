// x86-64 with AVX2 and VPCLMULQDQ but no AVX-512 (AMD Zen 3, Intel client
// cores since Alder Lake): the 128-bit folding of the PCLMULQDQ code, two
// blocks per 256-bit register and four registers in flight, so 128 bytes per
// step. A carry-less multiply issues at the same rate for 128- and 256-bit
// registers there, so this folds twice the bytes per cycle of the 128-bit
// code. What is left over is folded by the 128-bit code.
#include "checksum/crc16_x86.h"

#if TAMREL_X86_CODE

#include "checksum/crc16_impl.h"
#include "checksum/crc16_poly.h"

namespace tamrel::crc16::x86 {
namespace {

constexpr FoldConstants kFold256 = fold_constants(256);
constexpr FoldConstants kFold512 = fold_constants(512);
constexpr FoldConstants kFold768 = fold_constants(768);
constexpr FoldConstants kFold1024 = fold_constants(1024);

// Reading this far ahead keeps the loads in flight when the buffer is not in
// the cache (a 64 MiB buffer folded 1.45x ISA-L without it, 1.9x with it);
// prefetching past the end of the buffer is harmless.
constexpr std::size_t kPrefetchDistance = 4096;

TAMREL_TARGET_VPCLMUL256 inline __m256i constants(FoldConstants k) {
  return _mm256_broadcastsi128_si256(
      _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low)));
}

TAMREL_TARGET_VPCLMUL256 inline __m256i load_raw(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TAMREL_TARGET_VPCLMUL256 inline __m256i to_blocks(__m256i raw) {
  const __m256i reverse = _mm256_broadcastsi128_si256(
      _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  return _mm256_shuffle_epi8(raw, reverse);
}

TAMREL_TARGET_VPCLMUL256 inline __m256i fold(__m256i blocks, __m256i k, __m256i next) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, k, 0x11),
                                           _mm256_clmulepi64_epi128(blocks, k, 0x00)),
                          next);
}

// Whether any of the 128 bytes in the four registers is the stop byte.
TAMREL_TARGET_VPCLMUL256 inline bool holds(__m256i r0, __m256i r1, __m256i r2, __m256i r3,
                                           __m256i stops) {
  const __m256i hits =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(r0, stops), _mm256_cmpeq_epi8(r1, stops)),
                      _mm256_or_si256(_mm256_cmpeq_epi8(r2, stops), _mm256_cmpeq_epi8(r3, stops)));
  return _mm256_movemask_epi8(hits) != 0;
}

}  // namespace

bool vpclmul256_supported() {
#if defined(TAMREL_SIMDE)
  return true;  // emulated: runs anywhere
#else
  __builtin_cpu_init();
  return pclmul_supported() && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("vpclmulqdq");
#endif
}

}  // namespace tamrel::crc16::x86

namespace tamrel::crc16 {
namespace {

using namespace x86;

// The incoming CRC joins the first two message bytes.
TAMREL_TARGET_VPCLMUL256 inline __m256i first_blocks(std::uint16_t crc, __m256i raw) {
  return _mm256_xor_si256(to_blocks(raw),
                          TAMREL_ZEXT_256(_mm_slli_si128(_mm_cvtsi32_si128(crc), 14)));
}

// Per-lane multipliers that move the two blocks of a register `distance`
// and `distance - 128` bits along: the low lane holds the earlier block.
struct LaneConstants {
  FoldConstants first;
  FoldConstants second;
};
constexpr LaneConstants lane_fold(std::uint64_t distance) {
  return {fold_constants(distance), fold_constants(distance - 128)};
}
constexpr LaneConstants kLanes384 = lane_fold(384);
constexpr LaneConstants kLanes128 = lane_fold(128);
// 16 bits further: the sum is the message times x^16, ready for the final
// reduction.
constexpr LaneConstants kLanes400 = lane_fold(400);
constexpr LaneConstants kLanes144 = lane_fold(144);

TAMREL_TARGET_VPCLMUL256 inline __m256i lane_constants(LaneConstants k) {
  return _mm256_set_epi64x(static_cast<long long>(k.second.high), static_cast<long long>(k.second.low),
                           static_cast<long long>(k.first.high), static_cast<long long>(k.first.low));
}

// Each block times its lane's multipliers: high half by the first, low half
// by the second.
TAMREL_TARGET_VPCLMUL256 inline __m256i clmul_both(__m256i v, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(v, k, 0x11), _mm256_clmulepi64_epi128(v, k, 0x00));
}

TAMREL_TARGET_VPCLMUL256 inline __m128i sum_of_lanes(__m256i v) {
  return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Folds the whole 32-byte steps left into b, all but the last one after
// another; the last step and b are then moved to the end of the message
// together, four independent multiplies, so short buffers pay one multiply
// of latency for their final blocks rather than two. With nothing left
// over, the multipliers reach 16 bits further and the sum goes straight to
// the final reduction; otherwise the 128-bit code ends it.
TAMREL_TARGET_VPCLMUL256 inline std::uint16_t fold_tail(__m256i b, const unsigned char* data,
                                                        std::size_t size) {
  const __m256i k256 = constants(kFold256);
  for (; size >= 64; data += 32, size -= 32) b = fold(b, k256, to_blocks(load_raw(data)));
  if (size >= 32) {
    const __m256i last = to_blocks(load_raw(data));
    data += 32;
    size -= 32;
    if (size == 0)
      return reduce_80(sum_of_lanes(_mm256_xor_si256(clmul_both(b, lane_constants(kLanes400)),
                                                     clmul_both(last, lane_constants(kLanes144)))));
    return finish(sum_of_lanes(_mm256_xor_si256(clmul_both(b, lane_constants(kLanes384)),
                                                clmul_both(last, lane_constants(kLanes128)))),
                  data, size);
  }
  if (size == 0) return reduce_80(sum_of_lanes(clmul_both(b, lane_constants(kLanes144))));
  return finish(sum_of_lanes(clmul_both(b, lane_constants(kLanes128))), data, size);
}

// With kFindStop, folding ends before the first stop byte: each 128-byte
// step is compared with it while its bytes are in registers, and a step that
// holds it is left to the shorter tail code, which ends at it.
template <bool kFindStop>
TAMREL_TARGET_VPCLMUL256 StopScan fold_128(std::uint16_t crc, const unsigned char* data,
                                           std::size_t size, unsigned char stop) {
  const unsigned char* const begin = data;
  const __m256i stops = _mm256_set1_epi8(static_cast<char>(stop));
  if (size < 128) {
    if constexpr (kFindStop) size = stop_offset(data, size, stop);
    if (size < 32) return {update_pclmul(crc, data, size), size};
    return {fold_tail(first_blocks(crc, load_raw(data)), data + 32, size - 32), size};
  }
  __m256i r0 = load_raw(data);
  __m256i r1 = load_raw(data + 32);
  __m256i r2 = load_raw(data + 64);
  __m256i r3 = load_raw(data + 96);
  if constexpr (kFindStop) {
    if (holds(r0, r1, r2, r3, stops)) {
      const std::size_t n = stop_offset(data, 128, stop);
      return {update_pclmul(crc, data, n), n};
    }
  }
  __m256i b0 = first_blocks(crc, r0);
  __m256i b1 = to_blocks(r1);
  __m256i b2 = to_blocks(r2);
  __m256i b3 = to_blocks(r3);
  data += 128;
  size -= 128;
  const __m256i k1024 = constants(kFold1024);
  for (; size >= 128; data += 128, size -= 128) {
    _mm_prefetch(reinterpret_cast<const char*>(data + kPrefetchDistance), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(data + kPrefetchDistance + 64), _MM_HINT_T0);
    r0 = load_raw(data);
    r1 = load_raw(data + 32);
    r2 = load_raw(data + 64);
    r3 = load_raw(data + 96);
    if constexpr (kFindStop) {
      if (holds(r0, r1, r2, r3, stops)) break;
    }
    b0 = fold(b0, k1024, to_blocks(r0));
    b1 = fold(b1, k1024, to_blocks(r1));
    b2 = fold(b2, k1024, to_blocks(r2));
    b3 = fold(b3, k1024, to_blocks(r3));
  }
  if constexpr (kFindStop) size = stop_offset(data, size, stop);
  // Bring the four registers together, each multiply of the step
  // independent of the others.
  const __m256i b = fold(b2, constants(kFold256),
                         fold(b1, constants(kFold512), fold(b0, constants(kFold768), b3)));
  return {fold_tail(b, data, size), static_cast<std::size_t>(data + size - begin)};
}

}  // namespace

TAMREL_TARGET_VPCLMUL256 std::uint16_t update_vpclmul256(std::uint16_t crc, const unsigned char* data,
                                                         std::size_t size) {
  return fold_128<false>(crc, data, size, 0).crc;
}

TAMREL_TARGET_VPCLMUL256 StopScan update_until_vpclmul256(std::uint16_t crc, const unsigned char* data,
                                                          std::size_t size, unsigned char stop) {
  return fold_128<true>(crc, data, size, stop);
}

}  // namespace tamrel::crc16

#endif

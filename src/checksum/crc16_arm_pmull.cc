// 64-bit Arm with PMULL (the crypto extension's 64x64-bit carry-less
// multiply): the 128-bit folding of the x86 PCLMULQDQ code, eight blocks in
// flight to hide the multiplier's latency. The folded block is reduced by
// taking the CRC of its 16 bytes, which is the block times x^16 modulo P.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <sys/auxv.h>

#include "checksum/crc16_impl.h"
#include "checksum/crc16_poly.h"

#define TAMREL_TARGET_PMULL __attribute__((target("+crypto")))

namespace tamrel::crc16 {
namespace {

constexpr FoldConstants kFold128 = fold_constants(128);
constexpr FoldConstants kFold1024 = fold_constants(1024);

// Bytes are taken most significant bit first: the high lane holds bytes 0
// to 7 with byte 0 on top, the low lane bytes 8 to 15.
TAMREL_TARGET_PMULL inline uint64x2_t load_block(const unsigned char* p) {
  const uint8x16_t halves_reversed = vrev64q_u8(vld1q_u8(p));
  return vreinterpretq_u64_u8(vextq_u8(halves_reversed, halves_reversed, 8));
}

// block * x^distance + next, kept within 128 bits (congruent modulo P).
TAMREL_TARGET_PMULL inline uint64x2_t fold(uint64x2_t block, FoldConstants k, uint64x2_t next) {
  const poly128_t high = vmull_p64(static_cast<poly64_t>(vgetq_lane_u64(block, 1)),
                                   static_cast<poly64_t>(k.high));
  const poly128_t low = vmull_p64(static_cast<poly64_t>(vgetq_lane_u64(block, 0)),
                                  static_cast<poly64_t>(k.low));
  return veorq_u64(veorq_u64(vreinterpretq_u64_p128(high), vreinterpretq_u64_p128(low)), next);
}

// (block * x^16) mod P: the CRC, from 0, of the block's 16 bytes.
TAMREL_TARGET_PMULL inline std::uint16_t reduce(uint64x2_t block) {
  unsigned char bytes[16];
  const uint8x16_t halves_reversed = vrev64q_u8(vreinterpretq_u8_u64(block));
  vst1q_u8(bytes, vextq_u8(halves_reversed, halves_reversed, 8));
  return update_slicing8(0, bytes, sizeof bytes);
}

}  // namespace

namespace arm {

bool pmull_supported() { return (::getauxval(AT_HWCAP) & HWCAP_PMULL) != 0; }

}  // namespace arm

TAMREL_TARGET_PMULL std::uint16_t update_pmull(std::uint16_t crc, const unsigned char* data,
                                               std::size_t size) {
  if (size < 16) return update_slicing8(crc, data, size);
  // The incoming CRC joins the first two message bytes.
  uint64x2_t block = veorq_u64(load_block(data), vcombine_u64(vcreate_u64(0),
                                                              vcreate_u64(std::uint64_t{crc} << 48)));
  data += 16;
  size -= 16;
  if (size >= 128 - 16) {
    uint64x2_t b[8] = {block};
    for (int i = 1; i < 8; ++i) b[i] = load_block(data + 16 * (i - 1));
    data += 112;
    size -= 112;
    for (; size >= 128; data += 128, size -= 128)
      for (int i = 0; i < 8; ++i) b[i] = fold(b[i], kFold1024, load_block(data + 16 * i));
    block = b[0];
    for (int i = 1; i < 8; ++i) block = fold(block, kFold128, b[i]);
  }
  for (; size >= 16; data += 16, size -= 16) block = fold(block, kFold128, load_block(data));
  const std::uint16_t folded = reduce(block);
  return size == 0 ? folded : update_slicing8(folded, data, size);
}

}  // namespace tamrel::crc16

#endif

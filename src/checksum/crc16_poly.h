// Compile-time arithmetic on polynomials over GF(2) modulo the CRC-16
// generator. Every constant the checksum code needs (the lookup tables, the
// folding multipliers, the Barrett quotient) is derived from kPoly here, so
// changing the generator means changing one line.
#ifndef TAMREL_CHECKSUM_CRC16_POLY_H
#define TAMREL_CHECKSUM_CRC16_POLY_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace tamrel::crc16 {

// The generator without its x^16 term, most significant bit first.
inline constexpr std::uint16_t kPoly = 0x1021;

// x^k mod P, as a 16-bit remainder.
constexpr std::uint16_t xpow_mod(std::uint64_t k) {
  std::uint32_t r = 1;  // x^0
  for (std::uint64_t i = 0; i < k; ++i) {
    r <<= 1;
    if (r & 0x10000u) r ^= 0x10000u | kPoly;
  }
  return static_cast<std::uint16_t>(r);
}

// The low 64 bits of floor(x^80 / P), whose x^64 term is implicit: the
// quotient that reduces an 80-bit remainder in one step.
constexpr std::uint64_t barrett_quotient_80_low() {
  std::uint64_t q = 0;
  std::uint32_t r = 0;
  for (int i = 80; i >= 0; --i) {
    r = (r << 1) | (i == 80 ? 1u : 0u);
    if (r & 0x10000u) {
      r ^= 0x10000u | kPoly;
      if (i < 64) q |= std::uint64_t{1} << i;
    }
  }
  return q;
}

// table[i] = i * x^16 mod P, shifted left by 8 * k extra bytes: slice k of the
// slicing-by-N method. Slice 0 is the classic byte table.
constexpr std::array<std::uint16_t, 256> byte_table(unsigned extra_bytes) {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint32_t r = i << 8;
    for (unsigned bit = 0; bit < 8 * (1 + extra_bytes); ++bit) {
      r <<= 1;
      if (r & 0x10000u) r ^= 0x10000u | kPoly;
    }
    t[i] = static_cast<std::uint16_t>(r);
  }
  return t;
}

// Multipliers that move a 128-bit block of the message `distance` bits
// further along: the high 64 bits of the block are multiplied by the first,
// the low 64 bits by the second, and the sum is congruent modulo P to the
// block times x^distance.
struct FoldConstants {
  std::uint64_t high;
  std::uint64_t low;
};

constexpr FoldConstants fold_constants(std::uint64_t distance) {
  return {xpow_mod(distance + 64), xpow_mod(distance)};
}

}  // namespace tamrel::crc16

#endif

// The CRC-16 computed bit by bit straight from its definition (polynomial
// 0x1021, MSB first, no reflection, no final XOR), sharing no code or table
// with the library it checks.
#ifndef TAMREL_TESTS_REFERENCE_CRC_H
#define TAMREL_TESTS_REFERENCE_CRC_H

#include <cstdint>
#include <string_view>

namespace tamrel::testing {

inline std::uint16_t crc_by_definition(std::string_view data, std::uint16_t crc = 0) {
  std::uint32_t r = crc;
  for (char c : data) {
    r ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000u) ? (r << 1) ^ 0x11021u : r << 1;
  }
  return static_cast<std::uint16_t>(r);
}

// The CRC after `zeros` more zero bytes, in closed form: zero bytes only
// multiply the register by x^8 each, so the result is crc * x^(8 * zeros)
// mod P, with the power taken by square-and-multiply.
inline std::uint16_t crc_after_zeros(std::uint16_t crc, std::uint64_t zeros) {
  const auto mul_mod = [](std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = 0;
    for (int bit = 15; bit >= 0; --bit) {
      r <<= 1;
      if (r & 0x10000u) r ^= 0x11021u;
      if ((b >> bit) & 1u) r ^= a;
    }
    return r;
  };
  std::uint32_t result = crc;
  std::uint32_t square = 1u << 8;  // x^8: one zero byte
  for (; zeros != 0; zeros >>= 1) {
    if (zeros & 1u) result = mul_mod(result, square);
    square = mul_mod(square, square);
  }
  return static_cast<std::uint16_t>(result);
}

// The nodelist body: everything after the first LF up to the first 0x1A.
inline std::string_view nodelist_body(std::string_view file) {
  const auto lf = file.find('\n');
  if (lf == std::string_view::npos) return {};
  const std::string_view body = file.substr(lf + 1);
  return body.substr(0, body.find('\x1A'));
}

}  // namespace tamrel::testing

#endif

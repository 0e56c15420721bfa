// The CRC-16 computed bit by bit straight from its definition (polynomial
// 0x1021, MSB first, no reflection, no final XOR), sharing no code or table
// with the library it checks.
#ifndef TAMREL_TESTS_REFERENCE_CRC_H
#define TAMREL_TESTS_REFERENCE_CRC_H

#include <cstdint>
#include <string_view>

namespace tamrel::testing {

inline std::uint16_t crc_by_definition(std::string_view data, std::uint16_t crc = 0) {
  for (char c : data) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned char>(c) << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1);
  }
  return crc;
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

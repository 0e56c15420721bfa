// The reference: the update rule applied to each byte in turn.
#include "checksum/crc16_impl.h"

namespace tamrel::crc16 {

std::uint16_t update_bytewise(std::uint16_t crc, const unsigned char* data,
                              std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) crc = update_byte(crc, data[i]);
  return crc;
}

}  // namespace tamrel::crc16

// Portable slicing-by-8: eight bytes per step through eight tables, with no
// dependency between the lookups of one step. Runs on any CPU.
#include <array>
#include <cstring>

#include "checksum/crc16_impl.h"
#include "checksum/crc16_poly.h"

namespace tamrel::crc16 {
namespace {

constexpr int kSlices = 8;

// kSlice[k][b]: the byte b followed by k zero bytes, reduced.
constexpr auto make_slices() {
  std::array<std::array<std::uint16_t, 256>, kSlices> t{};
  for (int k = 0; k < kSlices; ++k) t[static_cast<std::size_t>(k)] = byte_table(static_cast<unsigned>(k));
  return t;
}
alignas(64) constexpr auto kSlice = make_slices();

}  // namespace

std::uint16_t update_slicing8(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  for (; size >= kSlices; data += kSlices, size -= kSlices) {
    // The accumulator is the remainder so far; it joins the first two bytes.
    const unsigned b0 = data[0] ^ (crc >> 8u);
    const unsigned b1 = data[1] ^ (crc & 0xFFu);
    crc = static_cast<std::uint16_t>(kSlice[7][b0] ^ kSlice[6][b1] ^ kSlice[5][data[2]] ^
                                     kSlice[4][data[3]] ^ kSlice[3][data[4]] ^
                                     kSlice[2][data[5]] ^ kSlice[1][data[6]] ^
                                     kSlice[0][data[7]]);
  }
  return update_bytewise(crc, data, size);
}

}  // namespace tamrel::crc16

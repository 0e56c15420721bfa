// crc16_string against crc16_block over the same bytes: the bytes before the
// first NUL, from a fuzzer-chosen starting value; both refuse an empty run
// and then leave the accumulator alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "checksum/crc16.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 2) return 0;
  const auto start = static_cast<std::uint16_t>(input[0] << 8 | input[1]);
  const std::string text(reinterpret_cast<const char*>(input + 2), size - 2);  // NUL-terminated copy
  const std::size_t length = std::char_traits<char>::length(text.c_str());

  std::uint16_t by_string = start;
  std::uint16_t by_block = start;
  const int string_status = crc16_string(text.c_str(), &by_string);
  const int block_status = crc16_block(reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(length), &by_block);
  if (string_status != block_status || by_string != by_block) std::abort();
  if (length == 0 && (string_status != -1 || by_string != start)) std::abort();
  return 0;
}

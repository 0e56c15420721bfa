// Every update implementation this CPU runs against the byte-wise
// reference, over fuzzer-chosen bytes, starting value and split points, and
// the same for the fold-until-stop-byte variants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "checksum/crc16_impl.h"

namespace crc16 = tamrel::crc16;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 4) return 0;
  const auto start = static_cast<std::uint16_t>(input[0] << 8 | input[1]);
  const unsigned char stop = input[2];
  const unsigned splits = input[3];
  const unsigned char* data = input + 4;
  const std::size_t n = size - 4;

  const std::uint16_t reference = crc16::update_bytewise(start, data, n);
  const void* stop_at = std::memchr(data, stop, n);
  const std::size_t before_stop =
      stop_at ? static_cast<std::size_t>(static_cast<const unsigned char*>(stop_at) - data) : n;
  const std::uint16_t reference_until = crc16::update_bytewise(start, data, before_stop);

  for (const crc16::Implementation& impl : crc16::implementations()) {
    if (!impl.supported()) continue;
    if (impl.update(start, data, n) != reference) std::abort();
    // The same bytes in pieces whose lengths come from the split byte.
    std::uint16_t crc = start;
    std::size_t at = 0;
    for (unsigned piece = 1; at < n; piece = piece * 7 + splits + 1) {
      const std::size_t len = std::min<std::size_t>(piece % 997, n - at);
      crc = impl.update(crc, data + at, len);
      at += len;
    }
    if (crc != reference) std::abort();
    const crc16::StopScan scan = impl.update_until(start, data, n, stop);
    if (scan.folded != before_stop || scan.crc != reference_until) std::abort();
  }
  return 0;
}

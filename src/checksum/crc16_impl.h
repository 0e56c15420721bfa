// Internal to the checksum library: the implementations behind crc16_block
// and the run-time choice between them. Each implementation folds n bytes
// into a CRC and returns it; none of them allocates or checks arguments.
#ifndef TAMREL_CHECKSUM_CRC16_IMPL_H
#define TAMREL_CHECKSUM_CRC16_IMPL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "checksum/crc16.h"

namespace tamrel::crc16 {

// The update rule: one table lookup, one shift, one XOR per byte. Every
// faster method must agree with it bit for bit.
inline std::uint16_t update_byte(std::uint16_t crc, unsigned char byte) {
  return static_cast<std::uint16_t>((crc << 8) ^
                                    crc16_table[((crc >> 8) ^ byte) & 0xFFu]);
}

using UpdateFn = std::uint16_t (*)(std::uint16_t crc, const unsigned char* data,
                                   std::size_t size);

// The result of folding a run of bytes up to the first stop byte.
struct StopScan {
  std::uint16_t crc;
  std::size_t folded;  // bytes folded: the stop byte's offset, or all of them
};

using UpdateUntilFn = StopScan (*)(std::uint16_t crc, const unsigned char* data,
                                   std::size_t size, unsigned char stop);

// The offset of the first stop byte, or size when there is none.
inline std::size_t stop_offset(const unsigned char* data, std::size_t size, unsigned char stop) {
  const void* at = std::memchr(data, stop, size);
  return at == nullptr ? size
                       : static_cast<std::size_t>(static_cast<const unsigned char*>(at) - data);
}

// For implementations without a scan of their own: find the stop byte, then
// fold what comes before it.
template <UpdateFn Update>
StopScan update_until_stop(std::uint16_t crc, const unsigned char* data, std::size_t size,
                           unsigned char stop) {
  const std::size_t n = stop_offset(data, size, stop);
  return {Update(crc, data, n), n};
}

std::uint16_t update_bytewise(std::uint16_t crc, const unsigned char* data,
                              std::size_t size);
std::uint16_t update_slicing8(std::uint16_t crc, const unsigned char* data,
                              std::size_t size);
#if defined(__x86_64__) || defined(TAMREL_SIMDE)
// Only to be called where the matching x86 check has passed.
std::uint16_t update_pclmul(std::uint16_t crc, const unsigned char* data,
                            std::size_t size);
std::uint16_t update_vpclmul256(std::uint16_t crc, const unsigned char* data,
                                std::size_t size);
StopScan update_until_vpclmul256(std::uint16_t crc, const unsigned char* data,
                                 std::size_t size, unsigned char stop);
std::uint16_t update_vpclmul(std::uint16_t crc, const unsigned char* data,
                             std::size_t size);
// Looks for the stop byte in the same pass as it folds, at no extra loads.
StopScan update_until_vpclmul(std::uint16_t crc, const unsigned char* data,
                              std::size_t size, unsigned char stop);
#endif

#if defined(__aarch64__)
// Only to be called where arm::pmull_supported() has said yes.
std::uint16_t update_pmull(std::uint16_t crc, const unsigned char* data, std::size_t size);
namespace arm {
bool pmull_supported();
}
#endif

struct Implementation {
  const char* name;
  UpdateFn update;
  UpdateUntilFn update_until;
  bool (*supported)();  // whether this CPU can run it
};

// Every implementation compiled into this build, slowest (the reference)
// first. Tests and benchmarks run each one the CPU supports.
std::span<const Implementation> implementations();

// The name of the implementation that update() runs.
const char* chosen_implementation();

// The fastest supported implementation, chosen once on first use.
std::uint16_t update(std::uint16_t crc, const unsigned char* data,
                     std::size_t size);
StopScan update_until(std::uint16_t crc, const unsigned char* data, std::size_t size,
                      unsigned char stop);

}  // namespace tamrel::crc16

#endif

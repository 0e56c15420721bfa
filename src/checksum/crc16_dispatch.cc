// Chooses, once, the fastest implementation this CPU can run.
#include <atomic>

#include "checksum/crc16_impl.h"

#include "checksum/crc16_x86.h"

namespace tamrel::crc16 {
namespace {

bool always() { return true; }

constexpr Implementation kImplementations[] = {
    {"bytewise", update_bytewise, update_until_stop<update_bytewise>, always},
    {"slicing8", update_slicing8, update_until_stop<update_slicing8>, always},
#if TAMREL_X86_CODE
    {"pclmul", update_pclmul, update_until_stop<update_pclmul>, x86::pclmul_supported},
    {"vpclmul256", update_vpclmul256, update_until_vpclmul256, x86::vpclmul256_supported},
    {"vpclmul", update_vpclmul, update_until_vpclmul, x86::vpclmul_supported},
#endif
#if defined(__aarch64__)
    {"pmull", update_pmull, update_until_stop<update_pmull>, arm::pmull_supported},
#endif
};

const Implementation& choose() {
  const Implementation* best = &kImplementations[0];
  for (const Implementation& impl : kImplementations)
    if (impl.supported()) best = &impl;
  return *best;
}

std::uint16_t resolve_and_update(std::uint16_t crc, const unsigned char* data, std::size_t size);
StopScan resolve_and_update_until(std::uint16_t crc, const unsigned char* data, std::size_t size,
                                  unsigned char stop);

// Each starts at a resolver that replaces itself with the chosen
// implementation, so that after the first call the cost is one indirect call
// and no guard. Racing first calls choose the same; relaxed order suffices.
std::atomic<UpdateFn> g_update{resolve_and_update};
std::atomic<UpdateUntilFn> g_update_until{resolve_and_update_until};

std::uint16_t resolve_and_update(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  const UpdateFn best = choose().update;
  g_update.store(best, std::memory_order_relaxed);
  return best(crc, data, size);
}

StopScan resolve_and_update_until(std::uint16_t crc, const unsigned char* data, std::size_t size,
                                  unsigned char stop) {
  const UpdateUntilFn best = choose().update_until;
  g_update_until.store(best, std::memory_order_relaxed);
  return best(crc, data, size, stop);
}

}  // namespace

std::span<const Implementation> implementations() { return kImplementations; }

const char* chosen_implementation() { return choose().name; }

std::uint16_t update(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  return g_update.load(std::memory_order_relaxed)(crc, data, size);
}

StopScan update_until(std::uint16_t crc, const unsigned char* data, std::size_t size,
                      unsigned char stop) {
  return g_update_until.load(std::memory_order_relaxed)(crc, data, size, stop);
}

}  // namespace tamrel::crc16

// Chooses, once, the fastest implementation this CPU can run.
#include "checksum/crc16_impl.h"

#if defined(__x86_64__)
#include "checksum/crc16_x86.h"
#endif

namespace tamrel::crc16 {
namespace {

bool always() { return true; }

constexpr Implementation kImplementations[] = {
    {"bytewise", update_bytewise, always},
    {"slicing8", update_slicing8, always},
#if defined(__x86_64__)
    {"pclmul", update_pclmul, x86::pclmul_supported},
    {"vpclmul", update_vpclmul, x86::vpclmul_supported},
#endif
};

const Implementation& choose() {
  const Implementation* best = &kImplementations[0];
  for (const Implementation& impl : kImplementations)
    if (impl.supported()) best = &impl;
  return *best;
}

const Implementation& chosen() {
  static const Implementation& best = choose();
  return best;
}

}  // namespace

std::span<const Implementation> implementations() { return kImplementations; }

const char* chosen_implementation() { return chosen().name; }

std::uint16_t update(std::uint16_t crc, const unsigned char* data,
                     std::size_t size) {
  static const UpdateFn best = chosen().update;
  return best(crc, data, size);
}

}  // namespace tamrel::crc16

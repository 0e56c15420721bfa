// Chooses, once, the fastest implementation this CPU can run.
#include "checksum/crc16_impl.h"

namespace tamrel::crc16 {
namespace {

bool always() { return true; }

constexpr Implementation kImplementations[] = {
    {"bytewise", update_bytewise, always},
};

UpdateFn choose() {
  UpdateFn best = update_bytewise;
  for (const Implementation& impl : kImplementations)
    if (impl.supported()) best = impl.update;
  return best;
}

}  // namespace

std::span<const Implementation> implementations() { return kImplementations; }

std::uint16_t update(std::uint16_t crc, const unsigned char* data,
                     std::size_t size) {
  static const UpdateFn best = choose();
  return best(crc, data, size);
}

}  // namespace tamrel::crc16

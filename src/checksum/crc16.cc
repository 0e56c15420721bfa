#include "checksum/crc16.h"

#include <array>
#include <cstring>

#include "checksum/crc16_impl.h"
#include "checksum/crc16_poly.h"

namespace {

constexpr std::array<std::uint16_t, 256> kByteTable = tamrel::crc16::byte_table(0);

static_assert(kByteTable[1] == 0x1021 && kByteTable[7] == 0x70E7 &&
              kByteTable[128] == 0x9188 && kByteTable[255] == 0x1EF0);

}  // namespace

// The public table is a plain C array for C callers; spell it out from the
// compile-time one so it is constant-initialised and lives in read-only data.
#define TAMREL_T1(i) kByteTable[i]
#define TAMREL_T8(i)                                                  \
  TAMREL_T1(i), TAMREL_T1(i + 1), TAMREL_T1(i + 2), TAMREL_T1(i + 3), \
      TAMREL_T1(i + 4), TAMREL_T1(i + 5), TAMREL_T1(i + 6), TAMREL_T1(i + 7)
#define TAMREL_T64(i)                                                    \
  TAMREL_T8(i), TAMREL_T8(i + 8), TAMREL_T8(i + 16), TAMREL_T8(i + 24), \
      TAMREL_T8(i + 32), TAMREL_T8(i + 40), TAMREL_T8(i + 48), TAMREL_T8(i + 56)
extern "C" alignas(64) constinit const std::uint16_t crc16_table[256] = {
    TAMREL_T64(0), TAMREL_T64(64), TAMREL_T64(128), TAMREL_T64(192)};
#undef TAMREL_T64
#undef TAMREL_T8
#undef TAMREL_T1

extern "C" int crc16_block(const unsigned char* data, int length,
                           std::uint16_t* crc) {
  const std::uint16_t acc = *crc;  // the caller vouches for crc
  if (data == nullptr || length <= 0) return -1;
  *crc = tamrel::crc16::update(acc, data, static_cast<std::size_t>(length));
  return 0;
}

extern "C" int crc16_update(const void* data, std::size_t length, std::uint16_t* crc) {
  if (data == nullptr || crc == nullptr) return -1;
  if (length != 0)
    *crc = tamrel::crc16::update(*crc, static_cast<const unsigned char*>(data), length);
  return 0;
}

extern "C" int crc16_string(const char* text, std::uint16_t* crc) {
  const std::uint16_t acc = *crc;  // the caller vouches for crc
  if (text == nullptr || text[0] == '\0') return -1;
  *crc = tamrel::crc16::update(acc, reinterpret_cast<const unsigned char*>(text),
                               std::strlen(text));
  return 0;
}

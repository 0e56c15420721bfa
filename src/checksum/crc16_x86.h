// Internal to the checksum library: the carry-less-multiply folding shared
// by the x86-64 implementations. Built only for x86-64.
#ifndef TAMREL_CHECKSUM_CRC16_X86_H
#define TAMREL_CHECKSUM_CRC16_X86_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define TAMREL_TARGET_PCLMUL __attribute__((target("sse4.1,pclmul")))
#define TAMREL_TARGET_VPCLMUL \
  __attribute__((target("sse4.1,pclmul,avx2,avx512f,avx512bw,avx512vl,vpclmulqdq")))

namespace tamrel::crc16::x86 {

bool pclmul_supported();
bool vpclmul_supported();

// Folds the message bytes that follow a 128-bit block `block` (the message so
// far, reduced to 128 bits, most significant bit first), then reduces the
// whole to the 16-bit CRC. The AVX-512 code ends through here.
TAMREL_TARGET_PCLMUL std::uint16_t finish(__m128i block, const unsigned char* data,
                                          std::size_t size);

}  // namespace tamrel::crc16::x86

#endif

// Internal to the checksum library: the carry-less-multiply folding shared
// by the x86-64 implementations. Built for x86-64, and anywhere against
// SIMDe (TAMREL_SIMDE), which supplies the same intrinsics in portable C so
// that the tests run every x86 path on a CPU that lacks its instructions.
#ifndef TAMREL_CHECKSUM_CRC16_X86_H
#define TAMREL_CHECKSUM_CRC16_X86_H

#if defined(TAMREL_SIMDE)
#define TAMREL_X86_CODE 1
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#include <simde/x86/clmul.h>
// Emulated code must not be compiled for instructions the CPU may lack.
#define TAMREL_TARGET_PCLMUL
#define TAMREL_TARGET_VPCLMUL256
#define TAMREL_TARGET_VPCLMUL
// SIMDe has no zero-extending casts; inserting into zeros is the same.
#define TAMREL_ZEXT_256(x) _mm256_inserti128_si256(_mm256_setzero_si256(), (x), 0)
#define TAMREL_ZEXT_512(x) _mm512_inserti32x4(_mm512_setzero_si512(), (x), 0)
#elif defined(__x86_64__)
#define TAMREL_X86_CODE 1
#include <immintrin.h>
#define TAMREL_TARGET_PCLMUL __attribute__((target("sse4.1,pclmul")))
#define TAMREL_TARGET_VPCLMUL256 __attribute__((target("sse4.1,pclmul,avx2,vpclmulqdq")))
#define TAMREL_TARGET_VPCLMUL \
  __attribute__((target("sse4.1,pclmul,avx2,avx512f,avx512bw,avx512vl,vpclmulqdq")))
#define TAMREL_ZEXT_256(x) _mm256_zextsi128_si256(x)
#define TAMREL_ZEXT_512(x) _mm512_zextsi128_si512(x)
#else
#define TAMREL_X86_CODE 0
#endif

#if TAMREL_X86_CODE

#include <cstddef>
#include <cstdint>

namespace tamrel::crc16::x86 {

bool pclmul_supported();
bool vpclmul256_supported();
bool vpclmul_supported();

// Folds the message bytes that follow a 128-bit block `block` (the message so
// far, reduced to 128 bits, most significant bit first), then reduces the
// whole to the 16-bit CRC. The AVX-512 code ends through here.
// The CRC from a remainder of at most 80 bits that is already the message
// times x^16: when the last blocks are folded with multipliers 16 bits
// further along, they land here directly, a multiply sooner than through
// finish().
TAMREL_TARGET_PCLMUL std::uint16_t reduce_80(__m128i y);

TAMREL_TARGET_PCLMUL std::uint16_t finish(__m128i block, const unsigned char* data,
                                          std::size_t size);

}  // namespace tamrel::crc16::x86

#endif
#endif

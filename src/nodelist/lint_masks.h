// Internal to the nodelist library: the linter sees its input as 64-byte
// blocks of one bit mask each (bit k for byte k): the bytes a clean line's
// walk stops at, its commas and the bytes no clean entry holds (below 0x21,
// 0x7F and up). Each way of making them is declared here so that the tests
// can hold every one to the definition, whatever the CPU that runs them.
#ifndef TAMREL_NODELIST_LINT_MASKS_H
#define TAMREL_NODELIST_LINT_MASKS_H

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TAMREL_SIMDE)
#define TAMREL_LINT_AVX2 1
#else
#define TAMREL_LINT_AVX2 0
#endif

namespace tamrel::nodelist {

// SSE2 where the target has it, byte by byte elsewhere.
void lint_classify_plain(const unsigned char* p, std::size_t blocks, std::uint64_t* stops);
#if TAMREL_LINT_AVX2
void lint_classify_avx2(const unsigned char* p, std::size_t blocks, std::uint64_t* stops);
bool lint_can_classify_avx2();
#endif

}  // namespace tamrel::nodelist

#endif

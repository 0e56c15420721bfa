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
#define TAMREL_LINT_BMI 1
#else
#define TAMREL_LINT_AVX2 0
#define TAMREL_LINT_BMI 0
#endif

struct nodelist_linter;

namespace tamrel::nodelist {

// SSE2 where the target has it, byte by byte elsewhere.
void lint_classify_plain(const unsigned char* p, std::size_t blocks, std::uint64_t* stops);
#if TAMREL_LINT_AVX2
void lint_classify_avx2(const unsigned char* p, std::size_t blocks, std::uint64_t* stops);
bool lint_can_classify_avx2();
#endif

// The clean-line walk is compiled for any CPU and, where there is BMI1 and
// BMI2, for those too; a linter takes the second where it can. This makes
// it take the first, so that the tests hold both to the same findings.
void lint_walk_plainly(nodelist_linter* linter);
#if TAMREL_LINT_BMI
bool lint_can_walk_bmi();
#endif

}  // namespace tamrel::nodelist

#endif

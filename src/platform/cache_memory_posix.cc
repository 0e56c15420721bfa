#include <sys/mman.h>

#include <cstdint>

#include "platform/cache_memory.h"

namespace tamrel::platform {

void* reserve_cache_memory(std::size_t bytes) {
  // Large pages need their 2 MiB alignment: a spare 2 MiB to align within.
  constexpr std::size_t kLarge = std::size_t{2} << 20;
#ifdef MAP_NORESERVE
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
#else
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
#endif
  void* const mapped = ::mmap(nullptr, bytes + kLarge, PROT_READ | PROT_WRITE, kFlags, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(mapped) + kLarge - 1) & ~(kLarge - 1);
  void* const aligned = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
  // Advice only: where large pages are off, the memory is the same, in
  // small pages.
  ::madvise(aligned, bytes, MADV_HUGEPAGE);
#endif
  return aligned;
}

}  // namespace tamrel::platform

#include <windows.h>

#include "platform/cache_memory.h"

namespace tamrel::platform {

// Large pages on Windows need a privilege users seldom hold: memory in
// small pages, charged against the commit limit at once and given pages by
// the system as it is touched.
void* reserve_cache_memory(std::size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

}  // namespace tamrel::platform

// Memory for a cache that fills as it is used (SQLite's pages while a list
// goes in). It is reserved at once and backed as it is touched; on Linux in
// 2 MiB pages where the system allows them, because a fault costs several
// microseconds on the machines this runs on and a list's database touches
// thousands of 4 KiB pages.
#ifndef TAMREL_PLATFORM_CACHE_MEMORY_H
#define TAMREL_PLATFORM_CACHE_MEMORY_H

#include <cstddef>

namespace tamrel::platform {

// bytes of zeroed memory, or nullptr when none could be had. It is never
// given back: it serves until the process ends.
void* reserve_cache_memory(std::size_t bytes);

}  // namespace tamrel::platform

#endif

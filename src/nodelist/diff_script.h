// Internal to the nodelist library: the two halves of nodelist_make_diff,
// for the tests and the fuzz target, which feed them lists with no valid
// header at all.
#ifndef TAMREL_NODELIST_DIFF_SCRIPT_H
#define TAMREL_NODELIST_DIFF_SCRIPT_H

#include <cstddef>
#include <cstdint>

namespace tamrel::nodelist {

// A heap buffer the caller frees with std::free.
struct DiffBytes {
  unsigned char* data = nullptr;
  std::size_t size = 0;
};

struct DiffCounts {
  std::uint64_t copied = 0;
  std::uint64_t deleted = 0;
  std::uint64_t added = 0;
  bool coarse = false;
};

// The diff from the old list to the new one, each taken up to its first
// 0x1A, with no check of their headers. The old list must have a first line
// (at least one byte before any 0x1A): the diff opens with a copy of it.
// False when memory runs out or the old list has no first line.
// cost_limit bounds the rounds of each middle-snake search before a coarser
// split is taken, and with it the work of the whole search (0: the
// library's own bounds); the tests set it low to reach the coarse paths on
// small lists.
bool make_diff_script(const unsigned char* old_list, std::size_t old_size, const unsigned char* new_list,
                      std::size_t new_size, DiffBytes* diff, DiffCounts* counts, std::ptrdiff_t cost_limit = 0);

// Whether applying diff to the old list rebuilds the new list exactly (up
// to its first 0x1A), as tamrel-apply would apply it.
bool diff_rebuilds(const unsigned char* old_list, std::size_t old_size, const unsigned char* diff,
                   std::size_t diff_size, const unsigned char* new_list, std::size_t new_size);

}  // namespace tamrel::nodelist

#endif

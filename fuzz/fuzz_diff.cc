// The diff maker over arbitrary pairs of lists: the diff it makes, applied
// by the applier, must give back the new list exactly (up to its 0x1A);
// the library's own proof must agree; and a diff made without the coarse
// fallback must be as short as the longest common subsequence allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nodelist/apply.h"
#include "nodelist/diff_script.h"

namespace {

struct Memory {
  const unsigned char* data;
  std::size_t size;
  std::size_t at = 0;
};

long read_memory(void* context, unsigned char* buffer, std::size_t capacity) {
  auto* m = static_cast<Memory*>(context);
  const std::size_t n = std::min(capacity, m->size - m->at);
  if (n > 0) std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return static_cast<long>(n);
}

int append(void* context, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

std::vector<std::string> lines_of(const unsigned char* data, std::size_t size) {
  std::vector<std::string> lines;
  const auto* end = static_cast<const unsigned char*>(std::memchr(data, 0x1A, size));
  if (end != nullptr) size = static_cast<std::size_t>(end - data);
  for (std::size_t at = 0; at < size;) {
    const void* lf = std::memchr(data + at, '\n', size - at);
    const std::size_t stop = lf == nullptr ? size : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data) + 1;
    lines.emplace_back(reinterpret_cast<const char*>(data + at), stop - at);
    at = stop;
  }
  return lines;
}

std::size_t shortest_edit(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> next(b.size() + 1, 0), row(b.size() + 1, 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;)
      row[j] = a[i] == b[j] ? next[j + 1] + 1 : std::max(next[j], row[j + 1]);
    std::swap(row, next);
  }
  return a.size() + b.size() - 2 * next[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 2) return 0;
  // The first byte cuts the rest into the two lists; the second sets the
  // search's cost bound (0: the library's own), to reach the coarse path.
  const std::size_t rest = size - 2;
  const std::size_t cut = rest * input[0] / 255;
  const unsigned char* old_list = input + 2;
  const unsigned char* new_list = input + 2 + cut;
  const std::size_t new_size = rest - cut;
  const std::ptrdiff_t cost_limit = input[1] % 8;
  tamrel::nodelist::DiffBytes diff;
  tamrel::nodelist::DiffCounts counts;
  const bool made = tamrel::nodelist::make_diff_script(old_list, cut, new_list, new_size, &diff, &counts, cost_limit);
  // Only an old list without a first line has no diff.
  if (!made) {
    if (cut > 0 && old_list[0] != 0x1A) std::abort();
    return 0;
  }
  Memory old_source{old_list, cut}, diff_source{diff.data, diff.size};
  std::string out;
  const auto r = tamrel::nodelist::apply_diff({read_memory, &old_source}, {read_memory, &diff_source}, {append, &out});
  if (r.status != tamrel::nodelist::ApplyStatus::kOk && r.status != tamrel::nodelist::ApplyStatus::kMismatch)
    std::abort();
  const std::vector<std::string> a = lines_of(old_list, cut), b = lines_of(new_list, new_size);
  std::string expected;
  for (const auto& l : b) expected += l;
  if (out != expected + "\x1A") std::abort();
  if (!tamrel::nodelist::diff_rebuilds(old_list, cut, diff.data, diff.size, new_list, new_size)) std::abort();
  if (std::memchr(diff.data, 0x1A, diff.size) != nullptr) std::abort();
  if (counts.copied + counts.deleted != a.size() || counts.copied + counts.added != b.size()) std::abort();
  if (!counts.coarse && a.size() * b.size() <= 1000000 && counts.added + counts.deleted != shortest_edit(a, b))
    std::abort();
  std::free(diff.data);
  return 0;
}

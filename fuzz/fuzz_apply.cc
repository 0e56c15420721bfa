// The diff reader over arbitrary old lists and diffs: it must end (no hang),
// stay within memory, never write more than its inputs hold, and any result
// it reports as verified must pass the header check when checked anew.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nodelist/apply.h"
#include "nodelist/check.h"

namespace {

struct Memory {
  const unsigned char* data;
  std::size_t size;
  std::size_t at = 0;
  std::size_t piece;  // reads come in pieces of this size, to move line ends across them
};

long read_memory(void* context, unsigned char* buffer, std::size_t capacity) {
  auto* m = static_cast<Memory*>(context);
  std::size_t n = m->size - m->at;
  if (n > capacity) n = capacity;
  if (n > m->piece) n = m->piece;
  std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return static_cast<long>(n);
}

int append(void* context, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 2) return 0;
  // The first byte cuts the rest into the old list and the diff; the
  // second sets the read size.
  const std::size_t rest = size - 2;
  const std::size_t cut = rest * input[0] / 255;
  const std::size_t piece = std::size_t{input[1]} * 7 + 1;
  Memory old_list{input + 2, cut, 0, piece};
  Memory diff{input + 2 + cut, rest - cut, 0, piece};
  std::string out;
  const auto r = tamrel::nodelist::apply_diff({read_memory, &old_list}, {read_memory, &diff}, {append, &out});
  if (out.size() > rest + 1) std::abort();
  switch (r.status) {
    case tamrel::nodelist::ApplyStatus::kOk: {
      nodelist_check_result again{};
      if (nodelist_check_memory(out.data(), out.size(), &again) != 0) std::abort();
      if (!again.has_header_crc || again.header_crc != again.body_crc) std::abort();
      if (again.body_crc != r.check.body_crc || out.back() != '\x1A') std::abort();
      break;
    }
    case tamrel::nodelist::ApplyStatus::kMalformed:
      if (r.diff_line < 2 || r.message == nullptr) std::abort();
      break;
    case tamrel::nodelist::ApplyStatus::kNotThisList:
      if (!out.empty()) std::abort();
      break;
    default:
      break;
  }
  return 0;
}

// The file checksum against an independent model of the nodelist body:
// fuzzer bytes are written to a file and read back through crc16_file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "checksum/crc16_file.h"

namespace {

// After the first LF, up to the first 0x1A; bit by bit, no table.
std::uint16_t model(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && data[i] != 0x0A) ++i;
  if (i == size) return 0;
  std::uint32_t crc = 0;
  for (++i; i < size && data[i] != 0x1A; ++i) {
    crc ^= static_cast<std::uint32_t>(data[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1) ^ 0x11021u : crc << 1;
  }
  return static_cast<std::uint16_t>(crc);
}

// One scratch file per fuzzing process, removed when the process exits.
struct Scratch {
  std::string path = "/tmp/tamrel-fuzz-file-" + std::to_string(::getpid());
  ~Scratch() { std::remove(path.c_str()); }
};

const std::string& scratch_path() {
  static const Scratch scratch;
  return scratch.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratch_path().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  std::uint16_t crc = 0x5A5A;
  if (crc16_file(scratch_path().c_str(), &crc) != 0) std::abort();
  if (crc != model(data, size)) std::abort();
  return 0;
}

// Hosts without POSIX I/O (Windows): the C library's binary streams, with
// their own buffering turned off since every read is already a large block.
#include <cstdio>
#include <memory>
#include <cstdlib>

#include "platform/file_reader.h"

namespace tamrel::platform {
namespace {

constexpr std::size_t kBufferSize = 128 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

bool read_file(const char* path, ChunkSink sink) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  std::unique_ptr<unsigned char, FreeDeleter> buffer(
      static_cast<unsigned char*>(std::malloc(kBufferSize)));
  if (!buffer) return false;
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  for (;;) {
    const std::size_t n = std::fread(buffer.get(), 1, kBufferSize, file.get());
    if (n > 0 && !sink.consume(sink.context, buffer.get(), n)) return true;
    if (n < kBufferSize) return !std::ferror(file.get());
  }
}

}  // namespace tamrel::platform

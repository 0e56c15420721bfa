// Hosts without POSIX I/O (Windows): the C library's binary streams, with
// their own buffering turned off since every read is already a large block.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/file_reader.h"

namespace tamrel::platform {
namespace {

constexpr std::size_t kBufferSize = 128 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Paths are UTF-8, as the command passes them, so that any file can be
// named; a path that is not valid UTF-8 is taken in the ANSI code page, as
// the C library would.
std::FILE* open_binary(const char* path) {
#ifdef _WIN32
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n > 0) {
    auto* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(n)));
    if (wide == nullptr) return nullptr;
    std::FILE* f = nullptr;
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, n) == n)
      f = ::_wfopen(wide, L"rb");
    std::free(wide);
    return f;
  }
#endif
  return std::fopen(path, "rb");
}

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

bool read_file(const char* path, ChunkSink sink) {
  std::unique_ptr<std::FILE, FileCloser> file(open_binary(path));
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

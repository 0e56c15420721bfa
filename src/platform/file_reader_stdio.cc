// Hosts without POSIX I/O (Windows): the C library's binary streams, with
// their own buffering turned off since every read is already a large block.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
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

}  // namespace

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

namespace {

// The buffer starts on a page boundary: copies into destinations a few bytes
// past one run several times slower on some CPUs.
constexpr std::size_t kBufferAlignment = 4096;

#ifdef _WIN32
struct AlignedDeleter {
  void operator()(unsigned char* p) const { ::_aligned_free(p); }
};
unsigned char* aligned_buffer(std::size_t size) {
  return static_cast<unsigned char*>(::_aligned_malloc(size, kBufferAlignment));
}
#else
struct AlignedDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
unsigned char* aligned_buffer(std::size_t size) {
  return static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, size));
}
#endif

bool read_stream(std::FILE* file, ChunkSink sink) {
  std::unique_ptr<unsigned char, AlignedDeleter> buffer(aligned_buffer(kBufferSize));
  if (!buffer) return false;
  std::setvbuf(file, nullptr, _IONBF, 0);
  for (;;) {
    const std::size_t n = std::fread(buffer.get(), 1, kBufferSize, file);
    if (n > 0 && !sink.consume(sink.context, buffer.get(), n)) return true;
    if (n < kBufferSize) return !std::ferror(file);
  }
}

}  // namespace

bool read_file(const char* path, ChunkSink sink) {
  std::unique_ptr<std::FILE, FileCloser> file(open_binary(path));
  if (!file) return false;
  return read_stream(file.get(), sink);
}

bool read_standard_input(ChunkSink sink) {
#ifdef _WIN32
  ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
  return read_stream(stdin, sink);
}

}  // namespace tamrel::platform

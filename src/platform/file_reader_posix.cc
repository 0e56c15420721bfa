// POSIX hosts: plain read(2) into one heap buffer, no stdio layer between the
// kernel and the checksum.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/file_reader.h"

namespace tamrel::platform {
namespace {

// One buffer size for every file. Measured on page-cached files (AMD EPYC,
// family 26): a larger buffer for large files used to pay, but with the
// buffer on a page boundary 128 KiB and 512 KiB read a 1 GiB file equally
// fast (medians 117.2 and 117.0 ms, interleaved runs), and for a few
// megabytes, a typical nodelist, the smaller one faults in fewer pages. It
// stays within the L2 cache while the checksum walks it.
constexpr std::size_t kBufferSize = 128 * 1024;

// The buffer starts on a page boundary. malloc serves this size with mmap
// and hands back a pointer 16 bytes into a page; on AMD Zen 3 the kernel's
// copy out of the page cache into a destination at page offsets 1 to 31
// runs several times slower (read(2) of a cached 1 GiB file with 512 KiB
// reads: 435 ms at offset 16 against 110 ms at offset 0).
constexpr std::size_t kBufferAlignment = 4096;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};

bool read_all(int fd, ChunkSink sink) {
  std::unique_ptr<unsigned char, FreeDeleter> buffer(
      static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, kBufferSize)));
  if (!buffer) return false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kBufferSize);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!sink.consume(sink.context, buffer.get(), static_cast<std::size_t>(n))) return true;
  }
}

}  // namespace

bool read_file(const char* path, ChunkSink sink) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  return read_all(fd.get(), sink);
}

bool read_standard_input(ChunkSink sink) { return read_all(STDIN_FILENO, sink); }

std::FILE* open_binary(const char* path) { return std::fopen(path, "rbe"); }

}  // namespace tamrel::platform

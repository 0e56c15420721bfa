// POSIX hosts: plain read(2) into one heap buffer, no stdio layer between the
// kernel and the checksum.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/file_reader.h"

namespace tamrel::platform {
namespace {

// Measured on page-cached files: for a few megabytes (a typical nodelist)
// the cost of faulting in a fresh buffer outweighs the system calls saved by
// a larger one; past that, fewer and larger reads win. Both sizes stay
// within the L2 cache while the checksum walks them.
constexpr std::size_t kSmallBuffer = 128 * 1024;
constexpr std::size_t kLargeBuffer = 512 * 1024;
constexpr off_t kLargeFile = 16 * 1024 * 1024;

// The buffer starts on a page boundary. malloc serves these sizes with mmap
// and hands back a pointer 16 bytes into a page; on AMD Zen the kernel's copy
// out of the page cache into a destination at page offsets 1 to 31 runs
// several times slower (read(2) of a cached 1 GiB file with 512 KiB reads:
// 435 ms at offset 16 against 110 ms at offset 0).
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
  struct stat st;
  const std::size_t buffer_size =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLargeFile ? kLargeBuffer
                                                                               : kSmallBuffer;
  std::unique_ptr<unsigned char, FreeDeleter> buffer(
      static_cast<unsigned char*>(std::aligned_alloc(kBufferAlignment, buffer_size)));
  if (!buffer) return false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), buffer_size);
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

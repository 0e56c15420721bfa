// POSIX hosts: plain read(2) into one heap buffer, no stdio layer between the
// kernel and the checksum.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/file_reader.h"

namespace tamrel::platform {
namespace {

// Large enough that system-call overhead vanishes next to copying, small
// enough to stay in the L2 cache while the checksum walks it.
constexpr std::size_t kBufferSize = 128 * 1024;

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

}  // namespace

bool read_file(const char* path, ChunkSink& sink) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kBufferSize]);
  if (!buffer) return false;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.get(), kBufferSize);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!sink.consume(buffer.get(), static_cast<std::size_t>(n))) return true;
  }
}

}  // namespace tamrel::platform

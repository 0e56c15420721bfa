#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/replace_file.h"

namespace tamrel::platform {
namespace {

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int Replacement::begin(const char* target) {
  discard();
  // Follow links so that the link stays a link and its target is replaced.
  char* resolved = ::realpath(target, nullptr);
  if (resolved == nullptr) return errno;
  target_ = resolved;
  std::free(resolved);
  struct stat st;
  if (::stat(target_.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  mode_ = st.st_mode & 07777u;

  // The same folder, so that the rename cannot cross file systems.
  std::string pattern = target_ + ".tamrel-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return errno;
  fd_ = fd;
  temp_ = pattern;
  return 0;
}

int Replacement::write(const void* data, std::size_t size) {
  if (fd_ < 0) return EBADF;
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int Replacement::commit() {
  if (fd_ < 0) return EBADF;
  int error = 0;
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0 || ::fsync(fd_) != 0) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return error;
  }
  temp_.clear();
  // Make the rename itself durable; the contents already are, so a failure
  // here changes nothing the user could act on.
  const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

void Replacement::discard() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  errno = saved;
}

}  // namespace tamrel::platform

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

bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int Replacement::begin(const char* target) {
  discard();
  // Follow links so that the link stays a link and its target is replaced.
  struct stat st;
  if (char* resolved = ::realpath(target, nullptr)) {
    target_ = resolved;
    std::free(resolved);
    if (::stat(target_.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    mode_ = st.st_mode & 07777u;
  } else if (errno == ENOENT && ::lstat(target, &st) != 0) {
    // A new file: made where it is named, with the permissions the user's
    // umask gives a new file.
    target_ = target;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666u & ~static_cast<unsigned>(mask);
  } else {
    return errno;  // a dangling link among others: not ours to resolve
  }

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

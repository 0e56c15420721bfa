/*
 * Reads one command operand through a single descriptor and at most one 128 KiB buffer, on POSIX
 * and on Windows. Small native functions hide the platform; the Input methods on top of them hold
 * the logic. Bytes of buffer_ between at_ and held_ have come from the system but have not been
 * handed out, so read(), pump() and spool() use them up before asking for more. position_ counts
 * what was handed out and can therefore lag behind the descriptor's own offset after a peek().
 * Until open() has succeeded, peek(), read(), pump(), seek() and spool() answer EBADF.
 */
#include "platform/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <malloc.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tamrel::platform {
namespace {

// The buffer starts on a page boundary: copies out of the page cache into a
// destination a few bytes past one run several times slower on some CPUs.
constexpr std::size_t kAlignment = 4096;

#ifdef _WIN32
using Stat = struct _stati64;
int native_fstat(int fd, Stat* st) { return ::_fstati64(fd, st); }
long native_read(int fd, unsigned char* buffer, std::size_t capacity) {
  // _read() returns an int, so one call is held to 1 GiB; a larger request simply comes back
  // short.
  const unsigned n = capacity > 0x40000000u ? 0x40000000u : static_cast<unsigned>(capacity);
  return ::_read(fd, buffer, n);
}
long long native_seek(int fd, long long offset, int whence) { return ::_lseeki64(fd, offset, whence); }
int native_close(int fd) { return ::_close(fd); }
int native_write(int fd, const unsigned char* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(size));
}
unsigned char* aligned_buffer(std::size_t size) {
  return static_cast<unsigned char*>(::_aligned_malloc(size, kAlignment));
}
// Memory from _aligned_malloc() must go back through _aligned_free(), never free(), hence a
// release function for each platform.
void free_buffer(unsigned char* p) { ::_aligned_free(p); }

// Paths are UTF-8, as the commands pass them; one that is not valid UTF-8
// is taken in the ANSI code page, as the C library would.
void make_blocking(int) {}
int native_open(const char* path, bool) {
  // The length -1 makes the count n include the terminating zero, so the converted path needs no
  // extra room. A result of 0 means the bytes are not valid UTF-8.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) return ::_open(path, _O_RDONLY | _O_BINARY);
  auto* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(n)));
  if (wide == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int fd = -1;
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, n) == n) {
    fd = ::_wopen(wide, _O_RDONLY | _O_BINARY);
    // The C library says EACCES of a folder; the commands say what it is.
    if (fd < 0 && errno == EACCES) {
      const DWORD attributes = ::GetFileAttributesW(wide);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
    }
  }
  std::free(wide);
  return fd;
}

// An unnamed scratch file: Windows deletes it when its last handle closes,
// the process's end included.
int scratch_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // GetTempFileNameW() with 0 as its number creates the file itself, so the open below truncates
  // an existing file instead of creating one. These calls report through GetLastError(), so errno
  // has to be set by hand.
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"tam", 0, name) == 0) {
    errno = EACCES;
    return -1;
  }
  return ::_wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY | _O_SHORT_LIVED);
}

// Text mode would turn CR LF into LF and stop at a Ctrl-Z byte, which would damage binary input.
int standard_input() {
  ::_setmode(0, _O_BINARY);
  return 0;
}
#else
using Stat = struct stat;
int native_fstat(int fd, Stat* st) { return ::fstat(fd, st); }
long native_read(int fd, unsigned char* buffer, std::size_t capacity) {
  return static_cast<long>(::read(fd, buffer, capacity));
}
long long native_seek(int fd, long long offset, int whence) {
  return static_cast<long long>(::lseek(fd, static_cast<off_t>(offset), whence));
}
int native_close(int fd) { return ::close(fd); }
int native_write(int fd, const unsigned char* data, std::size_t size) {
  // The count fits an int because spool(), the one caller, passes no more than a buffer's worth.
  return static_cast<int>(::write(fd, data, size));
}
unsigned char* aligned_buffer(std::size_t size) {
  // aligned_alloc() wants a size that is a multiple of the alignment: kBufferSize is 32 pages of
  // 4096 bytes. Keep that true if either number changes.
  return static_cast<unsigned char*>(std::aligned_alloc(kAlignment, size));
}
void free_buffer(unsigned char* p) { std::free(p); }
int native_open(const char* path, bool nonblocking) {
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | (nonblocking ? O_NONBLOCK : 0));
}
// O_NONBLOCK was wanted for the open alone; left on, a later read could fail with EAGAIN instead
// of waiting.
void make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// An unnamed scratch file: nothing is left behind, whatever ends the process.
int scratch_file() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
#ifdef O_TMPFILE
  const int unnamed = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three errors mean that the kernel or the file system does not offer O_TMPFILE, so a
  // named file is tried. Anything else, such as a missing folder, would stop mkstemp() too and is
  // returned as it is.
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return unnamed;
#endif
  const std::size_t length = std::strlen(folder);
  // sizeof counts the literal's terminating zero: "/tmp" needs 4 + 15 = 19 bytes.
  char* name = static_cast<char*>(std::malloc(length + sizeof "/tamrel-XXXXXX"));
  if (name == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(name, folder, length);
  std::memcpy(name + length, "/tamrel-XXXXXX", sizeof "/tamrel-XXXXXX");
  const int fd = ::mkstemp(name);
  // The name goes at once; the file's data lives on until the descriptor is closed.
  if (fd >= 0) ::unlink(name);
  std::free(name);
  return fd;
}

int standard_input() { return 0; }
#endif

}  // namespace

// Closes whatever was open before, so one Input can serve several operands in turn. If fstat fails
// the open still succeeds, but the input counts as not rewindable.
int Input::open(const char* path, bool regular_only) {
  close();
  const bool standard = path[0] == '-' && path[1] == '\0';
  const int fd = standard ? standard_input() : native_open(path, regular_only);
  if (fd < 0) return errno != 0 ? errno : ENOENT;
  fd_ = fd;
  owned_ = !standard;
  Stat st;
  if (native_fstat(fd_, &st) == 0) {
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
      close();
      return EISDIR;
    }
    if (regular_only && (st.st_mode & S_IFMT) != S_IFREG) {
      close();
      return EINVAL;
    }
    // Standard input was not opened here and its flags are shared with other processes holding the
    // same open file, so they are left alone.
    if (regular_only && !standard) make_blocking(fd_);
#if defined(F_SETPIPE_SZ)
    // A pipe holds 64 KiB: the writer and this reader would take turns
    // every 64 KiB. A larger one lets each run longer (a failure leaves the
    // pipe as it was).
    if ((st.st_mode & S_IFMT) == S_IFIFO) ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
#endif
    regular_ = (st.st_mode & S_IFMT) == S_IFREG;
    if (regular_) {
      size_ = static_cast<std::uint64_t>(st.st_size);
      // Standard input may be a file the shell opened part-way through; a
      // rewind goes back to where it stood, not to the file's start.
      const long long at = native_seek(fd_, 0, SEEK_CUR);
      if (at < 0) {
        regular_ = false;
      } else {
        base_ = static_cast<std::uint64_t>(at);
        // A 1000-byte file that the shell has read up to 300 gives base_ 300 and size_ 700; an
        // offset at or past the end gives size 0.
        size_ = size_ > base_ ? size_ - base_ : 0;
      }
    }
  }
  return 0;
}

// Returns every field to its initial state and frees the buffer, so pointers given out by peek()
// die here. A second call does nothing.
void Input::close() {
  if (owned_ && fd_ >= 0) native_close(fd_);
  fd_ = -1;
  owned_ = false;
  regular_ = false;
  size_ = position_ = base_ = 0;
  if (buffer_ != nullptr) free_buffer(buffer_);
  buffer_ = nullptr;
  at_ = held_ = 0;
  ended_ = false;
}

// The buffer is made on first need: an input used through read() alone never allocates one.
bool Input::ensure_buffer() {
  if (buffer_ == nullptr) buffer_ = aligned_buffer(kBufferSize);
  if (buffer_ == nullptr) errno = ENOMEM;
  return buffer_ != nullptr;
}

long Input::read_native(unsigned char* buffer, std::size_t capacity) {
  // The end is remembered, so a terminal or pipe is not asked again after peek() has already met
  // it. seek() and close() clear the flag.
  if (ended_) return 0;
  for (;;) {
    const long n = native_read(fd_, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) ended_ = true;
    return n;
  }
}

// The pointer handed back leads into buffer_, so a later peek(), pump(), spool() or close() may
// overwrite or free what it shows. position_ does not change.
int Input::peek(std::size_t want, const unsigned char** data, std::size_t* size) {
  if (fd_ < 0) return EBADF;
  if (!ensure_buffer()) return ENOMEM;
  if (want > kBufferSize) want = kBufferSize;
  // Moves the unread tail to the front to make room. With at_ 131000, held_ 131072 and want 512,
  // 72 bytes move and the next read has room for 131000. It also ensures that the loop below never
  // asks for zero bytes, which would look like the end.
  if (held_ - at_ < want && at_ > 0) {
    std::memmove(buffer_, buffer_ + at_, held_ - at_);
    held_ -= at_;
    at_ = 0;
  }
  while (held_ - at_ < want && !ended_) {
    const long n = read_native(buffer_ + held_, kBufferSize - held_);
    if (n < 0) return errno != 0 ? errno : EIO;
    held_ += static_cast<std::size_t>(n);
  }
  *data = buffer_ + at_;
  *size = held_ - at_;
  return 0;
}

long Input::read(unsigned char* buffer, std::size_t capacity) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (capacity > 0x40000000u) capacity = 0x40000000u;
  long n;
  // Held bytes go out first, without topping up from the system: 10 held bytes and a capacity of
  // 100 return 10. Callers must loop until 0. With nothing held, the system reads straight into
  // the caller's buffer.
  if (at_ < held_) {
    const std::size_t take = capacity < held_ - at_ ? capacity : held_ - at_;
    std::memcpy(buffer, buffer_ + at_, take);
    at_ += take;
    n = static_cast<long>(take);
  } else {
    n = read_native(buffer, capacity);
    if (n < 0) return -1;
  }
  position_ += static_cast<std::uint64_t>(n);
  return n;
}

bool Input::pump(ChunkSink sink) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (!ensure_buffer()) return false;
  for (;;) {
    if (at_ == held_) {
      at_ = held_ = 0;
      const long n = read_native(buffer_, kBufferSize);
      if (n < 0) return false;
      if (n == 0) return true;
      held_ = static_cast<std::size_t>(n);
    }
    const std::size_t size = held_ - at_;
    const unsigned char* data = buffer_ + at_;
    // The chunk counts as handed out before the sink sees it, so a sink that declines has still
    // consumed it whole, and reading resumes after it.
    at_ = held_;
    position_ += size;
    if (!sink.consume(sink.context, data, size)) return true;
  }
}

int Input::rewind() { return seek(0); }

int Input::seek(std::uint64_t offset) {
  if (fd_ < 0) return EBADF;
  if (!regular_) return EINVAL;
  // Offsets count from base_, where the input began, not from the file's start. The state below
  // changes only once the system has moved, so a failed seek leaves the buffer and position as
  // they were.
  if (native_seek(fd_, static_cast<long long>(base_ + offset), SEEK_SET) < 0) return errno;
  at_ = held_ = 0;
  ended_ = false;
  position_ = offset;
  return 0;
}

int Input::skip(std::uint64_t count) {
  // Counts from position_, since a peek() may have moved the descriptor further. After peeking
  // 4096 bytes at the start, skip(100) still lands on offset 100.
  if (regular_) return seek(position_ + count);
  unsigned char scratch[4096];
  while (count > 0) {
    const long n = read(scratch, count < sizeof scratch ? static_cast<std::size_t>(count) : sizeof scratch);
    if (n < 0) return errno != 0 ? errno : EIO;
    // The input ended before count bytes were passed; this is no error, and position() tells how
    // far it got.
    if (n == 0) break;
    count -= static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Bytes already peeked are still in the buffer and are copied first. On failure the original
// descriptor stays in place, but what was taken from it is gone, so the input cannot be read on
// from its start.
int Input::spool(std::uint64_t limit) {
  if (fd_ < 0) return EBADF;
  if (regular_) return 0;
  if (!ensure_buffer()) return ENOMEM;
  const int scratch = scratch_file();
  if (scratch < 0) return errno != 0 ? errno : EIO;
  std::uint64_t total = 0;
  int error = 0;
  for (;;) {
    if (at_ == held_) {
      at_ = held_ = 0;
      const long n = read_native(buffer_, kBufferSize);
      if (n < 0) {
        error = errno != 0 ? errno : EIO;
        break;
      }
      if (n == 0) break;
      held_ = static_cast<std::size_t>(n);
    }
    total += held_ - at_;
    // Checked before writing: with a limit of 100000, a second chunk of 65536 bytes makes 131072
    // and is refused unwritten.
    if (total > limit) {
      error = EFBIG;
      break;
    }
    while (at_ < held_) {
      const int n = native_write(scratch, buffer_ + at_, held_ - at_);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes is taken as an error, since trying again could go on forever.
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      at_ += static_cast<std::size_t>(n);
    }
    // The break inside the write loop leaves that loop alone; this one ends the copying.
    if (error != 0) break;
  }
  if (error != 0) {
    native_close(scratch);
    return error;
  }
  if (owned_) native_close(fd_);
  fd_ = scratch;
  owned_ = true;
  regular_ = true;
  size_ = total;
  base_ = 0;
  // Writing left the scratch file's offset at its end; this brings it back to the first byte and
  // empties the buffer.
  return seek(0);
}

std::FILE* scratch_stream() {
  const int fd = scratch_file();
  if (fd < 0) return nullptr;
#ifdef _WIN32
  std::FILE* stream = ::_fdopen(fd, "w+b");
#else
  std::FILE* stream = ::fdopen(fd, "w+b");
#endif
  if (stream == nullptr) {
    // Closing may overwrite errno, so the reason for the failure is kept across it. On success the
    // stream owns the descriptor.
    const int e = errno;
    native_close(fd);
    errno = e;
  }
  return stream;
}

}  // namespace tamrel::platform

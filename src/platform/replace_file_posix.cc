// The new contents are written where no one sees them and appear under the
// target's name only by a rename, so that the target is either wholly old or
// wholly new, and a replacement that goes no further leaves nothing.
//
// On Linux the new contents are an unnamed file (O_TMPFILE) in the target's
// folder; at commit it is linked in under a short temporary name, which the
// rename then puts over the target. Whatever ends the process before that,
// SIGKILL included, the kernel frees the unnamed file: nothing is left. Only
// SIGKILL in the instant between the link and the rename can leave the short
// name (".tamrel-" and six letters or digits) behind; the other signals are
// held back over that instant.
//
// Where the system cannot make an unnamed file (another kernel, a file
// system without O_TMPFILE), the new contents get such a short name from the
// start, and handlers for SIGHUP, SIGINT, SIGQUIT and SIGTERM remove it
// before the signal takes its course; SIGKILL then leaves it behind.
//
// The temporary name is short and of fixed length, so that a target whose
// name is as long as the file system allows can still be replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/replace_file.h"

namespace tamrel::platform {
namespace {

constexpr char kTempPrefix[] = ".tamrel-";
constexpr std::size_t kTempLetters = 6;
constexpr std::size_t kTempName = sizeof kTempPrefix - 1 + kTempLetters + 1;  // with the NUL

// A fresh temporary name; not secret, only unlikely to be taken, and a taken
// one is met by O_EXCL or EEXIST and another drawn.
void draw_name(char (&name)[kTempName]) {
  static std::uint64_t counter = 0;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(::getpid()) << 40) ^
                    (++counter * 0x9E3779B97F4A7C15u);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr char kLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::memcpy(name, kTempPrefix, sizeof kTempPrefix - 1);
  for (std::size_t i = 0; i < kTempLetters; ++i, x /= sizeof kLetters - 1)
    name[sizeof kTempPrefix - 1 + i] = kLetters[x % (sizeof kLetters - 1)];
  name[kTempName - 1] = '\0';
}

// What the signal handlers may remove: named temporary files of the
// replacements under way. A slot is armed only while its file exists, and
// is armed and disarmed with the signals held back, so that a handler never
// misses a file nor removes a name that is no longer ours.
struct TempSlot {
  volatile sig_atomic_t armed;
  int dir;
  char name[kTempName];
};
constexpr int kSlots = 8;
TempSlot g_slots[kSlots];
bool g_slot_taken[kSlots];

constexpr int kRemovingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kHandled = static_cast<int>(std::size(kRemovingSignals)) + 1;  // and SIGXFSZ
struct sigaction g_previous[kHandled];
bool g_installed[kHandled];
int g_under_way = 0;  // replacements begun and not yet committed or discarded
bool g_named_only = false;

extern "C" void remove_temporaries_and_resignal(int signal_number) {
  for (TempSlot& slot : g_slots)
    if (slot.armed) ::unlinkat(slot.dir, slot.name, 0);
  // SA_RESETHAND has put back the default action, and SA_NODEFER lets the
  // signal act at once: the process ends as it would have.
  ::raise(signal_number);
}

// With a handler, a write past RLIMIT_FSIZE fails with EFBIG instead of
// ending the process, and the command can say which file it could not write.
extern "C" void note_file_size_limit(int) {}

class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kRemovingSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

// Takes over the signals while a replacement is under way, but only those
// left at their default action: one the caller ignores (nohup, a background
// job) stays ignored, and a handler of the caller's own stays.
void start_handling_signals() {
  if (g_under_way++ > 0) return;
  for (int i = 0; i < kHandled; ++i) {
    const bool size_limit = i == kHandled - 1;
    const int s = size_limit ? SIGXFSZ : kRemovingSignals[i];
    struct sigaction ours {};
    sigemptyset(&ours.sa_mask);
    if (size_limit) {
      ours.sa_handler = note_file_size_limit;
    } else {
      ours.sa_handler = remove_temporaries_and_resignal;
      ours.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    }
    g_installed[i] = ::sigaction(s, nullptr, &g_previous[i]) == 0 &&
                     !(g_previous[i].sa_flags & SA_SIGINFO) &&
                     g_previous[i].sa_handler == SIG_DFL && ::sigaction(s, &ours, nullptr) == 0;
  }
}

void stop_handling_signals() {
  if (--g_under_way > 0) return;
  for (int i = 0; i < kHandled; ++i) {
    if (!g_installed[i]) continue;
    ::sigaction(i == kHandled - 1 ? SIGXFSZ : kRemovingSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

// What an editor would refuse to overwrite without being forced. Root may
// write any file, but a file without a single write bit was made read-only
// on purpose, and root is refused it too.
int check_existing(const char* path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

#if defined(__linux__) && defined(O_TMPFILE)
// The name under which /proc shows an open file; linking it in is how an
// unnamed file gets a name without the privilege AT_EMPTY_PATH needs.
struct ProcName {
  explicit ProcName(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

// An unnamed file in dir, or -1 with errno. EOPNOTSUPP, EISDIR and EINVAL
// say the kernel or file system cannot make one; and if /proc does not show
// it, it could not be named at commit.
int open_unnamed(int dir, mode_t permissions, bool* unsupported) {
  const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
  if (fd < 0) {
    *unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return -1;
  }
  struct stat by_fd, by_proc;
  if (::fstat(fd, &by_fd) != 0 || ::stat(ProcName(fd).text, &by_proc) != 0 ||
      by_fd.st_dev != by_proc.st_dev || by_fd.st_ino != by_proc.st_ino) {
    ::close(fd);
    *unsupported = true;
    return -1;
  }
  return fd;
}

// Gives the unnamed file fd a short name in dir: 0 or an errno value.
int link_unnamed(int fd, int dir, char (&name)[kTempName]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    draw_name(name);
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != EEXIST &&
        ::linkat(AT_FDCWD, ProcName(fd).text, dir, name, AT_SYMLINK_FOLLOW) == 0)
      return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}
#endif

#ifdef __linux__
bool is_acl(const char* name) {
  return std::strcmp(name, "system.posix_acl_access") == 0 ||
         std::strcmp(name, "system.posix_acl_default") == 0;
}

// Reads a list or a value whose size may change between asking and reading.
template <typename Read>
bool read_sized(std::string* out, Read read) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    out->resize(static_cast<std::size_t>(size));
    const ssize_t got = read(out->data(), out->size());
    if (got >= 0) {
      out->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// The target's extended attributes onto the new file. ACLs must come
// across: a file whose ACL lets another user in must not lose it silently,
// so failing to copy one fails the replacement. The others (user.*, and
// security.* or trusted.* where the caller may set them) are copied where
// the system lets us and otherwise dropped. security.capability grants
// privilege as setuid does and is carried only with the owner.
int copy_attributes(const char* from, int to, bool owner_kept) {
  std::string names;
  if (!read_sized(&names, [&](char* p, std::size_t n) { return ::listxattr(from, p, n); }))
    return errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
  bool had_access_acl = false;
  std::string value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    if (*name == '\0') continue;
    if (std::strcmp(name, "security.capability") == 0 && !owner_kept) continue;
    had_access_acl |= std::strcmp(name, "system.posix_acl_access") == 0;
    const bool copied =
        read_sized(&value, [&](char* p, std::size_t n) { return ::getxattr(from, name, p, n); }) &&
        ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    if (!copied && is_acl(name)) return errno;
  }
  // An ACL the folder's default gave the new file is not the target's.
  if (!had_access_acl && ::fremovexattr(to, "system.posix_acl_access") != 0 && errno != ENODATA &&
      errno != ENOTSUP && errno != ENOSYS)
    return errno;
  return 0;
}
#endif

// What a name that resolves to nothing is: 0 when nothing is there, ENOENT
// when it is a dangling link (not ours to resolve), and EAGAIN when a file
// has appeared under it, or at the end of its link, since it was resolved,
// as when another run renames its list in at that moment; the caller then
// looks again.
int nothing_there(const char* target) {
  struct stat st;
  if (::lstat(target, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISLNK(st.st_mode)) return EAGAIN;
  // A link whose file has come to be since is no longer dangling.
  return ::stat(target, &st) == 0 ? EAGAIN : ENOENT;
}

// Enough looks that a name renamed over now and then settles; a link
// re-pointed without end is not.
constexpr int kLooks = 16;

}  // namespace

int Replacement::check_replaceable(const char* target) {
  for (int look = 0; look < kLooks; ++look) {
    struct stat st;
    if (::stat(target, &st) == 0) return check_existing(target, st);
    if (errno != ENOENT) return errno;
    if (const int e = nothing_there(target); e != EAGAIN) return e;
  }
  return ENOENT;
}

void Replacement::use_named_temporary_for_testing(bool named) { g_named_only = named; }

int Replacement::begin(const char* target) {
  discard();
  // Follow links so that the link stays a link and its target is replaced.
  struct stat st;
  for (int look = 0;; ++look) {
    if (char* resolved = ::realpath(target, nullptr)) {
      target_ = resolved;
      std::free(resolved);
      if (::stat(target_.c_str(), &st) != 0) return errno;
      if (const int e = check_existing(target_.c_str(), st); e != 0) return e;
      existed_ = true;
      mode_ = st.st_mode & 07777u;
      uid_ = st.st_uid;
      gid_ = st.st_gid;
      break;
    }
    if (errno != ENOENT) return errno;
    const int e = nothing_there(target);
    if (e == 0) {
      target_ = target;  // a new file, made where it is named
      existed_ = false;
      break;
    }
    if (e != EAGAIN || look + 1 == kLooks) return e == EAGAIN ? ENOENT : e;
  }

  // The same folder, so that the rename cannot cross file systems.
  const auto slash = target_.rfind('/');
  name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (name_.empty()) return EISDIR;
  const std::string folder =
      slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
  if (dir_ < 0 && errno == EACCES) dir_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dir_ < 0) return errno;
  start_handling_signals();

  // A new file gets what the umask (or the folder's default ACL) gives any
  // new file; a replacement is kept private until commit gives it the
  // target's permissions.
  const mode_t permissions = existed_ ? 0600 : 0666;
  bool unsupported = true;
#if defined(__linux__) && defined(O_TMPFILE)
  if (!g_named_only) {
    fd_ = open_unnamed(dir_, permissions, &unsupported);
    if (fd_ >= 0) return 0;
  }
#endif
  if (!unsupported) {
    const int e = errno;
    discard();
    return e;
  }

  for (int i = 0; i < kSlots && slot_ < 0; ++i) {
    if (g_slot_taken[i]) continue;
    g_slot_taken[i] = true;
    slot_ = i;
  }
  int error = EMFILE;
  if (slot_ >= 0) {
    TempSlot& slot = g_slots[slot_];
    const HeldSignals held;
    for (int attempt = 0; attempt < 100; ++attempt) {
      draw_name(slot.name);
      fd_ = ::openat(dir_, slot.name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, permissions);
      if (fd_ >= 0) {
        temp_ = slot.name;
        slot.dir = dir_;
        slot.armed = 1;
        return 0;
      }
      error = errno;
      if (error != EEXIST) break;
    }
  }
  discard();
  return error;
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

// Owner and group first: changing them clears the setuid and setgid bits,
// which the mode then sets again, but only with the owner (setuid) or the
// group (setgid) they were given for. Root can always keep both; another
// user keeps the group if a member of it, and otherwise the new file is the
// user's own, in the user's group, without those bits.
int Replacement::apply_attributes() {
  if (!existed_) return 0;
  struct stat now;
  if (::fstat(fd_, &now) != 0) return errno;
  const auto uid = static_cast<uid_t>(uid_);
  const auto gid = static_cast<gid_t>(gid_);
  bool owner_kept = now.st_uid == uid;
  bool group_kept = now.st_gid == gid;
  if (!owner_kept || !group_kept) {
    if (::fchown(fd_, uid, gid) == 0) {
      owner_kept = group_kept = true;
    } else if (!group_kept && ::fchown(fd_, static_cast<uid_t>(-1), gid) == 0) {
      group_kept = true;
    }
  }
  mode_t mode = static_cast<mode_t>(mode_);
  if (!owner_kept) mode &= static_cast<mode_t>(~S_ISUID);
  if (!group_kept) mode &= static_cast<mode_t>(~S_ISGID);
#ifdef __linux__
  if (const int e = copy_attributes(target_.c_str(), fd_, owner_kept); e != 0) return e;
#endif
  // Last, so that the mode is the target's even where an ACL set the group bits.
  return ::fchmod(fd_, mode) == 0 ? 0 : errno;
}

int Replacement::commit() {
  if (fd_ < 0) return EBADF;
  int error = apply_attributes();
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error == 0) {
    const HeldSignals held;
    if (temp_.empty()) {
#if defined(__linux__) && defined(O_TMPFILE)
      char name[kTempName];
      error = link_unnamed(fd_, dir_, name);
      const bool linked = error == 0;
      if (::close(fd_) != 0 && error == 0) error = errno;
      fd_ = -1;
      if (error == 0 && ::renameat(dir_, name, dir_, name_.c_str()) != 0) error = errno;
      if (error != 0 && linked) ::unlinkat(dir_, name, 0);
#else
      error = EBADF;  // an unnamed file is made only where it can be linked
#endif
    } else {
      if (::close(fd_) != 0) error = errno;
      fd_ = -1;
      if (error == 0 && ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) error = errno;
      if (error == 0) {
        g_slots[slot_].armed = 0;
        temp_.clear();
      }
    }
  }
  if (error != 0) {
    discard();
    return error;
  }
  // Make the rename itself durable; the contents already are, so a failure
  // here changes nothing the user could act on.
  ::fsync(dir_);
  discard();
  return 0;
}

void Replacement::discard() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    const HeldSignals held;
    ::unlinkat(dir_, temp_.c_str(), 0);
    g_slots[slot_].armed = 0;
  }
  temp_.clear();
  if (slot_ >= 0) g_slot_taken[slot_] = false;
  slot_ = -1;
  if (dir_ >= 0) {
    ::close(dir_);
    stop_handling_signals();
  }
  dir_ = -1;
  errno = saved;
}

}  // namespace tamrel::platform

// Replacing a user's file: what the new file keeps of the old one, what is
// refused before anything is read, and that nothing is left behind when the
// process is stopped part-way. Where a case differs between an unnamed and a
// named temporary file it runs with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/replace_file.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tamrel::platform::Replacement;
using tamrel::testing::read_bytes;
using tamrel::testing::TempDir;

int replace(const std::string& path, const std::string& contents) {
  Replacement r;
  if (const int e = r.begin(path.c_str()); e != 0) return e;
  if (const int e = r.write(contents.data(), contents.size()); e != 0) return e;
  return r.commit();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// Makes every test in a scope use a named temporary file, or not.
class NamedTemporary {
 public:
  explicit NamedTemporary(bool named) { Replacement::use_named_temporary_for_testing(named); }
  ~NamedTemporary() { Replacement::use_named_temporary_for_testing(false); }
};

TEST(Replacement, ANameAsLongAsTheFileSystemAllowsCanBeReplaced) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const NamedTemporary temporary(named);
    const TempDir dir;
    const std::string path = dir.write(std::string(250, 'n'), "old");
    EXPECT_EQ(replace(path, "new"), 0);
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_EQ(names_in(dir.path()).size(), 1u);
  }
}

#ifdef _WIN32
// What Windows keeps in a file's attributes rather than its mode: a hidden
// or system list stays so once replaced.
TEST(Replacement, AHiddenOrSystemFileStaysSo) {
  const TempDir dir;
  const std::string path = dir.write("H.NL", "old");
  const std::wstring wide = fs::path(path).wstring();
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(replace(path, "new"), 0);
  EXPECT_EQ(read_bytes(path), "new");
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
}

// A link is replaced through: the file it names takes the new contents.
TEST(Replacement, ALinkIsReplacedThrough) {
  const TempDir dir;
  const std::string real = dir.write("real.nl", "old");
  const std::wstring link = (dir.path() / "link.nl").wstring();
  // Unprivileged where the system allows it (developer mode). Wine says
  // it made one and makes none.
  if (!::CreateSymbolicLinkW(link.c_str(), fs::path(real).wstring().c_str(), 0x2) ||
      ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic link can be made here";
  EXPECT_EQ(replace((dir.path() / "link.nl").string(), "new"), 0);
  EXPECT_EQ(read_bytes(real), "new");
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}
#endif

#ifndef _WIN32
TEST(Replacement, KeepsOwnerGroupSetuidBitsAndExtendedAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  for (const bool named : {false, true}) {
    for (const unsigned mode : {0640u, 06755u}) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " mode " + std::to_string(mode));
      const NamedTemporary temporary(named);
      const TempDir dir;
      const std::string path = dir.write("list", "old");
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
#ifdef __linux__
      const bool xattrs = ::setxattr(path.c_str(), "user.note", "kept", 4, 0) == 0;
#endif
      ASSERT_EQ(replace(path, "new"), 0);
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(read_bytes(path), "new");
#ifdef __linux__
      if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
      } else {
        std::printf("user.* extended attributes not supported here: %s\n", std::strerror(errno));
      }
#endif
    }
  }
}

#ifdef __linux__
// An ACL in the kernel's form: a version, then tag, permissions and id.
std::string acl_with_user(unsigned user) {
  std::string acl;
  const auto put = [&](unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  const unsigned entries[][3] = {
      {0x01, 6, ~0u}, {0x02, 6, user}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return acl;
}

// An ACL letting another user in comes across; one the folder's default
// would give a new file does not appear on a target that had none.
TEST(Replacement, KeepsTheTargetsAclAndOnlyIt) {
  const TempDir dir;
  const std::string with_acl = dir.write("with", "old");
  const std::string without = dir.write("without", "old");
  ASSERT_EQ(::chmod(without.c_str(), 0640), 0);
  const std::string acl = acl_with_user(1234);
  if (::setxattr(with_acl.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      ::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no POSIX ACLs here: " << std::strerror(errno);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const NamedTemporary temporary(named);
    ASSERT_EQ(replace(with_acl, "new"), 0);
    ASSERT_EQ(replace(without, "new"), 0);
    char value[64];
    const ssize_t size = ::getxattr(with_acl.c_str(), "system.posix_acl_access", value, sizeof value);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), acl);
    EXPECT_LT(::getxattr(without.c_str(), "system.posix_acl_access", value, sizeof value), 0);
    struct stat st;
    ASSERT_EQ(::stat(without.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}
#endif

// Another user may write a root's file but cannot keep root as its owner:
// the setuid bit goes, and the setgid bit goes unless the user is in the
// file's group and so keeps it.
TEST(Replacement, DropsSetuidAndSetgidWithTheOwnerAndGroupNotKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user may write";
  for (const bool member : {false, true}) {
    SCOPED_TRACE(member ? "in the file's group" : "not in the file's group");
    const TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.write("list", "old");
    ASSERT_EQ(::chown(path.c_str(), 0, 4242), 0);
    ASSERT_EQ(::chmod(path.c_str(), 06777), 0);  // anyone may write it
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t group = 4242;
      const bool dropped = ::setgroups(member ? 1 : 0, &group) == 0 && ::setgid(65534) == 0 &&
                           ::setuid(65534) == 0;
      ::_exit(!dropped ? 3 : replace(path, "new") == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, member ? 4242u : 65534u);
    EXPECT_EQ(st.st_mode & 07777, member ? 02777u : 0777u);
    EXPECT_EQ(read_bytes(path), "new");
  }
}
#endif

// Each refused before it is opened: a FIFO with no writer would block an
// open for reading, and /dev/zero never ends. A read-only file is refused
// to root too, as an editor refuses it without a forced write.
TEST(Replacement, RefusesWhatIsNotAWritableRegularFile) {
  const TempDir dir;
  const std::string read_only = dir.write("read-only", "old");
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    std::string path;
    int error;
  };
  std::vector<Case> cases = {{read_only, EACCES}, {dir.path().string(), EISDIR}};
  std::size_t files = 1;
#ifndef _WIN32
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  ++files;
  cases.push_back({fifo, EINVAL});
  cases.push_back({"/dev/zero", EINVAL});
  // A link to nothing is not ours to resolve into a new file.
  const std::string dangling = (dir.path() / "dangling").string();
  ASSERT_EQ(::symlink("nowhere", dangling.c_str()), 0);
  ++files;
  cases.push_back({dangling, ENOENT});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Replacement::check_replaceable(c.path.c_str()), c.error);
    Replacement r;
    EXPECT_EQ(r.begin(c.path.c_str()), c.error);
  }
  EXPECT_EQ(read_bytes(read_only), "old");
  EXPECT_EQ(names_in(dir.path()).size(), files);
  EXPECT_EQ(Replacement::check_replaceable((dir.path() / "new").string().c_str()), 0);
  fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32
// Two runs that write one new list: the second may find the name empty, then
// taken by the first's rename a moment later. That is a file to replace,
// never a dangling link. Another thread renames a file in at varying moments
// after each look begins, so that some land inside the look.
TEST(Replacement, ANameTakenWhileItIsLookedUpIsAFileToReplace) {
  const TempDir dir;
  const std::string target = (dir.path() / "NODELIST.345").string();
  const std::string ready = (dir.path() / "ready").string();
  std::atomic<int> round{-1};
  std::atomic<bool> renamed{false};
  std::thread other([&] {
    for (int r = 0; r < 10000; ++r) {
      while (round.load() != r) {
      }
      for (int spin = (r * 37) % 3000; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
      ::rename(ready.c_str(), target.c_str());
      renamed.store(true);
    }
  });
  int refused = 0;
  for (int r = 0; r < 10000; ++r) {
    fs::remove(target);
    dir.write("ready", "new");
    renamed.store(false);
    round.store(r);
    const int checked = Replacement::check_replaceable(target.c_str());
    Replacement replacement;
    const int begun = replacement.begin(target.c_str());
    replacement.discard();
    refused += checked != 0 || begun != 0;
    while (!renamed.load()) {
    }
  }
  other.join();
  EXPECT_EQ(refused, 0);
}

// A child begins a replacement, writes, and is stopped: by a signal that
// ends it, or by the file-size limit, which must come back as EFBIG.
TEST(Replacement, LeavesNothingWhenStoppedPartWay) {
  for (const bool named : {false, true}) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGXFSZ}) {
      SCOPED_TRACE(std::string(named ? "named " : "unnamed ") + strsignal(signal_number));
      const TempDir dir;
      const std::string path = dir.write("list", "old");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        Replacement::use_named_temporary_for_testing(named);
        Replacement r;
        const std::string block(4096, 'x');
        if (r.begin(path.c_str()) != 0 || r.write(block.data(), block.size()) != 0) ::_exit(3);
        if (signal_number == SIGXFSZ) {
          const struct rlimit limit = {4096, RLIM_INFINITY};
          ::setrlimit(RLIMIT_FSIZE, &limit);
          const int error = r.write(block.data(), block.size());
          r.discard();  // as the command does on the way out; _exit runs no destructor
          ::_exit(error == EFBIG ? 0 : 4);
        }
        ::raise(signal_number);
        ::_exit(5);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (signal_number == SIGXFSZ)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      else
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list"});
      EXPECT_EQ(read_bytes(path), "old");
    }
  }
}
#endif

}  // namespace

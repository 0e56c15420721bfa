// Replacing a user's file: what the new file keeps of the old one, what is
// refused before anything is read, and that nothing is left behind when the
// process is stopped part-way. Where a case differs between an unnamed and a
// named temporary file it runs with both.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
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

TEST(Replacement, DropsSetuidAndSetgidWhenOwnerAndGroupCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file another user may write";
  const TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.write("list", "old");
  ASSERT_EQ(::chmod(path.c_str(), 06777), 0);  // root's, and anyone may write it
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(!dropped ? 3 : replace(path, "new") == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  EXPECT_EQ(read_bytes(path), "new");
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

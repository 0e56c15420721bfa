// Replacing a user's file whole or not at all: the new contents go to a
// temporary file in the target's folder, are flushed to disk and take the
// target's owner, group, permissions and extended attributes, and only then
// does a rename put them in its place. Until commit() succeeds the target is
// untouched; a replacement that is not committed leaves no temporary file
// behind, whether it is discarded, the command fails or (on POSIX systems)
// it is stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT (SIGKILL: see
// replace_file_posix.cc).
//
// Only what the user could write in place is replaced, as an editor would
// have it: a regular file with write permission for the user, and for root
// one with at least one write bit. Errors are errno values:
//   EISDIR  the target is a folder
//   EINVAL  the target is something else that is not a regular file (a FIFO,
//           a device, a socket): refused before anything opens it
//   EACCES  the user could not write the file in place (read-only)
//   EFBIG   a write went past the file-size limit (RLIMIT_FSIZE): SIGXFSZ
//           does not end the command while a replacement is under way
// and otherwise whatever the system said.
#ifndef TAMREL_PLATFORM_REPLACE_FILE_H
#define TAMREL_PLATFORM_REPLACE_FILE_H

#include <cstddef>
#include <string>

namespace tamrel::platform {

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() { discard(); }

  // Whether begin() would take target, judged without opening it (so that a
  // FIFO cannot block and a device is never read): 0 when target is a
  // regular file the user could write in place or names no file yet (begin
  // tells whether one can be made there), otherwise EISDIR, EINVAL, EACCES
  // or the error met looking it up. Commands call it before reading what
  // they are to replace.
  static int check_replaceable(const char* target);

  // Starts replacing target, or making it when there is no such file yet. A
  // symbolic link is followed: the file it names is replaced and the link
  // stays. Makes the checks of check_replaceable first. Returns 0 or an
  // errno value.
  int begin(const char* target);

  // Appends bytes to the new contents. Returns 0 or an errno value.
  int write(const void* data, std::size_t size);

  // Gives the new contents the target's owner, group, permissions and
  // extended attributes, flushes them to disk and renames them over the
  // target. Returns 0 or an errno value; on failure the target is as it was.
  int commit();

  // Drops the new contents; the target is as it was.
  void discard();

  // For tests: makes begin() use a named temporary file, as it does where
  // the system cannot make an unnamed one.
  static void use_named_temporary_for_testing(bool named);

 private:
#ifdef _WIN32
  using NativePath = std::wstring;
#else
  using NativePath = std::string;
#endif
  NativePath target_;  // the file replaced, links resolved
  NativePath temp_;    // the named temporary file, when there is one
  int fd_ = -1;
  unsigned mode_ = 0;  // the target's permission bits
#ifndef _WIN32
  NativePath name_;     // target_'s last component, within dir_
  int dir_ = -1;        // the target's folder
  int slot_ = -1;       // where a signal handler finds the temporary name
  bool existed_ = false;
  unsigned uid_ = 0;    // the target's owner and group, when it existed
  unsigned gid_ = 0;
  int apply_attributes();
#endif
};

}  // namespace tamrel::platform

#endif

// Replacing a user's file whole or not at all: the new contents go to a
// temporary file beside the target, are flushed to disk and take the
// target's permissions, and only then does a rename put them in its place.
// Until commit() succeeds the target is untouched; a replacement that is
// not committed leaves no temporary file behind.
#ifndef TAMREL_PLATFORM_REPLACE_FILE_H
#define TAMREL_PLATFORM_REPLACE_FILE_H

#include <cstddef>
#include <string>

namespace tamrel::platform {

// Whether the two paths name one and the same existing file (links
// followed), so that a command never replaces one of its inputs.
bool same_file(const char* a, const char* b);

class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement() { discard(); }

  // Starts replacing target, or making it when there is no such file yet. A
  // symbolic link is followed: the file it names is replaced and the link
  // stays. Returns 0 or an errno value.
  int begin(const char* target);

  // Appends bytes to the new contents. Returns 0 or an errno value.
  int write(const void* data, std::size_t size);

  // Flushes the new contents to disk and renames them over the target.
  // Returns 0 or an errno value; on failure the target is as it was.
  int commit();

  // Drops the new contents; the target is as it was.
  void discard();

 private:
#ifdef _WIN32
  using NativePath = std::wstring;
#else
  using NativePath = std::string;
#endif
  NativePath target_;  // the file replaced, links resolved
  NativePath temp_;
  int fd_ = -1;
  unsigned mode_ = 0;   // the target's permission bits
};

}  // namespace tamrel::platform

#endif

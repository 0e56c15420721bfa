/*
 * Answers questions about files and folders, and creates, moves and removes them, through direct
 * POSIX calls. No state is kept between calls: the questions return false when a path cannot be
 * examined, while the other functions return 0 or the errno of the call that failed. list_folder()
 * and make_folder() lean on is_folder(), which follows links.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/list_folder.h"

namespace tamrel::platform {

bool is_folder(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  // Device and inode together identify a file, so two spellings of a path, a link and its target,
  // or two hard links all compare equal.
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool same_file_as_input(const char* path, const char* input) {
  if (std::strcmp(input, "-") != 0) return same_file(path, input);
  struct stat sa, sb;
  return ::stat(path, &sa) == 0 && ::fstat(0, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int list_folder(const char* path, bool (*found)(void* context, const char* name), void* context) {
  DIR* folder = ::opendir(path);
  if (folder == nullptr) return errno;
  const std::size_t path_size = std::strlen(path);
  // One buffer for the entries' full names, grown to the longest.
  char* full = nullptr;
  std::size_t capacity = 0;
  int error = 0;
  for (;;) {
    // readdir() returns null both at the end and on failure, and errno alone tells them apart. It
    // is cleared on each pass because is_folder() or found may have set it.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // d_type is not filled on every file system: stat when it says nothing.
    bool sub_folder = false;
#ifdef DT_DIR
    if (entry->d_type == DT_DIR) sub_folder = true;
    // A link's own type says nothing of its target, so links are looked up as well. A link to a
    // folder is left out; a dangling one is still reported.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
#endif
    {
      const std::size_t need = path_size + 1 + std::strlen(name) + 1;
      if (need > capacity) {
        // The result goes into a second variable so that full can still be freed when realloc()
        // fails.
        char* grown = static_cast<char*>(std::realloc(full, need));
        if (grown == nullptr) {
          error = ENOMEM;
          break;
        }
        full = grown;
        capacity = need;
      }
      std::memcpy(full, path, path_size);
      full[path_size] = '/';
      std::strcpy(full + path_size + 1, name);
      sub_folder = is_folder(full);
    }
    if (sub_folder) continue;
    if (!found(context, name)) break;
  }
  std::free(full);
  ::closedir(folder);
  return error;
}

}  // namespace tamrel::platform

namespace tamrel::platform {

int make_folder(const char* path) {
  if (::mkdir(path, 0777) == 0) return 0;
  // Kept because the stat inside is_folder() may change errno. EEXIST also comes back when a plain
  // file has the name, and that stays an error.
  const int e = errno;
  return e == EEXIST && is_folder(path) ? 0 : e;
}

int move_file(const char* from, const char* to) {
  // link() then unlink() refuses an existing target where rename() would
  // replace it; a file system without hard links gets a checked rename.
  if (::link(from, to) == 0) {
    if (::unlink(from) == 0) return 0;
    // Not moved after all: the second name goes again.
    const int e = errno;
    ::unlink(to);
    return e;
  }
  const int e = errno;
  // A rename could not help with these, or would replace the target. Other errors, such as a file
  // system without hard links, go on to the checked rename.
  if (e == EEXIST || e == EXDEV || e == ENOENT) return e;
  struct stat st;
  // lstat() and not stat(), so that a dangling link at the target counts as existing.
  if (::lstat(to, &st) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

int remove_file(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

// 100 seconds and 500000000 nanoseconds give 100.5. A double holds present-day times to about a
// quarter of a microsecond, so nearly simultaneous changes can compare equal.
int modification_time(const char* path, double* seconds) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
#if defined(__APPLE__)
  *seconds = static_cast<double>(st.st_mtimespec.tv_sec) + static_cast<double>(st.st_mtimespec.tv_nsec) / 1e9;
#else
  *seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
#endif
  return 0;
}

}  // namespace tamrel::platform

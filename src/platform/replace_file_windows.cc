// Windows: the same steps with the wide-character file API, so that any name
// can be replaced. Windows has no permission bits to carry over beyond the
// read-only attribute, and a read-only target is refused (EACCES), as an
// editor refuses it. Owner, ACL and alternate streams are not carried over:
// the new file gets what the folder gives a new file. Nothing here removes
// the temporary file if the process is ended part-way.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/replace_file.h"
#include "platform/wide_path_windows.h"

namespace tamrel::platform {
namespace {

int errno_from_last_error() { return errno_of(::GetLastError()); }

// What begin() takes: a regular file the user could write in place, or no
// file yet. Devices (NUL, CON, COM1) are not files on disk.
int check_target(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : errno_from_last_error();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    const DWORD type = ::GetFileType(h);
    ::CloseHandle(h);
    if (type != FILE_TYPE_DISK) return EINVAL;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
  return 0;
}

// The file a path ends at, links followed, or the path itself: a link is
// replaced through, not by a file of its own, and the new file is made in
// the folder it will be renamed into.
std::wstring final_path(const std::wstring& path) {
  const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  if (n >= final.size()) {
    final.resize(n);
    n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  if (n == 0 || n >= final.size()) return path;
  final.resize(n);
  return final;
}

// What the replaced file's attributes hand on: hidden, system, not to be
// indexed. Read-only is refused before, and the rest is the new file's.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

int Replacement::check_replaceable(const char* target) {
  return check_target(wide_from_utf8(target));
}

void Replacement::use_named_temporary_for_testing(bool) {}  // the only kind here

int Replacement::begin(const char* target) {
  discard();
  target_ = wide_from_utf8(target);
  if (const int e = check_target(target_); e != 0) return e;
  target_ = final_path(target_);
  // A short name in the same folder, whatever the length of the target's.
  const auto separator = target_.find_last_of(L"\\/");
  std::wstring folder;
  if (separator != std::wstring::npos)
    folder = target_.substr(0, separator + 1);
  else if (target_.size() >= 2 && target_[1] == L':')
    folder = target_.substr(0, 2);  // "C:name", in the drive's current folder
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    std::swprintf(name, 32, L".tamrel-%08lx",
                  static_cast<unsigned long>((::GetCurrentProcessId() << 16) ^ ::GetTickCount() ^
                                             (attempt * 0x9E3779B9u)));
    const std::wstring temp = folder + name;
    const int fd = ::_wopen(temp.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = temp;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int Replacement::write(const void* data, std::size_t size) {
  if (fd_ < 0) return EBADF;
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = ::_write(fd_, p, chunk);
    if (n < 0) return errno;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int Replacement::commit() {
  if (fd_ < 0) return EBADF;
  int error = 0;
  if (::_commit(fd_) != 0) error = errno;
  if (::_close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  const DWORD before = ::GetFileAttributesW(target_.c_str());
  if (error == 0 && !::MoveFileExW(temp_.c_str(), target_.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = errno_from_last_error();
  if (error == 0 && before != INVALID_FILE_ATTRIBUTES && (before & kKeptAttributes) != 0) {
    const DWORD now = ::GetFileAttributesW(target_.c_str());
    if (now != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target_.c_str(), now | (before & kKeptAttributes));
  }
  if (error != 0) {
    discard();
    return error;
  }
  temp_.clear();
  return 0;
}

void Replacement::discard() {
  const int saved = errno;
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::_wunlink(temp_.c_str());
  temp_.clear();
  errno = saved;
}

}  // namespace tamrel::platform

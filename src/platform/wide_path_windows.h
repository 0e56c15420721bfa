// A path as Windows' wide-character calls take it. Internal to the platform
// seam's Windows files.
#ifndef TAMREL_PLATFORM_WIDE_PATH_WINDOWS_H
#define TAMREL_PLATFORM_WIDE_PATH_WINDOWS_H

#include <windows.h>

#include <cerrno>
#include <string>

namespace tamrel::platform {

// UTF-8, as the commands pass names; a name that is not UTF-8 is taken in
// the ANSI code page, as the C library's fopen would take it, so that a
// library caller's name means the same file here as when it is opened.
inline std::wstring wide_from_utf8(const char* s) {
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
  UINT code_page = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  if (n <= 0) {
    code_page = CP_ACP;
    flags = 0;
    n = ::MultiByteToWideChar(code_page, flags, s, -1, nullptr, 0);
  }
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(code_page, flags, s, -1, w.data(), n);
  w.pop_back();
  return w;
}

// The errno value that says what a Windows error code says, for messages
// that read as they do elsewhere.
inline int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    // A name holding < > : " | ? * or otherwise malformed names no file,
    // as the C library says of it.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
  }
}

}  // namespace tamrel::platform

#endif

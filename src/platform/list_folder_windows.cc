/*
 * Does the folder and file work through Win32 calls and the C runtime's wide find functions. Paths
 * are widened from UTF-8 on the way in, and entry names are narrowed back by narrow() before found
 * sees them. Failures of Win32 calls go through errno_of(), so that callers get errno values as
 * they do elsewhere. Both file comparisons end in same_identity(), which differs between them just
 * in whether "-" stands for standard input.
 */
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/list_folder.h"
#include "platform/paths.h"
#include "platform/wide_path_windows.h"

namespace tamrel::platform {
namespace {

// The count n includes the terminating zero, which resize() cuts off again: "abc" gives n 4 and a
// string of 3. A failed conversion gives an empty string.
std::string narrow(const wchar_t* w) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<std::size_t>(n - 1));
  return s;
}

bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  // Access 0 asks for no right to read the data, and full sharing keeps this handle from getting
  // in the way of other users of the file. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW()
  // open a folder.
  const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(h, info) != 0;
  ::CloseHandle(h);
  return ok;
}

bool identity(const char* path, bool named_as_input, BY_HANDLE_FILE_INFORMATION* info) {
  if (!named_as_input || std::strcmp(path, "-") != 0) return file_identity(wide_from_utf8(path), info);
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  // A console or pipe has no file identity to compare, so it matches nothing. The handle belongs
  // to the process and is not closed here.
  return in != nullptr && in != INVALID_HANDLE_VALUE && ::GetFileType(in) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(in, info) != 0;
}

bool same_identity(const char* a, const char* b, bool b_named_as_input) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  // The volume's serial number and both halves of the file index must agree; an index alone may
  // recur on another volume. If either file cannot be examined the answer is false.
  return identity(a, false, &ia) && identity(b, b_named_as_input, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace

bool same_file(const char* a, const char* b) { return same_identity(a, b, false); }

bool same_file_as_input(const char* path, const char* input) { return same_identity(path, input, true); }

bool is_folder(const char* path) {
  const std::wstring w = wide_from_utf8(path);
  if (w.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(w.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_regular_file(const char* path) {
  const std::wstring w = wide_from_utf8(path);
  if (w.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(w.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int list_folder(const char* path, bool (*found)(void* context, const char* name), void* context) {
  std::wstring pattern = wide_from_utf8(path);
  if (pattern.empty()) return ENOENT;
  // "Y:" is the drive's current folder: "Y:*" lists it, "Y:\\*" its root.
  if (pattern.back() != L'/' && pattern.back() != L'\\' && !is_drive_alone(path)) pattern += L'\\';
  pattern += L'*';
  _wfinddata64_t entry;
  const intptr_t search = ::_wfindfirst64(pattern.c_str(), &entry);
  if (search == -1) {
    // An empty folder has no "." on some drives: it says ENOENT too, as a
    // missing folder does.
    const int e = errno;
    return e == ENOENT && is_folder(path) ? 0 : e;
  }
  int error = 0;
  for (;;) {
    // "." and ".." carry the folder attribute, so this test drops them too. The narrowed name is a
    // temporary that lasts for the call alone; found must copy what it wants to keep.
    if ((entry.attrib & _A_SUBDIR) == 0 && !found(context, narrow(entry.name).c_str())) break;
    if (::_wfindnext64(search, &entry) != 0) {
      // ENOENT here means that there are no more entries, which is the normal end.
      if (errno != ENOENT) error = errno;
      break;
    }
  }
  ::_findclose(search);
  return error;
}

int make_folder(const char* path) {
  if (::CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr)) return 0;
  // Read at once, since is_folder() makes further system calls that may replace it.
  const DWORD error = ::GetLastError();
  return error == ERROR_ALREADY_EXISTS && is_folder(path) ? 0 : errno_of(error);
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy and
// a delete.
int move_file(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
  if (::MoveFileExW(wide_from_utf8(from).c_str(), wide_from_utf8(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return errno_of(::GetLastError());
}

int remove_file(const char* path) {
  return ::DeleteFileW(wide_from_utf8(path).c_str()) ? 0 : errno_of(::GetLastError());
}

int modification_time(const char* path, double* seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide_from_utf8(path).c_str(), GetFileExInfoStandard, &data))
    return errno_of(::GetLastError());
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
  // 116444736000000000 ticks are 11644473600 seconds, which the subtraction below turns into 0,
  // the start of 1970.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // 100-nanosecond ticks since 1601.
  *seconds = static_cast<double>(ticks) / 1e7 - 11644473600.0;
  return 0;
}

}  // namespace tamrel::platform

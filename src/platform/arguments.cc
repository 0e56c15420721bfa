#include "platform/arguments.h"

#include <clocale>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace tamrel::platform {

#ifdef _WIN32
namespace {

std::string utf8_from_wide(const wchar_t* wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();  // the terminator
  return s;
}

}  // namespace
#endif

#ifdef _WIN32
Arguments::Arguments(int argc, char** argv) {
  int count = 0;
  if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) strings_.push_back(utf8_from_wide(wide[i]));
    ::LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  for (const std::string& s : strings_) pointers_.push_back(s.c_str());
}
#else
Arguments::Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}
#endif

void use_utf8_text() {
#ifndef _WIN32
  // The environment's own when it is UTF-8 already; else C.UTF-8, which
  // glibc always has; else as it was.
  if (const char* set = std::setlocale(LC_CTYPE, "");
      set != nullptr && (std::strstr(set, "UTF-8") != nullptr || std::strstr(set, "utf8") != nullptr))
    return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
#endif
}

void hold_standard_streams() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // open() takes the lowest free number, which is fd itself.
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
#endif
}

void write_bytes_as_they_are(std::FILE* stream) {
#ifdef _WIN32
  std::fflush(stream);
  ::_setmode(::_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

}  // namespace tamrel::platform

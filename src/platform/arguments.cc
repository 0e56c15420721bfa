#include "platform/arguments.h"

#include <algorithm>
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

// For each argument of the command line, whether any of it was quoted: a
// quoted wildcard is meant as typed. The arguments are split by the rules
// the C run-time and CommandLineToArgvW follow (the program's name up to
// its closing quote or a blank; then 2n backslashes and a quote give n
// backslashes and a quote that opens or closes, 2n+1 give a literal
// quote). Empty when the line's arguments do not come out as many as
// expected, and then nothing is expanded.
std::vector<bool> quoted_arguments(const wchar_t* line, std::size_t expected) {
  std::vector<bool> quoted;
  const wchar_t* p = line;
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
  }
  quoted.push_back(false);
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p == L'\0') break;
    bool in_quotes = false, any = false;
    while (*p != L'\0' && (in_quotes || (*p != L' ' && *p != L'\t'))) {
      if (*p == L'\\') {
        std::size_t k = 0;
        while (*p == L'\\') ++p, ++k;
        if (*p == L'"') {
          if (k % 2 == 0) {
            in_quotes = !in_quotes;
            any = true;
          }
          ++p;
        }
      } else if (*p == L'"') {
        any = true;
        if (in_quotes && p[1] == L'"') {
          p += 2;  // "" within quotes: one quote
        } else {
          in_quotes = !in_quotes;
          ++p;
        }
      } else {
        ++p;
      }
    }
    quoted.push_back(any);
  }
  if (quoted.size() != expected) quoted.clear();
  return quoted;
}

bool has_wildcard(const std::wstring& s) { return s.find_first_of(L"*?") != std::wstring::npos; }

// The files and folders a pattern matches, named as the pattern names its
// folder, sorted; none when it matches nothing.
std::vector<std::wstring> matches_of(const std::wstring& pattern) {
  std::vector<std::wstring> found;
  const std::size_t cut = pattern.find_last_of(L"\\/:");
  const std::wstring folder = cut == std::wstring::npos ? std::wstring() : pattern.substr(0, cut + 1);
  // Wildcards in the folder part are left to the user: the name alone is matched.
  if (has_wildcard(folder)) return found;
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") found.push_back(folder + name);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace
#endif

#ifdef _WIN32
Arguments::Arguments(int argc, char** argv, Wildcards wildcards) {
  int count = 0;
  const wchar_t* line = ::GetCommandLineW();
  if (LPWSTR* wide = ::CommandLineToArgvW(line, &count)) {
    const std::vector<bool> quoted = wildcards == Wildcards::kExpanded
                                         ? quoted_arguments(line, static_cast<std::size_t>(count))
                                         : std::vector<bool>();
    for (int i = 0; i < count; ++i) {
      const std::wstring argument = wide[i];
      if (i > 0 && !quoted.empty() && !quoted[static_cast<std::size_t>(i)] && has_wildcard(argument)) {
        if (const std::vector<std::wstring> found = matches_of(argument); !found.empty()) {
          for (const std::wstring& name : found) strings_.push_back(utf8_from_wide(name.c_str()));
          continue;
        }
      }
      strings_.push_back(utf8_from_wide(argument.c_str()));
    }
    ::LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  for (const std::string& s : strings_) pointers_.push_back(s.c_str());
}
#else
Arguments::Arguments(int argc, char** argv, Wildcards) : argc_(argc), argv_(argv) {}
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

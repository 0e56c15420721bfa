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

#include "platform/wide_path_windows.h"
#endif

namespace tamrel::platform {

#ifdef _WIN32
namespace {

std::string utf8_from_wide(const wchar_t* wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  // The length -1 makes n count the terminator: a one-letter argument gives n = 2, and one byte is
  // left after pop_back().
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();  // the terminator
  return s;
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

// The arguments of a command line as the C run-time's start-up and
// CommandLineToArgvW split it, each with whether any of it was quoted: a
// quoted wildcard is meant as typed. The program's name runs to its
// closing quote or a blank; then 2n backslashes and a quote give n
// backslashes and a quote that opens or closes, 2n+1 give n and a literal
// quote, and within quotes "" gives a literal quote and closes them.
std::vector<std::pair<std::wstring, bool>> split_command_line(const wchar_t* p) {
  std::vector<std::pair<std::wstring, bool>> out;
  std::wstring program;
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') program += *p++;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') program += *p++;
  }
  out.emplace_back(program, false);
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p == L'\0') break;
    std::wstring text;
    bool in_quotes = false, quoted = false;
    while (*p != L'\0' && (in_quotes || (*p != L' ' && *p != L'\t'))) {
      if (*p == L'\\') {
        std::size_t k = 0;
        while (*p == L'\\') ++p, ++k;
        if (*p == L'"') {
          text.append(k / 2, L'\\');
          if (k % 2 == 1) {
            text += L'"';
          } else {
            in_quotes = !in_quotes;
            quoted = true;
          }
          ++p;
        } else {
          text.append(k, L'\\');
        }
      } else if (*p == L'"') {
        quoted = true;
        if (in_quotes && p[1] == L'"') {
          text += L'"';
          in_quotes = false;
          p += 2;
        } else {
          in_quotes = !in_quotes;
          ++p;
        }
      } else {
        text += *p++;
      }
    }
    out.emplace_back(text, quoted);
  }
  return out;
}

namespace {
// The arguments marked as patterns, by where their text lies: the options'
// parser moves pointers about, never the text.
std::vector<const char*> patterns;
}  // namespace

Arguments::Arguments(int argc, char** argv, Wildcards wildcards) {
  int count = 0;
  const wchar_t* line = ::GetCommandLineW();
  // Marked only where this splitting agrees with the system's, argument
  // for argument: where they differ, nothing is taken for a pattern.
  std::vector<std::pair<std::wstring, bool>> split;
  if (LPWSTR* wide = ::CommandLineToArgvW(line, &count)) {
    if (wildcards == Wildcards::kExpanded) split = split_command_line(line);
    if (split.empty() || split.size() != static_cast<std::size_t>(count) ||
        !std::equal(split.begin() + 1, split.end(), wide + 1,
                    [](const auto& mine, const wchar_t* theirs) { return mine.first == theirs; }))
      split.clear();
    for (int i = 0; i < count; ++i) strings_.push_back(utf8_from_wide(wide[i]));
    ::LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  // Pointers taken once the strings stay where they are.
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    pointers_.push_back(strings_[i].c_str());
    if (i > 0 && i < split.size() && !split[i].second && has_wildcard(split[i].first))
      patterns.push_back(strings_[i].c_str());
  }
}

std::vector<std::string> expand_operand(const char* operand) {
  std::vector<std::string> files;
  if (std::find(patterns.begin(), patterns.end(), operand) == patterns.end()) return files;
  for (const std::wstring& name : matches_of(wide_from_utf8(operand))) files.push_back(utf8_from_wide(name.c_str()));
  return files;
}
#else
Arguments::Arguments(int argc, char** argv, Wildcards) : argc_(argc), argv_(argv) {}

std::vector<std::string> expand_operand(const char*) { return {}; }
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

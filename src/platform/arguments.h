// The command line as the front ends see it: UTF-8 strings everywhere. On
// Windows the C run-time's argv is in the ANSI code page and cannot name
// every file, so the arguments are taken from the wide command line there.
// Elsewhere argv is passed through as it is: no copies, and nothing that
// would pull the C++ library into a command that needs none of it.
#ifndef TAMREL_PLATFORM_ARGUMENTS_H
#define TAMREL_PLATFORM_ARGUMENTS_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tamrel::platform {

// Lets the C library take text as UTF-8, whatever the environment's locale,
// so that names inside archives (stored as UTF-8) come out as they are
// rather than as '?'. Only the character type is set: messages and numbers
// stay as they were. For the companion commands, which read archives.
void use_utf8_text();

// Fills a standard stream the command was started without (0, 1 or 2
// closed) with the null device, opened the other way round: the stream
// still fails as a closed one does (EBADF), but the first file the command
// opens can no longer take its number and be read as standard input or
// written as standard output. Call before anything is opened.
void hold_standard_streams();

// Makes a stream write its bytes as they are. On Windows a text stream
// turns each LF into CR LF, and a file's own CR LF into CR CR LF: what
// goes out as a file's contents (a diff, CSV rows that end themselves)
// must not pass through that. Nothing elsewhere.
void write_bytes_as_they_are(std::FILE* stream);

// Whether an argument holding * or ? may stand for the files it matches.
// POSIX shells expand them before a command starts; cmd.exe leaves that to
// the command, so on Windows the companions expand an operand that was not
// quoted and matches files, each in turn, in the order of their names
// (expand_operand). An option's value (tamrel-nodes -a '2:*') is never a
// pattern of files. tamrel itself takes its one argument as typed.
enum class Wildcards { kAsTyped, kExpanded };

// The files an operand stands for, when it is an argument of the command
// line that Arguments marked as a pattern and it matches any; else none,
// and the operand is taken as typed. Always none outside Windows.
std::vector<std::string> expand_operand(const char* operand);

#ifdef _WIN32
// The arguments of a Windows command line, as its C run-time splits them,
// each with whether any of it was quoted.
std::vector<std::pair<std::wstring, bool>> split_command_line(const wchar_t* line);
#endif

class Arguments {
 public:
  Arguments(int argc, char** argv, Wildcards wildcards = Wildcards::kAsTyped);

#ifdef _WIN32
  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<const char*> pointers_;
#else
  int argc() const { return argc_; }
  const char* const* argv() const { return argv_; }

 private:
  int argc_;
  const char* const* argv_;
#endif
};

}  // namespace tamrel::platform

#endif

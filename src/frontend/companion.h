// What the companion commands (tamrel-check, tamrel-stamp) share: their
// exit statuses, the way they read their command lines and the way they
// report trouble. Unlike tamrel itself they take options.
#ifndef TAMREL_FRONTEND_COMPANION_H
#define TAMREL_FRONTEND_COMPANION_H

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::frontend {

enum CompanionStatus : int {
  kCompanionOk = 0,
  kCompanionMismatch = 1,  // a file is not as its header says, or has no CRC field
  kCompanionTrouble = 2,   // a file could not be read or written, or a usage error
};

// The command line split into options and operands, GNU style: options may
// stand anywhere until "--", after which everything is an operand; "-" alone
// is an operand.
struct CommandLine {
  std::vector<std::string> options;
  std::vector<const char*> files;
  std::string unknown;  // the first option not among those known, if any
  bool has(std::string_view option) const;
};

CommandLine parse_command_line(int argc, const char* const* argv,
                               std::initializer_list<std::string_view> known);

// "COMMAND (tamrel) VERSION" and a line on where it comes from.
void print_version(std::FILE* out, const char* command);

// "COMMAND: message" and a pointer to --help, for a command line that makes
// no sense; returns the status for it.
int usage_error(std::FILE* err, const char* command, const std::string& message);

// "COMMAND: FILE: message" on standard error.
void report(std::FILE* err, const char* command, std::string_view file, const std::string& message);

// The system's words for an errno value.
std::string describe_error(int error);

// Flushes out and says whether everything written to it arrived; the
// results are the commands' product, so a full disk must not pass unseen.
bool delivered(std::FILE* out);

// What every companion answers alike: an unknown option (a usage error),
// --help (the help text) and --version. Returns the exit status when the
// command line asked for one of these, or nothing when the work is to be done.
std::optional<int> answer_common(const CommandLine& line, const char* command, const char* help,
                                 std::FILE* out, std::FILE* err);

// The exit status once the results are written: status, or the one for
// trouble (with a message) when they did not all arrive.
int finish(std::FILE* out, std::FILE* err, const char* command, int status);

}  // namespace tamrel::frontend

#endif

// What the companion commands share: their exit statuses, the one reading
// of their command lines (getopt_long: bundled short options, values as
// -o X, -oX, --output X or --output=X), the way they name files in their
// output and the way they report trouble. Unlike tamrel itself they take
// options.
#ifndef TAMREL_FRONTEND_COMPANION_H
#define TAMREL_FRONTEND_COMPANION_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nodelist/inputs.h"

namespace tamrel::frontend {

// An operand held open for as long as it is read, closed on every path.
struct InputCloser {
  void operator()(tamrel_input* input) const { tamrel_input_close(input); }
};
using InputHandle = std::unique_ptr<tamrel_input, InputCloser>;

enum CompanionStatus : int {
  kStatusOk = 0,
  kStatusMismatch = 1,   // a list is not as its header says, has no CRC field, or has errors
  kStatusTrouble = 2,    // a file could not be read or written, or a usage error
  kStatusUnrelated = 3,  // the inputs do not belong together (a diff of another list; a missing week)
};

// One option a command takes. id is what the parsed line reports it as;
// short_name is 0 for a long option only.
struct CommandOption {
  const char* name;
  char short_name;
  bool takes_value;
  int id;
};

// The ids of the options every companion takes.
enum CommonOption : int { kOptionHelp = 1000, kOptionVersion = 1001 };

struct CommandLine {
  std::vector<std::pair<int, std::string>> options;  // as given, in order
  std::vector<const char*> operands;
  std::deque<std::string> expanded;  // the files of an operand that was a pattern
  bool has(int id) const;
  // The last value given for the option, or null.
  const std::string* value(int id) const;
};

// A companion command: its arguments and streams in, its exit status out.
using CommandRun = int (*)(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// Runs the command as its process's entry point. Memory that runs out,
// however deep in the work, is answered as other trouble is: "COMMAND:
// Cannot allocate memory" and the status for trouble, once the work has
// unwound, so that no temporary file stays behind and no file is half
// replaced.
int run_entry(const char* command, CommandRun run, int argc, const char* const* argv, std::FILE* out,
              std::FILE* err);

// Reads the command line. Answers --help and --version, and a usage error
// (an unknown option, a missing or empty value) with its message: the exit
// status is returned then. Nothing is returned when the work is to be done.
std::optional<int> read_command_line(int argc, const char* const* argv, const char* command,
                                     const char* help, std::initializer_list<CommandOption> options,
                                     std::FILE* out, std::FILE* err, CommandLine* line);

// "COMMAND (tamrel) VERSION" and a line on what the command does.
void print_version(std::FILE* out, const char* command, const char* purpose);

// "COMMAND: message" and a pointer to --help, for a command line that makes
// no sense; returns the status for it.
int usage_error(std::FILE* err, const char* command, const std::string& message);

// A file's name as the text output shows it. A name holding a control
// character (C0, DEL, or C1 whether UTF-8 or a stray byte) or a backslash
// cannot forge or break a line: it is escaped as GNU coreutils escapes it
// (\n, \r, \\, \t, others as \xHH a byte), and the line it starts is marked
// with a leading backslash (escaped is set).
std::string shown_name(std::string_view name, bool* escaped);

// text with each control character (as above) replaced by mark, one for
// one: a list's field in a table for people keeps its width and reaches
// the terminal as no command.
std::string controls_as(std::string_view text, char mark);

// "NAME: text" as one line of output, the name shown as above; separator
// stands between them (":" for a compiler's "FILE:LINE:COLUMN: ...").
// text_escaped: text holds names shown as above, one of them escaped, so
// the line is marked as well.
void print_result(std::FILE* out, std::string_view name, const std::string& text, const char* separator = ": ",
                  bool text_escaped = false);

// Reads the rest of the input's current document into text, for the commands
// that need a list whole (diff, lint --fix). Lists run to a few megabytes;
// one past 1 GiB is refused (too_large set) rather than held in memory
// without end. Returns 0, or -1 when a read fails (tamrel_input_error says why).
constexpr std::uint64_t kMaxWholeList = std::uint64_t{1} << 30;
int read_whole(tamrel_input* input, std::string* text, bool* too_large);

// "COMMAND: FILE: message" on standard error. The message's control
// characters are escaped too: it may quote a member's name or a path.
void report(std::FILE* err, const char* command, std::string_view file, const std::string& message);

// "COMMAND: message" on standard error, control characters escaped.
void complain(std::FILE* err, const char* command, const std::string& message);

// The system's words for an errno value.
std::string describe_error(int error);

// Flushes out and says whether everything written to it arrived; the
// results are the commands' product, so a full disk must not pass unseen.
bool delivered(std::FILE* out);

// The exit status once the results are written: status, or the one for
// trouble (with a message) when they did not all arrive.
int finish(std::FILE* out, std::FILE* err, const char* command, int status);

// s as the contents of a JSON string, quotes included. Bytes that are not
// UTF-8 become U+FFFD: the result is always valid JSON.
std::string json_string(std::string_view s);

// An operand's name joined with a member's, as the output shows them.
std::string document_name(std::string_view operand, const char* member);

}  // namespace tamrel::frontend

#endif

#include "frontend/companion.h"

#include <cerrno>
#include <cstring>

#ifndef TAMREL_VERSION
#error "TAMREL_VERSION must come from the build"
#endif

namespace tamrel::frontend {

bool CommandLine::has(std::string_view option) const {
  for (const std::string& o : options)
    if (o == option) return true;
  return false;
}

CommandLine parse_command_line(int argc, const char* const* argv,
                               std::initializer_list<std::string_view> known) {
  CommandLine line;
  bool operands_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (operands_only || arg.size() < 2 || arg[0] != '-') {
      line.files.push_back(argv[i]);
    } else if (arg == "--") {
      operands_only = true;
    } else {
      bool is_known = false;
      for (std::string_view k : known) is_known = is_known || k == arg;
      if (is_known)
        line.options.emplace_back(arg);
      else if (line.unknown.empty())
        line.unknown = arg;
    }
  }
  return line;
}

void print_version(std::FILE* out, const char* command) {
  std::fprintf(out,
               "%s (tamrel) " TAMREL_VERSION "\n"
               "Checks FidoNet-style nodelists against the CRC-16 in their header.\n",
               command);
}

int usage_error(std::FILE* err, const char* command, const std::string& message) {
  std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", command, message.c_str(),
               command);
  return kCompanionTrouble;
}

void report(std::FILE* err, const char* command, std::string_view file, const std::string& message) {
  std::fprintf(err, "%s: %.*s: %s\n", command, static_cast<int>(file.size()), file.data(),
               message.c_str());
}

std::string describe_error(int error) {
  return error == 0 ? std::string("input/output error") : std::string(std::strerror(error));
}

bool delivered(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out); }

std::optional<int> answer_common(const CommandLine& line, const char* command, const char* help,
                                 std::FILE* out, std::FILE* err) {
  if (!line.unknown.empty()) return usage_error(err, command, "unknown option '" + line.unknown + "'");
  if (line.has("--help")) {
    std::fputs(help, out);
    return delivered(out) ? kCompanionOk : kCompanionTrouble;
  }
  if (line.has("--version")) {
    print_version(out, command);
    return delivered(out) ? kCompanionOk : kCompanionTrouble;
  }
  return std::nullopt;
}

int finish(std::FILE* out, std::FILE* err, const char* command, int status) {
  if (delivered(out)) return status;
  std::fprintf(err, "%s: cannot write the results: %s\n", command, describe_error(errno).c_str());
  return kCompanionTrouble;
}

}  // namespace tamrel::frontend

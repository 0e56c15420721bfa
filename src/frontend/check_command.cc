#include "frontend/check_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frontend/companion.h"
#include "nodelist/check_operand.h"

namespace tamrel::frontend {
namespace {

constexpr char kCommand[] = "tamrel-check";

constexpr char kHelp[] =
    "Usage: tamrel-check [OPTION]... FILE...\n"
    "Check that each nodelist FILE carries the CRC-16 of its body in its header.\n"
    "\n"
    "For each nodelist, one line:\n"
    "  FILE: OK N                    the header's value N equals the body's CRC\n"
    "  FILE: FAILED header H, body B the values differ (', matches with CR LF\n"
    "                                line ends' follows when converting the\n"
    "                                list's LF line ends back would mend it)\n"
    "  FILE: NO CRC body B           the first line carries no CRC field\n"
    "With FILE -, read standard input. A FILE may be a pipe or FIFO too.\n"
    "\n"
    "A FILE may be an archive (ZIP, LHA, RAR, 7z, tar, or a gzip or bzip2\n"
    "compressed list), told by its content; each nodelist in it gets a line\n"
    "named ARCHIVE:MEMBER, and an archive inside it is looked into too.\n"
    "Members that are neither lists nor diffs are skipped. A nodediff is not\n"
    "checked: it is reported as one, and the archive needs a list.\n"
    "\n"
    "  -q, --quiet    print nothing for files that are OK\n"
    "  -s, --status   print nothing; the exit status tells\n"
    "      --json     print one JSON object per file or member and line instead\n"
    "                 (file, member, status, header, body, crlf_body, error)\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "A name holding a control character or a backslash is printed escaped\n"
    "(\\n, \\\\), its line starting with a backslash.\n"
    "\n"
    "Exit status: 0 if every list is OK, 1 if any is FAILED or has NO CRC,\n"
    "2 if a FILE could not be read, is a nodediff, holds no nodelist, or on a\n"
    "usage error.\n";

enum Option : int { kQuiet = 'q', kStatus = 's', kJson = 1 };

// An outcome as the library gives it, its strings kept.
struct Outcome {
  explicit Outcome(const tamrel_check_outcome& o)
      : verdict(o.verdict), result(o.result), error(o.error), member(o.member ? o.member : "") {}
  tamrel_verdict verdict;
  nodelist_check_result result{};
  std::string error;
  std::string member;  // for a document inside an archive: its name there
};

const char* json_verdict(tamrel_verdict v) {
  switch (v) {
    case TAMREL_VERDICT_OK: return "ok";
    case TAMREL_VERDICT_FAILED: return "failed";
    case TAMREL_VERDICT_NO_CRC: return "no-crc";
    case TAMREL_VERDICT_SKIPPED: return "skipped";
    case TAMREL_VERDICT_ERROR: return "error";
  }
  return "error";
}

std::string json_number(bool present, unsigned value) {
  return present ? std::to_string(value) : "null";
}

void print_json(std::FILE* out, const char* file, const Outcome& o) {
  const bool known = o.verdict != TAMREL_VERDICT_ERROR && o.verdict != TAMREL_VERDICT_SKIPPED;
  const auto& r = o.result;
  const std::string member = o.member.empty() ? "" : "\"member\":" + json_string(o.member) + ",";
  std::fprintf(out,
               "{\"file\":%s,%s\"status\":\"%s\",\"header\":%s,\"body\":%s,\"crlf_body\":%s,"
               "\"error\":%s}\n",
               json_string(file).c_str(), member.c_str(), json_verdict(o.verdict),
               json_number(known && r.has_header_crc, r.header_crc).c_str(),
               json_number(known, r.body_crc).c_str(), json_number(known, r.crlf_body_crc).c_str(),
               o.verdict == TAMREL_VERDICT_ERROR ? json_string(o.error).c_str() : "null");
}

void print_line(std::FILE* out, const char* file, const Outcome& o) {
  const auto& r = o.result;
  const std::string name = document_name(file, o.member.empty() ? nullptr : o.member.c_str());
  const auto value = [](std::uint16_t v) { return std::to_string(v); };
  switch (o.verdict) {
    case TAMREL_VERDICT_OK:
      print_result(out, name, "OK " + value(r.body_crc));
      break;
    case TAMREL_VERDICT_FAILED:
      print_result(out, name,
                   "FAILED header " + value(r.header_crc) + ", body " + value(r.body_crc) +
                       (r.crlf_body_crc == r.header_crc ? ", matches with CR LF line ends" : ""));
      break;
    case TAMREL_VERDICT_NO_CRC:
      print_result(out, name, "NO CRC body " + value(r.body_crc));
      break;
    case TAMREL_VERDICT_SKIPPED:
    case TAMREL_VERDICT_ERROR:
      break;  // nothing, or said on standard error
  }
}

}  // namespace

int run_check(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  CommandLine line;
  if (const auto answered = read_command_line(
          argc, argv, kCommand, kHelp,
          {{"quiet", 'q', false, kQuiet}, {"status", 's', false, kStatus}, {"json", 0, false, kJson}}, out,
          err, &line))
    return *answered;
  if (line.operands.empty()) return usage_error(err, kCommand, "no FILE named");
  const bool status_only = line.has(kStatus);
  const bool quiet = line.has(kQuiet);
  const bool json = line.has(kJson);

  int status = kStatusOk;
  for (const char* file : line.operands) {
    const auto take = [&](const Outcome& o) {
      switch (o.verdict) {
        case TAMREL_VERDICT_OK:
        case TAMREL_VERDICT_SKIPPED:
          break;
        case TAMREL_VERDICT_FAILED:
        case TAMREL_VERDICT_NO_CRC:
          status = std::max(status, +kStatusMismatch);
          break;
        case TAMREL_VERDICT_ERROR:
          status = kStatusTrouble;
          report(err, kCommand, document_name(file, o.member.empty() ? nullptr : o.member.c_str()), o.error);
          break;
      }
      if (status_only || (quiet && o.verdict == TAMREL_VERDICT_OK)) return;
      if (json)
        print_json(out, file, o);
      else
        print_line(out, file, o);
    };
    using Take = decltype(take);
    struct Context {
      const Take* handler;
      static void emit(void* self, const tamrel_check_outcome* o) { (*static_cast<Context*>(self)->handler)(Outcome(*o)); }
    } context{&take};
    tamrel_check_operand(file, Context::emit, &context);
  }
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

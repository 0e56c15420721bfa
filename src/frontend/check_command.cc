#include "frontend/check_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nodelist/inputs.h"
#include "frontend/companion.h"
#include "nodelist/check.h"
#include "nodelist/checker.h"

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

enum class Verdict { kOk, kFailed, kNoCrc, kSkipped, kError };

struct Outcome {
  Outcome(Verdict v, std::string why = {}, std::string name = {})
      : verdict(v), error(std::move(why)), member(std::move(name)) {}
  Verdict verdict;
  nodelist_check_result result{};
  std::string error;
  std::string member;  // for a document inside an archive: its name there
  bool archived = false;
  nodelist_kind kind = NODELIST_KIND_LIST;
};

Verdict verdict_of(const nodelist_check_result& r) {
  if (!r.has_header_crc) return Verdict::kNoCrc;
  return r.header_crc == r.body_crc ? Verdict::kOk : Verdict::kFailed;
}

int feed(void* checker, const unsigned char* data, std::size_t size) {
  return static_cast<nodelist::Checker*>(checker)->feed(data, size) ? 1 : 0;
}

constexpr char kIsDiff[] = "is a nodediff, not a nodelist; apply it with tamrel-apply";

const char* kind_word(nodelist_kind kind) {
  return kind == NODELIST_KIND_DIFF ? "nodediff" : kind == NODELIST_KIND_LIST ? "nodelist" : "other";
}

// Every document of one operand, read once, each outcome handed to emit as
// it is known. Members that are not lists wait in a short queue until a
// list shows up: an archive holding only diffs must answer for them as a
// named diff does, and memory must not grow with the member count.
template <typename Emit>
void check_one(const char* file, Emit emit) {
  tamrel_input* input = nullptr;
  if (const int e = tamrel_open_nodelists(file, TAMREL_INPUT_GO_ON, &input); e != 0) {
    emit(Outcome(Verdict::kError, describe_error(e)));
    return;
  }
  constexpr std::size_t kQueue = 16;
  std::vector<Outcome> waiting;
  std::size_t others = 0;  // non-lists past the queue
  bool unreadable = false;
  bool lists = false;
  bool failed = false;
  const auto release = [&] {
    for (Outcome& o : waiting) emit(std::move(o));
    waiting.clear();
  };
  for (;;) {
    tamrel_document d;
    const int r = tamrel_input_next(input, &d);
    if (r < 0) {
      release();
      emit(Outcome(Verdict::kError, tamrel_input_error(input)));
      failed = true;
      break;
    }
    if (r == 0) break;
    Outcome o(Verdict::kSkipped);
    o.archived = tamrel_input_is_archive(input) != 0;
    o.member = d.member ? d.member : "";
    o.kind = nodelist_kind_of(&d);
    if (d.unreadable != nullptr) {
      // Said where it lies; the members after it are still checked.
      emit(Outcome(Verdict::kError, d.unreadable, o.member));
      unreadable = true;
      continue;
    }
    if (d.kind == NODELIST_KIND_LIST || (!o.archived && d.kind == NODELIST_KIND_OTHER)) {
      nodelist::Checker checker;
      if (tamrel_input_pump(input, feed, &checker) != 0) {
        release();
        emit(Outcome(Verdict::kError, tamrel_input_error(input), o.member));
        failed = true;
        break;
      }
      o.result = checker.result();
      o.verdict = verdict_of(o.result);
      lists = true;
      release();
      emit(std::move(o));
    } else if (!o.archived) {
      o.verdict = Verdict::kError;
      o.error = kIsDiff;
      emit(std::move(o));
    } else if (lists) {
      emit(std::move(o));
    } else if (waiting.size() < kQueue) {
      waiting.push_back(std::move(o));
    } else {
      ++others;
      emit(std::move(o));
    }
  }
  const bool archived = tamrel_input_is_archive(input) != 0;
  tamrel_input_close(input);
  if (!archived || lists || failed) return;
  // The archive's diffs are what the user should hear of.
  bool diffs = false;
  std::string held;
  for (Outcome& o : waiting) {
    if (o.kind == NODELIST_KIND_DIFF) {
      o.verdict = Verdict::kError;
      o.error = kIsDiff;
      diffs = true;
    }
    held += (held.empty() ? "" : ", ") + o.member + " (" + kind_word(o.kind) + ")";
  }
  if (others > 0) held += " and " + std::to_string(others) + " more";
  release();
  // Members it could not read have been named; nothing else to add.
  if (held.empty() && unreadable) return;
  if (!diffs) emit(Outcome(Verdict::kError, "the archive holds no nodelist, only " + held));
}

const char* json_verdict(Verdict v) {
  switch (v) {
    case Verdict::kOk: return "ok";
    case Verdict::kFailed: return "failed";
    case Verdict::kNoCrc: return "no-crc";
    case Verdict::kSkipped: return "skipped";
    case Verdict::kError: return "error";
  }
  return "error";
}

std::string json_number(bool present, unsigned value) {
  return present ? std::to_string(value) : "null";
}

void print_json(std::FILE* out, const char* file, const Outcome& o) {
  const bool known = o.verdict != Verdict::kError && o.verdict != Verdict::kSkipped;
  const auto& r = o.result;
  const std::string member = o.member.empty() ? "" : "\"member\":" + json_string(o.member) + ",";
  std::fprintf(out,
               "{\"file\":%s,%s\"status\":\"%s\",\"header\":%s,\"body\":%s,\"crlf_body\":%s,"
               "\"error\":%s}\n",
               json_string(file).c_str(), member.c_str(), json_verdict(o.verdict),
               json_number(known && r.has_header_crc, r.header_crc).c_str(),
               json_number(known, r.body_crc).c_str(), json_number(known, r.crlf_body_crc).c_str(),
               o.verdict == Verdict::kError ? json_string(o.error).c_str() : "null");
}

void print_line(std::FILE* out, const char* file, const Outcome& o) {
  const auto& r = o.result;
  const std::string name = document_name(file, o.member.empty() ? nullptr : o.member.c_str());
  const auto value = [](std::uint16_t v) { return std::to_string(v); };
  switch (o.verdict) {
    case Verdict::kOk:
      print_result(out, name, "OK " + value(r.body_crc));
      break;
    case Verdict::kFailed:
      print_result(out, name,
                   "FAILED header " + value(r.header_crc) + ", body " + value(r.body_crc) +
                       (r.crlf_body_crc == r.header_crc ? ", matches with CR LF line ends" : ""));
      break;
    case Verdict::kNoCrc:
      print_result(out, name, "NO CRC body " + value(r.body_crc));
      break;
    case Verdict::kSkipped:
    case Verdict::kError:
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
    check_one(file, [&](const Outcome& o) {
      switch (o.verdict) {
        case Verdict::kOk:
        case Verdict::kSkipped:
          break;
        case Verdict::kFailed:
        case Verdict::kNoCrc:
          status = std::max(status, +kStatusMismatch);
          break;
        case Verdict::kError:
          status = kStatusTrouble;
          report(err, kCommand, document_name(file, o.member.empty() ? nullptr : o.member.c_str()), o.error);
          break;
      }
      if (status_only || (quiet && o.verdict == Verdict::kOk)) return;
      if (json)
        print_json(out, file, o);
      else
        print_line(out, file, o);
    });
  }
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

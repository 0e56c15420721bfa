#include "frontend/check_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "frontend/companion.h"
#include "frontend/inputs.h"
#include "nodelist/check.h"
#include "nodelist/checker.h"
#include "platform/file_reader.h"

namespace tamrel::frontend {
namespace {

constexpr char kCommand[] = "tamrel-check";

constexpr char kHelp[] =
    "Usage: tamrel-check [OPTION]... FILE...\n"
    "Check that each nodelist FILE carries the CRC-16 of its body in its header.\n"
    "\n"
    "For each FILE, one line:\n"
    "  FILE: OK N                    the header's value N equals the body's CRC\n"
    "  FILE: FAILED header H, body B the values differ (', matches with CR LF\n"
    "                                line ends' follows when converting the\n"
    "                                list's LF line ends back would mend it)\n"
    "  FILE: NO CRC body B           the first line carries no CRC field\n"
    "With FILE -, read standard input.\n"
    "\n"
    "  -q, --quiet    print nothing for files that are OK\n"
    "  -s, --status   print nothing; the exit status tells\n"
    "      --json     print one JSON object per file and line instead\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "      --         take every argument after it as a FILE\n"
    "\n"
    "Exit status: 0 if every FILE is OK, 1 if any is FAILED or has NO CRC,\n"
    "2 if any could not be read or on a usage error.\n";

enum class Verdict { kOk, kFailed, kNoCrc, kError };

struct Outcome {
  Verdict verdict;
  nodelist_check_result result;
  std::string error;
  std::string member;  // for a list inside an archive: its name there
};

Verdict verdict_of(const nodelist_check_result& r) {
  if (!r.has_header_crc) return Verdict::kNoCrc;
  return r.header_crc == r.body_crc ? Verdict::kOk : Verdict::kFailed;
}

// Every list in an archive, one outcome each; or one error.
std::vector<Outcome> check_archive(const char* file) {
  std::vector<Member> members;
  if (std::string why = scan_archive(file, &members); !why.empty())
    return {{Verdict::kError, {}, why, {}}};
  std::vector<Outcome> outcomes;
  for (const Member& m : members)
    if (!m.is_diff) outcomes.push_back({verdict_of(m.check), m.check, {}, m.name});
  if (outcomes.empty()) return {{Verdict::kError, {}, "the archive holds no nodelist", {}}};
  return outcomes;
}

// Checks a named file or standard input as it is read, once. A named file
// whose first bytes are a ZIP archive's is left to the archive code.
class PlainOrArchive {
 public:
  explicit PlainOrArchive(bool may_be_archive) : may_be_archive_(may_be_archive) {}
  static bool consume(void* self, const unsigned char* data, std::size_t size) {
    auto* s = static_cast<PlainOrArchive*>(self);
    if (s->first_ && s->may_be_archive_ && starts_like_zip(data, size)) {
      s->archive_ = true;
      return false;
    }
    s->first_ = false;
    return s->checker_.feed(data, size);
  }
  bool archive() const { return archive_; }
  nodelist_check_result result() const { return checker_.result(); }

 private:
  const bool may_be_archive_;
  bool first_ = true;
  bool archive_ = false;
  nodelist::Checker checker_;
};

std::vector<Outcome> check_one(const char* file) {
  const bool standard_input = std::string_view(file) == "-";
  PlainOrArchive reader(!standard_input);
  const platform::ChunkSink sink{PlainOrArchive::consume, &reader};
  errno = 0;
  const bool read = standard_input ? platform::read_standard_input(sink) : platform::read_file(file, sink);
  if (!read) return {{Verdict::kError, {}, describe_error(errno), {}}};
  if (reader.archive()) return check_archive(file);
  const nodelist_check_result r = reader.result();
  return {{verdict_of(r), r, {}, {}}};
}

const char* json_verdict(Verdict v) {
  switch (v) {
    case Verdict::kOk: return "ok";
    case Verdict::kFailed: return "failed";
    case Verdict::kNoCrc: return "no-crc";
    case Verdict::kError: return "error";
  }
  return "error";
}

std::string json_number(bool present, unsigned value) {
  return present ? std::to_string(value) : "null";
}

void print_json(std::FILE* out, const char* file, const Outcome& o) {
  const bool known = o.verdict != Verdict::kError;
  const auto& r = o.result;
  std::fprintf(out,
               "{\"file\":%s,%s\"status\":\"%s\",\"header\":%s,\"body\":%s,\"crlf_body\":%s,"
               "\"error\":%s}\n",
               json_string(file).c_str(),
               o.member.empty() ? "" : ("\"member\":" + json_string(o.member) + ",").c_str(),
               json_verdict(o.verdict),
               json_number(known && r.has_header_crc, r.header_crc).c_str(),
               json_number(known, r.body_crc).c_str(), json_number(known, r.crlf_body_crc).c_str(),
               known ? "null" : json_string(o.error).c_str());
}

void print_line(std::FILE* out, const char* file_name, const Outcome& o) {
  const auto& r = o.result;
  const std::string named = o.member.empty() ? std::string(file_name) : std::string(file_name) + ":" + o.member;
  const char* file = named.c_str();
  switch (o.verdict) {
    case Verdict::kOk:
      std::fprintf(out, "%s: OK %u\n", file, static_cast<unsigned>(r.body_crc));
      break;
    case Verdict::kFailed:
      std::fprintf(out, "%s: FAILED header %u, body %u%s\n", file,
                   static_cast<unsigned>(r.header_crc), static_cast<unsigned>(r.body_crc),
                   r.crlf_body_crc == r.header_crc ? ", matches with CR LF line ends" : "");
      break;
    case Verdict::kNoCrc:
      std::fprintf(out, "%s: NO CRC body %u\n", file, static_cast<unsigned>(r.body_crc));
      break;
    case Verdict::kError:
      break;  // said on standard error
  }
}

// Decodes one UTF-8 sequence at s[i]; its length, or 0 when it is not valid
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string json_string(std::string_view s) {
  std::string json = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      json += escaped;
      ++i;
    } else if (const std::size_t n = utf8_sequence(s, i); n > 0) {
      json.append(s.substr(i, n));
      i += n;
    } else {
      json += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
      ++i;
    }
  }
  return json + "\"";
}

int run_check(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const CommandLine line =
      parse_command_line(argc, argv, {"-q", "--quiet", "-s", "--status", "--json", "--help",
                                      "--version"});
  if (const auto answered = answer_common(line, kCommand, kHelp, out, err)) return *answered;
  if (line.files.empty()) return usage_error(err, kCommand, "no FILE named");
  const bool status_only = line.has("-s") || line.has("--status");
  const bool quiet = line.has("-q") || line.has("--quiet");
  const bool json = line.has("--json");

  int status = kCompanionOk;
  for (const char* file : line.files) {
    for (const Outcome& o : check_one(file)) {
      switch (o.verdict) {
        case Verdict::kOk: break;
        case Verdict::kFailed:
        case Verdict::kNoCrc:
          status = std::max(status, +kCompanionMismatch);
          break;
        case Verdict::kError:
          status = kCompanionTrouble;
          report(err, kCommand, file, o.error);
          break;
      }
      if (status_only || (quiet && o.verdict == Verdict::kOk)) continue;
      if (json)
        print_json(out, file, o);
      else
        print_line(out, file, o);
    }
  }
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

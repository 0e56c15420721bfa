#include "frontend/lint_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/check_command.h"
#include "frontend/companion.h"
#include "nodelist/lint.h"
#include "platform/file_reader.h"
#include "platform/replace_file.h"

namespace tamrel::frontend {
namespace {

constexpr char kCommand[] = "tamrel-lint";

constexpr char kHelp[] =
    "Usage: tamrel-lint [OPTION]... FILE...\n"
    "Check each nodelist, segment, pointlist or nodediff FILE against the\n"
    "distribution format: one line per finding,\n"
    "  FILE:LINE:COLUMN: error: MESSAGE [RULE]     what the standard says must be\n"
    "  FILE:LINE:COLUMN: warning: MESSAGE [RULE]   what it says should be, or unknown\n"
    "and a summary per FILE on standard error. With FILE -, read standard input.\n"
    "\n"
    "  -q, --quiet            leave out the summaries\n"
    "      --json             print one JSON object per finding instead (file,\n"
    "                         line, column, severity, rule, message)\n"
    "      --ignore=RULE,...  report nothing for these rules\n"
    "      --strict           let warnings fail too\n"
    "      --fix              mend what is mechanical (line ends, trailing blanks,\n"
    "                         a byte-order mark, the 0x1A at the end, then the\n"
    "                         header's CRC) and report what is left\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "      --                 take every argument after it as a FILE\n"
    "\n"
    "The rules and the standard's words behind them are in tamrel-lint(1).\n"
    "\n"
    "Exit status: 0 if no FILE has errors (nor warnings, with --strict), 1 if\n"
    "any has, 2 if a FILE could not be read or written or on a usage error.\n";

struct Options {
  bool quiet = false;
  bool json = false;
  bool strict = false;
  bool fix = false;
  std::vector<std::string> ignored;
};

// Where a file's diagnostics go, and what they add up to.
struct Report {
  std::FILE* out;
  const Options* options;
  const char* file;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;

  static void take(void* self, const nodelist_diagnostic* d) {
    auto* r = static_cast<Report*>(self);
    for (const std::string& rule : r->options->ignored)
      if (rule == d->rule) return;
    const bool is_error = d->severity == NODELIST_ERROR;
    ++(is_error ? r->errors : r->warnings);
    const char* severity = is_error ? "error" : "warning";
    const auto line = static_cast<unsigned long long>(d->line);
    const auto column = static_cast<unsigned long long>(d->column);
    if (r->options->json)
      std::fprintf(r->out,
                   "{\"file\":%s,\"line\":%llu,\"column\":%llu,\"severity\":\"%s\",\"rule\":\"%s\","
                   "\"message\":%s}\n",
                   json_string(r->file).c_str(), line, column, severity, d->rule,
                   json_string(d->message).c_str());
    else
      std::fprintf(r->out, "%s:%llu:%llu: %s: %s [%s]\n", r->file, line, column, severity, d->message,
                   d->rule);
  }
};

// The one place an operand is read: a file by name, or standard input for
// "-", handed to sink as it arrives. Returns an empty string, or why not.
std::string read_operand(const char* file, platform::ChunkSink sink) {
  errno = 0;
  const bool read = std::string_view(file) == "-" ? platform::read_standard_input(sink)
                                                  : platform::read_file(file, sink);
  return read ? std::string() : describe_error(errno);
}

bool feed_linter(void* linter, const unsigned char* data, std::size_t size) {
  nodelist_lint_feed(static_cast<nodelist_linter*>(linter), data, size);
  return true;
}

bool gather(void* text, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(text)->append(reinterpret_cast<const char*>(data), size);
  return true;
}

int append_mended(void* text, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(text)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

std::string lines(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// Mends the file in place when there is anything to mend, saying what
// changed; leaves in *text what is to be linted. Returns an empty string, or
// why the file could not be mended.
std::string fix_file(const char* file, std::string* text, std::FILE* says) {
  nodelist_fix_counts counts{};
  std::string mended;
  if (nodelist_fix_memory(text->data(), text->size(), append_mended, &mended, &counts) != 0)
    return "cannot mend it: out of memory";
  if (mended == *text) return {};
  platform::Replacement replacement;
  if (const int e = replacement.begin(file); e != 0) return "cannot write beside it: " + describe_error(e);
  if (const int e = replacement.write(mended.data(), mended.size()); e != 0)
    return "cannot write: " + describe_error(e);
  if (const int e = replacement.commit(); e != 0) return "cannot replace it: " + describe_error(e);
  if (counts.line_ends > 0)
    std::fprintf(says, "%s: fixed: line ends made CR LF on %s\n", file, lines(counts.line_ends).c_str());
  if (counts.trailing_blanks > 0)
    std::fprintf(says, "%s: fixed: trailing blanks removed from %s\n", file,
                 lines(counts.trailing_blanks).c_str());
  if (counts.byte_order_mark > 0) std::fprintf(says, "%s: fixed: byte-order mark removed from 1 line\n", file);
  if (counts.end_of_file > 0) std::fprintf(says, "%s: fixed: ended with one 0x1A\n", file);
  if (counts.header_crc > 0)
    std::fprintf(says, "%s: fixed: header CRC stamped %05u on 1 line\n", file, static_cast<unsigned>(counts.crc));
  *text = std::move(mended);
  return {};
}

// Lints one operand (mending it first with --fix); returns its status.
int lint_one(const char* file, const Options& options, std::FILE* out, std::FILE* err) {
  Report findings{out, &options, file};
  nodelist_linter* linter = nodelist_lint_new(Report::take, &findings);
  const auto out_of_memory = [&] {
    report(err, kCommand, file, "out of memory");
    return +kCompanionTrouble;
  };
  if (linter == nullptr) return out_of_memory();
  std::string why;
  if (options.fix) {
    std::string text;
    if (std::string_view(file) == "-")
      why = "standard input cannot be fixed; name the file";
    else if (why = read_operand(file, {gather, &text}); why.empty())
      why = fix_file(file, &text, options.json ? err : out);
    if (why.empty()) nodelist_lint_feed(linter, text.data(), text.size());
  } else {
    why = read_operand(file, {feed_linter, linter});
  }
  if (!why.empty()) {
    nodelist_lint_free(linter);
    report(err, kCommand, file, why);
    return kCompanionTrouble;
  }
  const int finished = nodelist_lint_finish(linter);
  nodelist_lint_free(linter);
  if (finished != 0) return out_of_memory();
  if (!options.quiet)
    std::fprintf(err, "%s: %llu error%s, %llu warning%s\n", file, static_cast<unsigned long long>(findings.errors),
                 findings.errors == 1 ? "" : "s", static_cast<unsigned long long>(findings.warnings),
                 findings.warnings == 1 ? "" : "s");
  if (findings.errors > 0 || (options.strict && findings.warnings > 0)) return kCompanionMismatch;
  return kCompanionOk;
}

bool known_rule(std::string_view name) {
  for (std::size_t i = 0; i < nodelist_lint_rule_count(); ++i)
    if (name == nodelist_lint_rule_at(i)->name) return true;
  return false;
}

}  // namespace

int run_lint(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // --ignore takes a value, which the shared parser does not know of: take
  // it out here, in either spelling, before the rest is parsed.
  Options options;
  std::vector<const char*> rest{argc > 0 ? argv[0] : kCommand};
  std::string values;
  bool missing_value = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      for (; i < argc; ++i) rest.push_back(argv[i]);
      break;
    }
    if (arg == "--ignore") {
      if (i + 1 < argc) {
        values.push_back(',');
        values.append(argv[++i]);
      } else {
        missing_value = true;
      }
    } else if (arg.substr(0, 9) == "--ignore=") {
      values.push_back(',');
      values.append(arg.substr(9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  const CommandLine line = parse_command_line(static_cast<int>(rest.size()), rest.data(),
                                              {"-q", "--quiet", "--json", "--strict", "--fix", "--help",
                                               "--version"});
  if (const auto answered = answer_common(line, kCommand, kHelp, out, err)) return *answered;
  if (missing_value) return usage_error(err, kCommand, "option '--ignore' needs a RULE");
  for (std::size_t at = 0; at < values.size();) {
    const std::size_t comma = std::min(values.find(',', at), values.size());
    const std::string rule = values.substr(at, comma - at);
    at = comma + 1;
    if (rule.empty()) continue;
    if (!known_rule(rule)) return usage_error(err, kCommand, "no rule named '" + rule + "'");
    options.ignored.push_back(rule);
  }
  if (line.files.empty()) return usage_error(err, kCommand, "no FILE named");
  options.quiet = line.has("-q") || line.has("--quiet");
  options.json = line.has("--json");
  options.strict = line.has("--strict");
  options.fix = line.has("--fix");

  int status = kCompanionOk;
  for (const char* file : line.files) status = std::max(status, lint_one(file, options, out, err));
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

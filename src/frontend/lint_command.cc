#include "frontend/lint_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "nodelist/inputs.h"
#include "frontend/companion.h"
#include "nodelist/lint.h"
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
  std::string file;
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
      print_result(r->out, r->file,
                   std::to_string(line) + ":" + std::to_string(column) + ": " + severity + ": " + d->message +
                       " [" + d->rule + "]",
                   ":");
  }
};

int feed_linter(void* linter, const unsigned char* data, std::size_t size) {
  nodelist_lint_feed(static_cast<nodelist_linter*>(linter), data, size);
  return 1;
}

// Mending holds a file two or three times over, so the size is looked at
// before anything is read.
constexpr char kTooLargeToFix[] = "more than 1 GiB, larger than any nodelist; not mended";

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
  if (counts.nodediff > 0) {
    print_result(says, file, "not mended: a nodediff's lines are the two lists' own bytes");
    return {};
  }
  if (counts.not_a_list > 0) {
    print_result(says, file, "not mended: no line of it is an entry or a comment");
    return {};
  }
  if (mended == *text) return {};
  // Refused as an editor refuses it, and as tamrel-stamp does: a file the
  // user could not write in place.
  if (const int e = platform::Replacement::check_replaceable(file); e != 0) return describe_error(e);
  platform::Replacement replacement;
  if (const int e = replacement.begin(file); e != 0) return "cannot write beside it: " + describe_error(e);
  if (const int e = replacement.write(mended.data(), mended.size()); e != 0)
    return "cannot write: " + describe_error(e);
  if (const int e = replacement.commit(); e != 0) return "cannot replace it: " + describe_error(e);
  if (counts.line_ends > 0) print_result(says, file, "fixed: line ends made CR LF on " + lines(counts.line_ends));
  if (counts.trailing_blanks > 0)
    print_result(says, file, "fixed: trailing blanks removed from " + lines(counts.trailing_blanks));
  if (counts.byte_order_mark > 0) print_result(says, file, "fixed: byte-order mark removed from 1 line");
  if (counts.end_of_file > 0) print_result(says, file, "fixed: ended with one 0x1A");
  if (counts.header_crc > 0) {
    char crc[8];
    std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(counts.crc));
    print_result(says, file, std::string("fixed: header CRC stamped ") + crc + " on 1 line");
  }
  if (counts.crc_kept > 0)
    print_result(says, file, "header CRC not stamped: the list goes on past its end-of-file mark 0x1A");
  *text = std::move(mended);
  return {};
}

// Lints one document, the current one of input, named name; with --fix,
// mends the file first. Returns its status.
int lint_document(tamrel_input* input, const char* file, const std::string& name, const Options& options,
                  std::FILE* out, std::FILE* err, InputHandle* owner) {
  Report findings{out, &options, name};
  nodelist_linter* linter = nodelist_lint_new(Report::take, &findings);
  if (linter == nullptr) {
    report(err, kCommand, name, "out of memory");
    return kStatusTrouble;
  }
  std::string why;
  if (options.fix) {
    std::string text;
    bool too_large = false;
    std::error_code unknown;  // then the gathering stops it
    if (const auto size = std::filesystem::file_size(file, unknown); !unknown && size > kMaxWholeList) {
      why = kTooLargeToFix;
    } else if (read_whole(input, &text, &too_large) != 0) {
      why = tamrel_input_error(input);
    } else if (too_large) {
      why = kTooLargeToFix;
    } else {
      owner->reset();  // closed before it is replaced: Windows keeps open files
      why = fix_file(file, &text, options.json ? err : out);
    }
    if (why.empty()) nodelist_lint_feed(linter, text.data(), text.size());
  } else if (tamrel_input_pump(input, feed_linter, linter) != 0) {
    why = tamrel_input_error(input);
  }
  if (!why.empty()) {
    nodelist_lint_free(linter);
    report(err, kCommand, name, why);
    return kStatusTrouble;
  }
  const int finished = nodelist_lint_finish(linter);
  nodelist_lint_free(linter);
  if (finished != 0) {
    report(err, kCommand, name, "out of memory");
    return kStatusTrouble;
  }
  if (!options.quiet) {
    const auto count = [](std::uint64_t n, const char* what) {
      return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    // After the findings, also where both streams go to one pipe.
    std::fflush(out);
    print_result(err, name, count(findings.errors, "error") + ", " + count(findings.warnings, "warning"));
  }
  if (findings.errors > 0 || (options.strict && findings.warnings > 0)) return kStatusMismatch;
  return kStatusOk;
}

// Lints one operand: a file as it is, or each nodelist and nodediff in an archive.
int lint_one(const char* file, const Options& options, std::FILE* out, std::FILE* err) {
  if (options.fix && std::string_view(file) == "-") {
    report(err, kCommand, file, "standard input cannot be fixed; name the file");
    return kStatusTrouble;
  }
  tamrel_input* opened = nullptr;
  if (const int e = tamrel_open_nodelists(file, options.fix ? TAMREL_INPUT_REGULAR_ONLY : TAMREL_INPUT_GO_ON, &opened); e != 0) {
    report(err, kCommand, file,
           options.fix && e == EINVAL ? std::string("not a regular file; only a regular file can be fixed")
                                      : describe_error(e));
    return kStatusTrouble;
  }
  InputHandle input(opened);
  int status = kStatusOk;
  bool lists = false;
  for (;;) {
    tamrel_document d;
    const int r = tamrel_input_next(input.get(), &d);
    if (r < 0) {
      report(err, kCommand, file, tamrel_input_error(input.get()));
      return kStatusTrouble;
    }
    if (r == 0) break;
    if (!tamrel_input_is_archive(input.get()))
      return lint_document(input.get(), file, file, options, out, err, &input);
    if (d.unreadable != nullptr) {
      report(err, kCommand, document_name(file, d.member), d.unreadable);
      status = kStatusTrouble;
      lists = true;  // what it could not read may have been one; it has been named
      continue;
    }
    // A packed nodediff travels as its list does, and is linted as it is.
    if (d.kind != NODELIST_KIND_LIST && d.kind != NODELIST_KIND_DIFF) continue;
    if (options.fix) {
      report(err, kCommand, file, "is an archive: unpack the list to fix it");
      return kStatusTrouble;
    }
    lists = true;
    status = std::max(status, lint_document(input.get(), file, document_name(file, d.member), options, out,
                                            err, &input));
  }
  if (!lists) {
    report(err, kCommand, file, "the archive holds no nodelist or nodediff");
    return kStatusTrouble;
  }
  return status;
}

bool known_rule(std::string_view name) {
  for (std::size_t i = 0; i < nodelist_lint_rule_count(); ++i)
    if (name == nodelist_lint_rule_at(i)->name) return true;
  return false;
}

}  // namespace

int run_lint(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  enum Option : int { kQuiet = 'q', kJson = 1, kStrict, kFix, kIgnore };
  CommandLine line;
  if (const auto answered = read_command_line(argc, argv, kCommand, kHelp,
                                              {{"quiet", 'q', false, kQuiet},
                                               {"json", 0, false, kJson},
                                               {"strict", 0, false, kStrict},
                                               {"fix", 0, false, kFix},
                                               {"ignore", 0, true, kIgnore}},
                                              out, err, &line))
    return *answered;
  Options options;
  for (const auto& [id, value] : line.options) {
    if (id != kIgnore) continue;
    for (std::size_t at = 0; at <= value.size();) {
      const std::size_t comma = std::min(value.find(',', at), value.size());
      const std::string rule = value.substr(at, comma - at);
      at = comma + 1;
      if (rule.empty()) continue;
      if (!known_rule(rule)) return usage_error(err, kCommand, "no rule named '" + rule + "'");
      options.ignored.push_back(rule);
    }
  }
  if (line.operands.empty()) return usage_error(err, kCommand, "no FILE named");
  options.quiet = line.has(kQuiet);
  options.json = line.has(kJson);
  options.strict = line.has(kStrict);
  options.fix = line.has(kFix);

  int status = kStatusOk;
  for (const char* file : line.operands) status = std::max(status, lint_one(file, options, out, err));
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

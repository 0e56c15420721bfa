// The linter and the mending over arbitrary bytes: every finding well
// formed, the same findings whatever the pieces the bytes come in, and the
// mended file free of what the mending promises to remove.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nodelist/lint.h"

namespace {

struct Seen {
  std::uint64_t line;
  std::uint64_t column;
  int severity;
  std::string rule;
  std::string message;
  bool operator==(const Seen& o) const {
    return line == o.line && column == o.column && severity == o.severity && rule == o.rule &&
           message == o.message;
  }
};

bool known_rule(const char* name) {
  for (std::size_t i = 0; i < nodelist_lint_rule_count(); ++i)
    if (std::strcmp(nodelist_lint_rule_at(i)->name, name) == 0) return true;
  return false;
}

void collect(void* context, const nodelist_diagnostic* d) {
  if (d->line == 0 || d->column == 0 || d->rule == nullptr || d->message == nullptr || d->message[0] == '\0' ||
      (d->severity != NODELIST_ERROR && d->severity != NODELIST_WARNING) || !known_rule(d->rule))
    std::abort();
  static_cast<std::vector<Seen>*>(context)->push_back({d->line, d->column, d->severity, d->rule, d->message});
}

std::vector<Seen> lint(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  std::vector<Seen> seen;
  nodelist_linter* linter = nodelist_lint_new(collect, &seen);
  if (linter == nullptr) std::abort();
  for (std::size_t at = 0; at < size; at += piece)
    nodelist_lint_feed(linter, data + at, size - at < piece ? size - at : piece);
  if (nodelist_lint_finish(linter) != 0) std::abort();
  nodelist_lint_free(linter);
  return seen;
}

int append(void* context, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return 0;
  // The first byte sets the piece size; the rest is the file.
  const std::size_t piece = std::size_t{input[0]} * 3 + 1;
  const std::uint8_t* data = input + 1;
  const std::size_t length = size - 1;
  if (!(lint(data, length, piece) == lint(data, length, length + 1))) std::abort();

  std::string mended;
  nodelist_fix_counts counts{};
  if (nodelist_fix_memory(data, length, append, &mended, &counts) != 0) std::abort();
  // A nodediff is handed on as it is: its lines are the lists' own; so is
  // what has no line of a list at all.
  if (counts.nodediff != 0 || counts.not_a_list != 0) {
    if (mended != std::string(reinterpret_cast<const char*>(data), length)) std::abort();
    return 0;
  }
  // Every line end may double (LF to CR LF), one 0x1A may be added.
  if (mended.size() > 2 * length + 3) std::abort();
  // The CRC is not stamped over a list that goes on past its 0x1A.
  for (const Seen& s : lint(reinterpret_cast<const std::uint8_t*>(mended.data()), mended.size(), mended.size() + 1))
    if (s.rule == "line-end" || s.rule == "trailing-blanks" || (s.rule == "crc-mismatch" && counts.crc_kept == 0))
      std::abort();
  return 0;
}

// A nodediff's grammar: after the old list's first line, commands A, C or D
// and a count, the lines each A adds following it, and no fewer of them
// than it says. Added lines are checked as the new list's own, but for
// where they stand, which the diff alone cannot tell.
#include "nodelist/lint/linter.h"

#include <cstdint>

#include "nodelist/apply.h"

namespace tamrel::nodelist::lint {

bool Linter::is_command(const unsigned char* p, std::size_t n) {
  char letter;
  std::uint32_t count;
  return parse_command(p, n, &letter, &count) == nullptr;
}

void Linter::diff_line(const nodelist_line& l, const unsigned char* p, std::size_t n, bool is_comment) {
  if (diff_adds_ > 0) {
    --diff_adds_;
    if (is_comment)
      comment(p, n);
    else
      entry(l, true);
    return;
  }
  char letter;
  std::uint32_t count;
  if (const char* why = parse_command(p, n, &letter, &count)) {
    Quote q({p, n, 0});
    error(1, kDiffCommand, "'%s' where a command belongs: %s", q.text, why);
  } else if (letter == 'A') {
    diff_adds_ = count;
    diff_add_line_ = line_;
  }
}

// An empty or blank line: one an A command adds, or one where a command
// belongs.
void Linter::diff_no_text(const char* what) {
  if (mode_ == Mode::kDiff && diff_adds_ == 0)
    error(1, kDiffCommand, "%s where a command belongs", what);
  else if (diff_adds_ > 0)
    --diff_adds_;
}

void Linter::diff_end() {
  if (diff_adds_ > 0)
    emit(diff_add_line_, 1, NODELIST_ERROR, kDiffCount, "the A command's lines stop %llu short",
         static_cast<unsigned long long>(diff_adds_));
}

}  // namespace tamrel::nodelist::lint

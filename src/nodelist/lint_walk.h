// Internal to the nodelist library: a linter settles clean lines at once
// and reads its lines with the reader's fastest walk. This makes it send
// every line through the rules' own checks, read by the reader's walk for
// any CPU, so that the tests hold the fast path to the same findings.
#ifndef TAMREL_NODELIST_LINT_WALK_H
#define TAMREL_NODELIST_LINT_WALK_H

struct nodelist_linter;

namespace tamrel::nodelist {

void lint_walk_plainly(nodelist_linter* linter);

}  // namespace tamrel::nodelist

#endif

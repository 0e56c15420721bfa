// Internal to the nodelist library: a linter reads its lines with the
// reader's fastest walk and settles clean lines at once, from what that
// walk saw of them. This makes it read them with the walk for any CPU and
// settle them from copies of the lines (settle) or send every line through
// the rules' own checks, so that the tests hold each way to the same
// findings, whatever the CPU that runs them.
#ifndef TAMREL_NODELIST_LINT_WALK_H
#define TAMREL_NODELIST_LINT_WALK_H

struct nodelist_linter;

namespace tamrel::nodelist {

void lint_walk_plainly(nodelist_linter* linter, bool settle);

}  // namespace tamrel::nodelist

#endif

// tamrel-lint: checks nodelists, segments, pointlists and nodediffs against
// the distribution format, one diagnostic per finding in the form compilers
// use, and mends with --fix what is mechanical. Takes its arguments and
// streams and returns the exit status, so that all of it runs in-process in
// the tests.
#ifndef TAMREL_FRONTEND_LINT_COMMAND_H
#define TAMREL_FRONTEND_LINT_COMMAND_H

#include <cstdio>

namespace tamrel::frontend {

int run_lint(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace tamrel::frontend

#endif

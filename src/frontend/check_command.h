// tamrel-check: is each nodelist named as its header says? Takes its
// arguments and streams and returns the exit status, so that all of it runs
// in-process in the tests.
#ifndef TAMREL_FRONTEND_CHECK_COMMAND_H
#define TAMREL_FRONTEND_CHECK_COMMAND_H

#include <cstdio>

namespace tamrel::frontend {

int run_check(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace tamrel::frontend

#endif

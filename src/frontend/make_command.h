// tamrel-make: compiles a network's nodelist from its segments as its
// TOML configuration says, takes in the submitted segments, and reports
// what it did. Takes its arguments and streams and returns the exit status,
// so that all of it runs in-process in the tests.
#ifndef TAMREL_FRONTEND_MAKE_COMMAND_H
#define TAMREL_FRONTEND_MAKE_COMMAND_H

#include <cstdio>

namespace tamrel::frontend {

int run_make(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace tamrel::frontend

#endif

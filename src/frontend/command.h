// The tamrel command, apart from the process it runs in: it takes the
// arguments, the run-time revision and the two streams, and returns the exit
// status, so that all of it can be exercised in-process.
#ifndef TAMREL_FRONTEND_COMMAND_H
#define TAMREL_FRONTEND_COMMAND_H

#include <cstdio>

namespace tamrel::frontend {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitRuntimeTooOld = 9,
};

// Revisions below this one refuse to run.
inline constexpr unsigned kOldestRuntimeRevision = 50;

int run_command(int argc, const char* const* argv, unsigned runtime_revision,
                std::FILE* out, std::FILE* err);

}  // namespace tamrel::frontend

#endif

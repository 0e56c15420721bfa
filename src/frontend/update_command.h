// tamrel-update: brings a nodelist up to date from the diffs and lists that
// lie around, by their contents. Takes its arguments and streams and
// returns the exit status, so that all of it runs in-process in the tests.
#ifndef TAMREL_FRONTEND_UPDATE_COMMAND_H
#define TAMREL_FRONTEND_UPDATE_COMMAND_H

#include <cstdio>

namespace tamrel::frontend {

// Exit statuses: those of every companion (frontend/companion.h); 1 when a
// diff or list met on the way is bad, 3 when newer material cannot be
// reached (a missing week).
int run_update(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace tamrel::frontend

#endif

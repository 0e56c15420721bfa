// tamrel-stamp: writes each nodelist's body CRC into its header. Takes its
// arguments and streams and returns the exit status, so that all of it runs
// in-process in the tests.
#ifndef TAMREL_FRONTEND_STAMP_COMMAND_H
#define TAMREL_FRONTEND_STAMP_COMMAND_H

#include <cstdio>

namespace tamrel::frontend {

int run_stamp(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace tamrel::frontend

#endif

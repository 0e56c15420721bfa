#include <cstdio>

#include "frontend/command.h"
#include "platform/arguments.h"
#include "platform/runtime_revision.h"

int main(int argc, char** argv) {
  const tamrel::platform::Arguments args(argc, argv);
  return tamrel::frontend::run_command(args.argc(), args.argv(),
                                       tamrel::platform::runtime_revision(), stdout, stderr);
}

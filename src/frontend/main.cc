#include <cstdio>

#include "frontend/command.h"
#include "platform/runtime_revision.h"

int main(int argc, char** argv) {
  return tamrel::frontend::run_command(argc, argv, tamrel::platform::runtime_revision(),
                                       stdout, stderr);
}

#include <cstdio>

#include "frontend/check_command.h"
#include "frontend/companion.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  const tamrel::platform::Arguments args(argc, argv, tamrel::platform::Wildcards::kExpanded);
  tamrel::platform::hold_standard_streams();
  tamrel::platform::use_utf8_text();
  return tamrel::frontend::run_entry("tamrel-check", tamrel::frontend::run_check, args.argc(), args.argv(), stdout,
                                     stderr);
}

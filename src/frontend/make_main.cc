#include <cstdio>

#include "frontend/companion.h"
#include "frontend/make_command.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  const tamrel::platform::Arguments args(argc, argv, tamrel::platform::Wildcards::kExpanded);
  tamrel::platform::hold_standard_streams();
  tamrel::platform::use_utf8_text();
  return tamrel::frontend::run_entry("tamrel-make", tamrel::frontend::run_make, args.argc(), args.argv(), stdout,
                                     stderr);
}

// tamrel-apply: turns last week's nodelist into this week's with a
// nodediff, and lets the result replace nothing until it checks out. Takes
// its arguments and streams and returns the exit status, so that all of it
// runs in-process in the tests.
#ifndef TAMREL_FRONTEND_APPLY_COMMAND_H
#define TAMREL_FRONTEND_APPLY_COMMAND_H

#include <cstdio>
#include <string>

namespace tamrel::frontend {

// Exit statuses: those of every companion (frontend/companion.h); 3 when
// the diff is not a diff of the list.
int run_apply(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The name the new list gets beside the old one when none is given: from a
// diff named NODEDIFF.nnn, NODELIST.nnn; from NODEDIFF.Pnn (P any letter,
// an archive), the day of the new header line's "Day number". Empty when it
// cannot be told.
std::string default_new_name(const std::string& old_list, const std::string& diff,
                             const std::string& new_header);

}  // namespace tamrel::frontend

#endif

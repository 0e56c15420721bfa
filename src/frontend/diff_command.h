// tamrel-diff: makes the weekly nodediff from last week's list and this
// week's, proves it rebuilds this week's list, and only then writes it.
// Takes its arguments and streams and returns the exit status, so that all
// of it runs in-process in the tests.
#ifndef TAMREL_FRONTEND_DIFF_COMMAND_H
#define TAMREL_FRONTEND_DIFF_COMMAND_H

#include <cstdio>
#include <string>

namespace tamrel::frontend {

int run_diff(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The day number a header line names ("Day number 345"), as three digits;
// empty when it names none.
std::string header_day(const std::string& header);

}  // namespace tamrel::frontend

#endif

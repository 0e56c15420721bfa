// tamrel-check: is each nodelist named as its header says? Takes its
// arguments and streams and returns the exit status, so that all of it runs
// in-process in the tests.
#ifndef TAMREL_FRONTEND_CHECK_COMMAND_H
#define TAMREL_FRONTEND_CHECK_COMMAND_H

#include <cstdio>
#include <string>
#include <string_view>

namespace tamrel::frontend {

int run_check(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// s as the contents of a JSON string, quotes included. Bytes that are not
// UTF-8 become U+FFFD: the result is always valid JSON.
std::string json_string(std::string_view s);

}  // namespace tamrel::frontend

#endif

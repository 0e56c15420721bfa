// tamrel-nodes: finds nodes in nodelists and pointlists and hands them over
// as a table, JSON Lines, CSV, a binkp mailer's node lines or an SQLite
// database, and tells an address's history across editions. Takes its
// arguments and streams and returns the exit status, so that all of it
// runs in-process in the tests.
#ifndef TAMREL_FRONTEND_NODES_COMMAND_H
#define TAMREL_FRONTEND_NODES_COMMAND_H

#include <cstdio>

namespace tamrel::frontend {

int run_nodes(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace tamrel::frontend

#endif

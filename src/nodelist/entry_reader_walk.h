// Internal to the nodelist library: a reader walks the lines of a piece
// with the CPU's bit and vector instructions where it has them, and
// portably otherwise. This makes a reader walk portably, so that the tests
// hold both walks to the same lines, whatever the CPU that runs them.
#ifndef TAMREL_NODELIST_ENTRY_READER_WALK_H
#define TAMREL_NODELIST_ENTRY_READER_WALK_H

struct nodelist_reader;

namespace tamrel::nodelist {

void reader_walk_plainly(nodelist_reader* reader);

}  // namespace tamrel::nodelist

#endif

// Internal to the nodelist library: a reader walks the lines of a piece
// with the CPU's bit and vector instructions where it has them, and
// portably otherwise. reader_walk_plainly makes a reader walk portably, so
// that the tests hold both walks to the same lines, whatever the CPU that
// runs them.
#ifndef TAMREL_NODELIST_ENTRY_READER_WALK_H
#define TAMREL_NODELIST_ENTRY_READER_WALK_H

#include <cstdint>

struct nodelist_reader;

namespace tamrel::nodelist {

void reader_walk_plainly(nodelist_reader* reader);

// What the walk learnt of the line being handed over, for a linter, which
// would otherwise look at every byte again. Valid only when valid is set:
// lines the walk read from the masks of the 128 bytes at their start.
struct ReaderMarks {
  bool valid;
  bool plain;              // every byte 0x21 to 0x7E: no blank, control or high byte
  std::uint64_t commas[2]; // bit k of word k / 64: byte k of the line is a comma
};

// Makes the reader record its marks from now on (where the CPU has the
// walk that makes them); they are read during the callback.
const ReaderMarks* reader_want_marks(nodelist_reader* reader);

}  // namespace tamrel::nodelist

#endif

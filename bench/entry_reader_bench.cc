// The entry reader alone, as a whole process: counts the entries of the
// file named on the command line, read as tamrel-check reads it, and prints
// the count. Against tamrel-check on the same list, it shows what reading
// every line as an entry costs on top of reading the file.
#include <cstdio>

#include "nodelist/entry_reader.h"
#include "platform/file_reader.h"

namespace {

int count_entry(void* context, const nodelist_line* line) {
  if (line->kind == NODELIST_LINE_ENTRY) ++*static_cast<unsigned long long*>(context);
  return 0;
}

bool feed(void* context, const unsigned char* data, std::size_t size) {
  return nodelist_reader_feed(static_cast<nodelist_reader*>(context), data, size) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: entry_reader_bench LIST\n");
    return 2;
  }
  unsigned long long entries = 0;
  nodelist_reader* reader = nodelist_reader_new(count_entry, &entries);
  if (reader == nullptr) return 1;
  const bool read = tamrel::platform::read_file(argv[1], {feed, reader});
  nodelist_reader_finish(reader);
  nodelist_reader_free(reader);
  if (!read) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%llu entries\n", entries);
  return 0;
}

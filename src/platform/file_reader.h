// The platform seam for reading a file front to back. The checksum code sees
// only successive chunks of bytes; how they are fetched (read(2) on POSIX
// hosts, stdio elsewhere) is decided here.
#ifndef TAMREL_PLATFORM_FILE_READER_H
#define TAMREL_PLATFORM_FILE_READER_H

#include <cstddef>
#include <cstdio>

namespace tamrel::platform {

// Receives the next size bytes of the file (size > 0) with the context it
// was given. Returns false when it needs no more of the file. A plain
// function and pointer, not a virtual class, so the library needs nothing
// from the C++ run-time and links into C programs as it is.
struct ChunkSink {
  bool (*consume)(void* context, const unsigned char* data, std::size_t size);
  void* context;
};

// Hands the file at path to sink in order, in chunks, until the file ends or
// the sink declines more. Returns false, whatever the sink has already seen,
// when the file cannot be opened, memory runs out or a read fails. Memory use
// is bounded whatever the size of the file; nothing stays open on return.
bool read_file(const char* path, ChunkSink sink);

// Opens the file at path for binary reading, path in UTF-8 on Windows (a
// path that is not valid UTF-8 is taken in the ANSI code page); null with
// errno set when it cannot.
std::FILE* open_binary(const char* path);

// The same for the process's standard input, read as raw bytes (binary mode
// where the platform has text streams). It is not closed.
bool read_standard_input(ChunkSink sink);

}  // namespace tamrel::platform

#endif

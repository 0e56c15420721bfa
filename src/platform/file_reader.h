// The platform seam for reading a file front to back. The checksum code sees
// only successive chunks of bytes; how they are fetched (read(2) on POSIX
// hosts, stdio elsewhere) is decided here.
#ifndef TAMREL_PLATFORM_FILE_READER_H
#define TAMREL_PLATFORM_FILE_READER_H

#include <cstddef>

namespace tamrel::platform {

class ChunkSink {
 public:
  // Receives the next size bytes of the file (size > 0). Returns false when
  // it needs no more of the file.
  virtual bool consume(const unsigned char* data, std::size_t size) = 0;

 protected:
  ~ChunkSink() = default;
};

// Hands the file at path to sink in order, in chunks, until the file ends or
// the sink declines more. Returns false, whatever the sink has already seen,
// when the file cannot be opened, memory runs out or a read fails. Memory use
// is bounded whatever the size of the file; nothing stays open on return.
bool read_file(const char* path, ChunkSink& sink);

}  // namespace tamrel::platform

#endif

// One operand of a command, opened once: a named file, "-" for standard
// input, a pipe, a FIFO or /dev/fd/N. Its first bytes can be looked at
// before anything decides what it is, and it is then read by pulling.
// Reading it a second time is possible only where the operating system
// allows it (a regular file); anything else that must be read twice is
// first copied to an unnamed temporary file (spool()).
#ifndef TAMREL_PLATFORM_INPUT_H
#define TAMREL_PLATFORM_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/file_reader.h"

namespace tamrel::platform {

class Input {
 public:
  // The size of the one read buffer, and so the most peek() can show.
  static constexpr std::size_t kBufferSize = 128 * 1024;

  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { close(); }

  // Opens path ("-": standard input, which is never closed). Returns 0 or
  // an errno value. A folder is refused (EISDIR) here, before any read;
  // with regular_only, so is anything but a regular file (EINVAL), without
  // waiting for a FIFO's writer.
  int open(const char* path, bool regular_only = false);
  void close();

  // Shows at least want bytes from the current position (fewer only at the
  // end), reading as needed but consuming nothing. want is at most
  // kBufferSize. Returns 0 or an errno value.
  int peek(std::size_t want, const unsigned char** data, std::size_t* size);

  // Pulls up to capacity bytes: count, 0 at the end, -1 with errno set.
  long read(unsigned char* buffer, std::size_t capacity);

  // Hands everything from the current position to the end to sink, in the
  // buffer's chunks, without copying. Stops early when the sink declines.
  // Returns false (errno set) when a read fails.
  bool pump(ChunkSink sink);

  // Whether the input can be read again from its start (a regular file).
  bool rewindable() const { return regular_; }
  // Back to the start; EINVAL for what cannot be rewound.
  int rewind();
  // Copies what remains of a non-rewindable input to an unnamed temporary
  // file, at most limit bytes (EFBIG past that), and reads from that file
  // from now on, so that it can be rewound. Only at the start of the input.
  int spool(std::uint64_t limit);

  // The size of a regular file (0 otherwise).
  std::uint64_t size() const { return size_; }
  // Bytes handed out so far: by read(), pump(), skip().
  std::uint64_t position() const { return position_; }
  // Moves forward by count bytes (a seek where possible). Returns 0 or an
  // errno value.
  int skip(std::uint64_t count);
  // Moves to an absolute offset; rewindable inputs only.
  int seek(std::uint64_t offset);

 private:
  long read_native(unsigned char* buffer, std::size_t capacity);
  bool ensure_buffer();

  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t base_ = 0;  // where the input started in the open file
  unsigned char* buffer_ = nullptr;
  std::size_t at_ = 0;    // first byte of buffer_ not yet handed out
  std::size_t held_ = 0;  // bytes in buffer_
  bool ended_ = false;
};

// An unnamed scratch file for reading and writing, in the system's folder
// for temporary files; nothing is left behind, whatever ends the process.
// Null with errno set when none can be made.
std::FILE* scratch_stream();

}  // namespace tamrel::platform

#endif

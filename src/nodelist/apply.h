// Internal to the nodelist library: applying a nodediff to last week's list,
// streamed. Both inputs are pulled line by line and the result is pushed out
// as it is made, checked as it goes with the same one-pass check as
// tamrel-check, so memory grows with the longest line, never with the files.
#ifndef TAMREL_NODELIST_APPLY_H
#define TAMREL_NODELIST_APPLY_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nodelist/check.h"

namespace tamrel::nodelist {

// Where bytes come from: read() fills up to capacity bytes and returns how
// many, 0 at the end, or -1 on a failure with errno set.
struct ByteSource {
  long (*read)(void* context, unsigned char* buffer, std::size_t capacity);
  void* context;
};

// Where the result goes: write() takes all size bytes and returns 0, or an
// errno value.
struct ByteSink {
  int (*write)(void* context, const unsigned char* data, std::size_t size);
  void* context;
};

// One line at a time from a source, its line end included, up to the
// source's first end-of-file mark 0x1A (nothing after it counts). A line
// that spans two reads is gathered in a heap buffer that grows to the
// longest such line; the others are handed out where they were read. A line
// stays valid until the next call.
class LineReader {
 public:
  explicit LineReader(ByteSource source) : source_(source) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line, or false at the end or on a failure (then error() says
  // which, as an errno value).
  bool next();
  const unsigned char* data() const { return view_; }
  std::size_t size() const { return line_size_; }
  // The line without its line end (LF, or CR LF).
  std::size_t content_size() const;
  std::uint64_t number() const { return number_; }  // 1 for the first line
  int error() const { return error_; }

 private:
  bool fill();
  bool append(const unsigned char* data, std::size_t size);

  ByteSource source_;
  unsigned char chunk_[64 * 1024];
  std::size_t chunk_at_ = 0;
  std::size_t chunk_size_ = 0;
  bool ended_ = false;  // no more bytes: the source's end or its 0x1A
  unsigned char* line_ = nullptr;  // a line that spans chunks is gathered here
  const unsigned char* view_ = nullptr;  // the line handed out: in line_ or the chunk
  std::size_t line_size_ = 0;
  std::size_t line_capacity_ = 0;
  std::uint64_t number_ = 0;
  int error_ = 0;
};

enum class ApplyStatus {
  kOk,           // applied, and the result matches its header
  kMismatch,     // applied, but the result's CRC field disagrees with its body
  kNotThisList,  // the diff's first line is not the old list's first line
  kMalformed,    // the diff breaks the format (diff_line and message say how)
  kReadError,    // an input could not be read (error)
  kWriteError,   // the result could not be written (error)
};

struct ApplyResult {
  ApplyStatus status;
  nodelist_check_result check;  // of the result, for kOk and kMismatch
  std::uint64_t diff_line;      // for kMalformed: where, 1 for the first line
  const char* message;          // for kMalformed: what is wrong
  bool old_list_failed;         // for kReadError: which input
  int error;                    // for kReadError and kWriteError: errno value
};

// Applies the diff to the old list and writes the result to out, ending it
// with one 0x1A. Nothing is written when the first lines differ.
ApplyResult apply_diff(ByteSource old_list, ByteSource diff, ByteSink out);

// The first line a diff adds, found in its first size bytes: the new list's
// header, without its line end. Empty when the bytes end first, or when the
// diff copies an old line before it adds one.
std::string_view added_header(const unsigned char* data, std::size_t size);

// Reads a diff line (its line end excluded) as a command: A, C or D and a
// decimal count greater than 0 of at most nine digits, nothing else. Returns
// null and sets letter and count, or says what is wrong.
const char* parse_command(const unsigned char* line, std::size_t size, char* letter,
                          std::uint32_t* count);

}  // namespace tamrel::nodelist

#endif

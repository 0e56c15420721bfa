#include "nodelist/apply.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "nodelist/checker.h"

namespace tamrel::nodelist {
namespace {

constexpr unsigned char kEndOfFile = 0x1A;
constexpr std::uint32_t kMaxCountDigits = 9;

// Collects the result in blocks, and writes and checks each block whole: a
// write and a check per line would cost more than the lines themselves.
class CheckedOutput {
 public:
  explicit CheckedOutput(ByteSink sink) : sink_(sink) {}
  ~CheckedOutput() { std::free(buffer_); }
  CheckedOutput(const CheckedOutput&) = delete;
  CheckedOutput& operator=(const CheckedOutput&) = delete;

  bool write(const unsigned char* data, std::size_t size) {
    if (error_ != 0) return false;
    if (buffer_ == nullptr) {
      buffer_ = static_cast<unsigned char*>(std::malloc(kBlock));
      if (buffer_ == nullptr) return fail(ENOMEM);
    }
    while (size > 0) {
      const std::size_t take = size < kBlock - used_ ? size : kBlock - used_;
      std::memcpy(buffer_ + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      if (used_ == kBlock && !flush()) return false;
    }
    return true;
  }

  bool flush() {
    if (error_ != 0) return false;
    if (used_ == 0) return true;
    if (const int e = sink_.write(sink_.context, buffer_, used_); e != 0) return fail(e);
    checker_.feed(buffer_, used_);
    used_ = 0;
    return true;
  }

  int error() const { return error_; }
  nodelist_check_result result() const { return checker_.result(); }

 private:
  static constexpr std::size_t kBlock = 128 * 1024;
  bool fail(int e) {
    error_ = e;
    return false;
  }

  ByteSink sink_;
  Checker checker_;
  unsigned char* buffer_ = nullptr;
  std::size_t used_ = 0;
  int error_ = 0;
};

ApplyResult failure(ApplyStatus status) {
  ApplyResult r{};
  r.status = status;
  return r;
}

ApplyResult read_failure(bool old_list, int error) {
  ApplyResult r = failure(ApplyStatus::kReadError);
  r.old_list_failed = old_list;
  r.error = error == 0 ? EIO : error;
  return r;
}

ApplyResult malformed(std::uint64_t line, const char* message) {
  ApplyResult r = failure(ApplyStatus::kMalformed);
  r.diff_line = line;
  r.message = message;
  return r;
}

}  // namespace

LineReader::~LineReader() { std::free(line_); }

bool LineReader::fill() {
  if (ended_) return false;
  for (;;) {
    const long n = source_.read(source_.context, chunk_, sizeof chunk_);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno == 0 ? EIO : errno;
      ended_ = true;
      return false;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    chunk_at_ = 0;
    chunk_size_ = static_cast<std::size_t>(n);
    // Nothing after the end-of-file mark counts, nor is it read.
    if (const void* mark = std::memchr(chunk_, kEndOfFile, chunk_size_)) {
      chunk_size_ = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - chunk_);
      ended_ = true;
      return chunk_size_ > 0;
    }
    return true;
  }
}

bool LineReader::append(const unsigned char* data, std::size_t size) {
  if (line_size_ + size > line_capacity_) {
    std::size_t capacity = line_capacity_ == 0 ? 256 : line_capacity_;
    while (capacity < line_size_ + size) capacity *= 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(line_, capacity));
    if (grown == nullptr) {
      error_ = ENOMEM;
      return false;
    }
    line_ = grown;
    line_capacity_ = capacity;
  }
  std::memcpy(line_ + line_size_, data, size);
  line_size_ += size;
  view_ = line_;
  return true;
}

bool LineReader::next() {
  line_size_ = 0;
  view_ = line_;
  if (error_ != 0) return false;
  // A line that lies whole in the chunk is handed out where it lies.
  if (chunk_at_ < chunk_size_) {
    const unsigned char* start = chunk_ + chunk_at_;
    if (const void* lf = std::memchr(start, '\n', chunk_size_ - chunk_at_)) {
      const std::size_t take = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - start) + 1;
      view_ = start;
      line_size_ = take;
      chunk_at_ += take;
      ++number_;
      return true;
    }
  }
  for (;;) {
    if (chunk_at_ == chunk_size_ && !fill()) {
      if (error_ != 0) return false;
      if (line_size_ == 0) return false;
      ++number_;
      return true;  // a last line without a line end
    }
    const unsigned char* start = chunk_ + chunk_at_;
    const std::size_t left = chunk_size_ - chunk_at_;
    const void* lf = std::memchr(start, '\n', left);
    const std::size_t take =
        lf == nullptr ? left : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - start) + 1;
    if (!append(start, take)) return false;
    chunk_at_ += take;
    if (lf != nullptr) {
      ++number_;
      return true;
    }
  }
}

std::size_t LineReader::content_size() const {
  std::size_t n = line_size_;
  if (n > 0 && view_[n - 1] == '\n') {
    --n;
    if (n > 0 && view_[n - 1] == '\r') --n;
  }
  return n;
}

const char* parse_command(const unsigned char* line, std::size_t size, char* letter,
                          std::uint32_t* count) {
  if (size == 0) return "an empty line where a command belongs";
  if (line[0] != 'A' && line[0] != 'C' && line[0] != 'D') return "not a command (A, C or D and a count)";
  if (size == 1) return "a command without a count";
  std::uint32_t value = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (line[i] < '0' || line[i] > '9') return "a count that is not a decimal number";
    if (i > kMaxCountDigits) return "a count too large";
    value = value * 10 + static_cast<std::uint32_t>(line[i] - '0');
  }
  if (value == 0) return "a count of 0";
  *letter = static_cast<char>(line[0]);
  *count = value;
  return nullptr;
}

ApplyResult apply_diff(ByteSource old_list, ByteSource diff, ByteSink out) {
  LineReader old_lines(old_list);
  LineReader diff_lines(diff);
  // The first check of the standard: the diff names the list it edits by
  // carrying a copy of its first line.
  const bool have_old = old_lines.next();
  if (old_lines.error() != 0) return read_failure(true, old_lines.error());
  const bool have_diff = diff_lines.next();
  if (diff_lines.error() != 0) return read_failure(false, diff_lines.error());
  if (!have_old || !have_diff || old_lines.content_size() != diff_lines.content_size() ||
      std::memcmp(old_lines.data(), diff_lines.data(), old_lines.content_size()) != 0)
    return failure(ApplyStatus::kNotThisList);

  CheckedOutput output(out);
  // The old list's first line is its line 1 for the commands too: it is
  // still to be copied or deleted.
  bool old_line_pending = true;
  const auto next_old = [&]() {
    if (old_line_pending) {
      old_line_pending = false;
      return true;
    }
    return old_lines.next();
  };

  while (diff_lines.next()) {
    const std::uint64_t at = diff_lines.number();
    char letter = 0;
    std::uint32_t count = 0;
    if (const char* wrong = parse_command(diff_lines.data(), diff_lines.content_size(), &letter, &count))
      return malformed(at, wrong);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (letter == 'A') {
        if (!diff_lines.next()) {
          if (diff_lines.error() != 0) return read_failure(false, diff_lines.error());
          return malformed(at, "the diff ends inside this A block");
        }
        if (!output.write(diff_lines.data(), diff_lines.size())) break;
      } else {
        if (!next_old()) {
          if (old_lines.error() != 0) return read_failure(true, old_lines.error());
          return malformed(at, letter == 'C' ? "this C runs past the end of the old list"
                                             : "this D runs past the end of the old list");
        }
        if (letter == 'C' && !output.write(old_lines.data(), old_lines.size())) break;
      }
    }
    if (output.error() != 0) break;
  }
  if (diff_lines.error() != 0) return read_failure(false, diff_lines.error());
  const unsigned char mark = kEndOfFile;
  output.write(&mark, 1);
  output.flush();
  if (output.error() != 0) {
    ApplyResult r = failure(ApplyStatus::kWriteError);
    r.error = output.error();
    return r;
  }
  ApplyResult r = failure(ApplyStatus::kOk);
  r.check = output.result();
  if (!r.check.has_header_crc || r.check.header_crc != r.check.body_crc)
    r.status = ApplyStatus::kMismatch;
  return r;
}

std::string_view added_header(const unsigned char* data, std::size_t size) {
  std::size_t at = 0;
  const auto next_line = [&](std::string_view* line) {
    if (at >= size) return false;
    const void* lf = std::memchr(data + at, '\n', size - at);
    if (lf == nullptr) return false;
    const std::size_t end = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data);
    *line = std::string_view(reinterpret_cast<const char*>(data) + at, end - at);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    at = end + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(&line)) return {};  // the old header
  while (next_line(&line)) {
    char letter;
    std::uint32_t count;
    if (parse_command(reinterpret_cast<const unsigned char*>(line.data()), line.size(), &letter, &count) != nullptr ||
        letter == 'C')
      return {};
    if (letter == 'A') return next_line(&line) ? line : std::string_view();
  }
  return {};
}

}  // namespace tamrel::nodelist

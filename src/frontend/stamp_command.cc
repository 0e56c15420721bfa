#include "frontend/stamp_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/companion.h"
#include "nodelist/check.h"
#include "nodelist/checker.h"
#include "platform/file_reader.h"
#include "platform/replace_file.h"

namespace tamrel::frontend {
namespace {

constexpr char kCommand[] = "tamrel-stamp";
constexpr std::size_t kFieldDigits = 5;

constexpr char kHelp[] =
    "Usage: tamrel-stamp [OPTION]... FILE...\n"
    "Write the CRC-16 of each nodelist FILE's body into the CRC field at the end\n"
    "of its first line, as five digits; every other byte stays as it was.\n"
    "\n"
    "For each FILE, one line: 'FILE: stamped N', or 'FILE: already N' when the\n"
    "field already holds those five digits (the file is then not rewritten).\n"
    "A stamped file is replaced whole, by a rename, and so gets a new inode.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "      --         take every argument after it as a FILE\n"
    "\n"
    "Exit status: 0 if every FILE is stamped or already right, 1 if a first\n"
    "line has no CRC field, 2 if a FILE could not be read or written or on a\n"
    "usage error.\n";

// Copies a file into its replacement with the CRC field's digits swapped for
// new ones, and checks the copy as it is written: what lands on disk is
// what gets verified, so a file that changes between the two reads is
// caught.
class StampingCopy {
 public:
  StampingCopy(platform::Replacement& out, std::uint64_t field_at, std::uint64_t field_length,
               const char (&digits)[kFieldDigits + 1])
      : out_(out), field_at_(field_at), field_end_(field_at + field_length), digits_(digits) {}

  static bool consume(void* self, const unsigned char* data, std::size_t size) {
    return static_cast<StampingCopy*>(self)->copy(data, size);
  }

  int error() const { return error_; }
  nodelist_check_result written() const { return verify_.result(); }

 private:
  bool copy(const unsigned char* data, std::size_t size) {
    const std::uint64_t start = offset_;
    const std::uint64_t end = start + size;
    offset_ = end;
    const auto in_chunk = [&](std::uint64_t at) { return std::clamp(at, start, end) - start; };
    emit(data, in_chunk(field_at_));
    if (field_at_ >= start && field_at_ < end)
      emit(reinterpret_cast<const unsigned char*>(digits_), kFieldDigits);
    const std::uint64_t resume = in_chunk(field_end_);
    emit(data + resume, size - resume);
    return error_ == 0;
  }

  void emit(const unsigned char* data, std::uint64_t size) {
    if (size == 0 || error_ != 0) return;
    error_ = out_.write(data, static_cast<std::size_t>(size));
    verify_.feed(data, static_cast<std::size_t>(size));
  }

  platform::Replacement& out_;
  const std::uint64_t field_at_;
  const std::uint64_t field_end_;
  const char* digits_;
  std::uint64_t offset_ = 0;
  int error_ = 0;
  nodelist::Checker verify_;
};

struct Stamped {
  int status;
  std::string line;  // for standard output, or the message for standard error
};

Stamped stamp_one(const char* file) {
  if (std::string_view(file) == "-")
    return {kCompanionTrouble, "standard input cannot be stamped; name the file"};
  // Refused before anything reads it: a FIFO would block the read and a
  // device would never end.
  if (const int e = platform::Replacement::check_replaceable(file); e != 0)
    return {kCompanionTrouble, e == EINVAL ? "not a regular file" : describe_error(e)};
  nodelist_check_result before;
  errno = 0;
  if (nodelist_check_file(file, &before) != 0) return {kCompanionTrouble, describe_error(errno)};
  if (!before.has_header_crc) return {kCompanionMismatch, "the first line has no CRC field"};

  char digits[kFieldDigits + 1];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(before.body_crc));
  const std::string value = std::to_string(before.body_crc);
  if (before.field_length == kFieldDigits && before.header_crc == before.body_crc)
    return {kCompanionOk, "already " + value};

  platform::Replacement replacement;
  if (const int e = replacement.begin(file); e != 0)
    return {kCompanionTrouble, "cannot write beside it: " + describe_error(e)};
  StampingCopy copy(replacement, before.field_offset, before.field_length, digits);
  errno = 0;
  if (!platform::read_file(file, {StampingCopy::consume, &copy}))
    return {kCompanionTrouble, describe_error(errno)};
  if (copy.error() != 0) return {kCompanionTrouble, "cannot write: " + describe_error(copy.error())};
  const nodelist_check_result after = copy.written();
  if (!after.has_header_crc || after.header_crc != after.body_crc ||
      after.body_crc != before.body_crc)
    return {kCompanionTrouble, "the file changed while it was being stamped; left as it is"};
  if (const int e = replacement.commit(); e != 0)
    return {kCompanionTrouble, "cannot replace it: " + describe_error(e)};
  return {kCompanionOk, "stamped " + value};
}

}  // namespace

int run_stamp(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  const CommandLine line = parse_command_line(argc, argv, {"--help", "--version"});
  if (const auto answered = answer_common(line, kCommand, kHelp, out, err)) return *answered;
  if (line.files.empty()) return usage_error(err, kCommand, "no FILE named");

  int status = kCompanionOk;
  for (const char* file : line.files) {
    const Stamped s = stamp_one(file);
    status = std::max(status, s.status);
    if (s.status == kCompanionOk)
      std::fprintf(out, "%s: %s\n", file, s.line.c_str());
    else
      report(err, kCommand, file, s.line);
  }
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

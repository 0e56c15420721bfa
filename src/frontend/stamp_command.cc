#include "frontend/stamp_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "frontend/companion.h"
#include "nodelist/check.h"
#include "nodelist/checker.h"
#include "nodelist/inputs.h"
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
    "Only a regular file is stamped: a FIFO, a device, an archive or a\n"
    "nodediff is refused at once.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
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

  static int consume(void* self, const unsigned char* data, std::size_t size) {
    return static_cast<StampingCopy*>(self)->copy(data, size) ? 1 : 0;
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

int feed(void* checker, const unsigned char* data, std::size_t size) {
  return static_cast<nodelist::Checker*>(checker)->feed(data, size) ? 1 : 0;
}

// Stamps one file, opened once: checked on the first pass, copied with
// the new digits on the second (a regular file can be read twice).
Stamped stamp_one(const char* file) {
  if (std::string_view(file) == "-")
    return {kStatusTrouble, "standard input cannot be stamped; name the file"};
  tamrel_input* opened = nullptr;
  if (const int e = tamrel_open_nodelists(file, TAMREL_INPUT_REGULAR_ONLY, &opened); e != 0)
    return {kStatusTrouble, e == EINVAL ? "not a regular file; only a regular file can be stamped"
                                      : describe_error(e)};
  InputHandle input(opened);
  tamrel_document d;
  if (tamrel_input_next(input.get(), &d) != 1) return {kStatusTrouble, tamrel_input_error(input.get())};
  if (tamrel_input_is_archive(input.get()))
    return {kStatusTrouble, std::string("is a ") + tamrel_input_format(input.get()) +
                              " archive; stamp the list before packing it"};
  if (d.kind == NODELIST_KIND_DIFF)
    return {kStatusTrouble, "is a nodediff, not a nodelist: its first line is the old list's"};
  nodelist::Checker checker;
  if (tamrel_input_pump(input.get(), feed, &checker) != 0)
    return {kStatusTrouble, tamrel_input_error(input.get())};
  nodelist_check_result before = checker.result();
  // Five digits above any CRC stood for one to come: they are replaced too.
  if (!before.has_header_crc && !checker.placeholder(&before.field_offset, &before.field_length))
    return {kStatusMismatch, "the first line has no CRC field"};

  char digits[kFieldDigits + 1];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(before.body_crc));
  const std::string value = std::to_string(before.body_crc);
  if (before.field_length == kFieldDigits && before.header_crc == before.body_crc)
    return {kStatusOk, "already " + value};

  // Refused as an editor refuses it: a file the user could not write in place.
  if (const int e = platform::Replacement::check_replaceable(file); e != 0)
    return {kStatusTrouble, e == EINVAL ? "not a regular file; only a regular file can be stamped" : describe_error(e)};
  platform::Replacement replacement;
  if (const int e = replacement.begin(file); e != 0)
    return {kStatusTrouble, "cannot write beside it: " + describe_error(e)};
  StampingCopy copy(replacement, before.field_offset, before.field_length, digits);
  if (tamrel_input_restart(input.get()) != 0 || tamrel_input_next(input.get(), &d) != 1 ||
      tamrel_input_pump(input.get(), StampingCopy::consume, &copy) != 0)
    return {kStatusTrouble, tamrel_input_error(input.get())};
  if (copy.error() != 0) return {kStatusTrouble, "cannot write: " + describe_error(copy.error())};
  const nodelist_check_result after = copy.written();
  if (!after.has_header_crc || after.header_crc != after.body_crc ||
      after.body_crc != before.body_crc)
    return {kStatusTrouble, "the file changed while it was being stamped; left as it is"};
  // Closed before the rename: Windows does not replace a file held open.
  input.reset();
  if (const int e = replacement.commit(); e != 0)
    return {kStatusTrouble, "cannot replace it: " + describe_error(e)};
  return {kStatusOk, "stamped " + value};
}

}  // namespace

int run_stamp(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  CommandLine line;
  if (const auto answered = read_command_line(argc, argv, kCommand, kHelp, {}, out, err, &line))
    return *answered;
  if (line.operands.empty()) return usage_error(err, kCommand, "no FILE named");

  int status = kStatusOk;
  for (const char* file : line.operands) {
    const Stamped s = stamp_one(file);
    status = std::max(status, s.status);
    if (s.status == kStatusOk)
      print_result(out, file, s.line);
    else
      report(err, kCommand, file, s.line);
  }
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

#include "nodelist/checker.h"

#include <cstring>

#include "checksum/crc16_impl.h"

namespace tamrel::nodelist {
namespace {

constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kEndOfFile = 0x1A;

// The offset of the first LF in data not preceded by CR (before_is_cr says
// whether the byte before data[0] was one), or size. Blocks of 64 bytes are
// tested branch-free so that the compiler turns the test into vector
// compares; nodelists with CR LF line ends have no hit and pay only this.
std::size_t find_bare_lf(const unsigned char* data, std::size_t size, bool before_is_cr) {
  if (size == 0) return 0;
  if (data[0] == kLineFeed && !before_is_cr) return 0;
  constexpr std::size_t kBlock = 64;
  std::size_t i = 1;
  for (; i + kBlock <= size; i += kBlock) {
    unsigned char any = 0;
    for (std::size_t k = 0; k < kBlock; ++k)
      any |= static_cast<unsigned char>((data[i + k] == kLineFeed) &
                                        (data[i + k - 1] != kCarriageReturn));
    if (any != 0) break;
  }
  for (; i < size; ++i)
    if (data[i] == kLineFeed && data[i - 1] != kCarriageReturn) return i;
  return size;
}

}  // namespace

bool Checker::feed(const unsigned char* data, std::size_t size) {
  if (ended_) return false;
  if (!in_body_) {
    const void* lf = std::memchr(data, kLineFeed, size);
    const std::size_t line = lf == nullptr
                                 ? size
                                 : static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - data);
    field_.feed(data, line, offset_);
    offset_ += line;
    if (lf == nullptr) return true;
    in_body_ = true;
    offset_ += 1;
    data += line + 1;
    size -= line + 1;
  }
  offset_ += size;
  fold_body(data, size);
  return !ended_;
}

void Checker::fold_body(const unsigned char* data, std::size_t size) {
  const std::uint16_t before = body_crc_;
  const auto scan = crc16::update_until(body_crc_, data, size, kEndOfFile);
  body_crc_ = scan.crc;
  ended_ = scan.folded < size;
  fold_crlf(data, scan.folded, before);
}

void Checker::fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before) {
  if (size == 0) return;
  if (!crlf_apart_) {
    const std::size_t bare = find_bare_lf(data, size, last_was_cr_);
    if (bare == size) {
      crlf_crc_ = body_crc_;
      last_was_cr_ = data[size - 1] == kCarriageReturn;
      return;
    }
    crlf_apart_ = true;
    crlf_crc_ = body_before;
  }
  // Fold each stretch up to a bare LF, then the CR it lacks; the LF itself
  // opens the next stretch, now preceded by a CR.
  std::uint16_t crc = crlf_crc_;
  bool before_is_cr = last_was_cr_;
  for (;;) {
    const std::size_t bare = find_bare_lf(data, size, before_is_cr);
    crc = crc16::update(crc, data, bare);
    if (bare == size) break;
    crc = crc16::update_byte(crc, kCarriageReturn);
    data += bare;
    size -= bare;
    before_is_cr = true;
  }
  crlf_crc_ = crc;
  last_was_cr_ = data[size - 1] == kCarriageReturn;
}

nodelist_check_result Checker::result() const {
  nodelist_check_result r{};
  r.has_header_crc = field_.found() ? 1 : 0;
  r.header_crc = r.has_header_crc ? field_.value() : 0;
  r.body_crc = body_crc_;
  r.crlf_body_crc = crlf_crc_;
  r.field_offset = r.has_header_crc ? field_.offset() : 0;
  r.field_length = r.has_header_crc ? field_.length() : 0;
  return r;
}

}  // namespace tamrel::nodelist

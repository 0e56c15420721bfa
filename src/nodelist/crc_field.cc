#include <cstring>

#include "nodelist/check.h"
#include "nodelist/checker.h"

namespace tamrel::nodelist {
namespace {

constexpr std::uint32_t kMaxDigits = 5;
constexpr std::uint32_t kMaxValue = 0xFFFF;
constexpr unsigned char kEndOfFile = 0x1A;

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

void CrcFieldScanner::step(unsigned char c, std::uint64_t offset) {
  if (c == ':') {
    state_ = State::kColon;
  } else if (is_blank(c)) {
    switch (state_) {
      case State::kColon: state_ = State::kBlanks; break;
      case State::kDigits: state_ = State::kTrailing; break;
      case State::kBlanks:
      case State::kTrailing:
      case State::kOther: break;
    }
  } else if (is_digit(c) && (state_ == State::kBlanks || state_ == State::kDigits)) {
    if (state_ == State::kBlanks) {
      state_ = State::kDigits;
      digits_ = 0;
      value_ = 0;
      digits_at_ = offset;
    }
    // Past five digits the value no longer matters: the field is not one.
    if (++digits_ <= kMaxDigits) value_ = value_ * 10 + (c - '0');
  } else {
    state_ = State::kOther;
  }
}

void CrcFieldScanner::feed(const unsigned char* data, std::size_t size, std::uint64_t offset) {
  for (std::size_t i = 0; i < size; ++i) {
    // Readers stop at the mark, so a field may end there, a CR before it
    // with it. Only marks and CRs may follow it on the line: text after a
    // mark still counts in the body as tamrel reckons it, and digits with
    // more behind them are no field anyone wrote.
    if (data[i] == kEndOfFile) {
      marked_ = true;
      continue;
    }
    if (marked_) {
      if (data[i] != '\r') state_ = State::kOther;
      continue;
    }
    if (pending_cr_) {
      pending_cr_ = false;
      step('\r', offset + i - 1);
    }
    if (data[i] == '\r') {
      pending_cr_ = true;
    } else {
      step(data[i], offset + i);
    }
  }
}

bool CrcFieldScanner::found_digits() const {
  return (state_ == State::kDigits || state_ == State::kTrailing) && digits_ <= kMaxDigits;
}

bool CrcFieldScanner::found() const { return found_digits() && value_ <= kMaxValue; }

}  // namespace tamrel::nodelist

extern "C" int nodelist_find_crc_field(const char* line, std::size_t length,
                                       nodelist_crc_field* field) {
  if (line == nullptr || field == nullptr) return -1;
  const void* lf = std::memchr(line, '\n', length);
  if (lf != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(lf) - line);
  tamrel::nodelist::CrcFieldScanner scanner;
  scanner.feed(reinterpret_cast<const unsigned char*>(line), length, 0);
  if (!scanner.found()) return 0;
  field->value = scanner.value();
  field->offset = static_cast<std::size_t>(scanner.offset());
  field->length = scanner.length();
  return 1;
}

#include "nodelist/classify.h"

#include <cstdint>
#include <cstring>

#include "nodelist/apply.h"
#include "nodelist/check.h"

namespace {

std::size_t without_cr(const unsigned char* line, std::size_t size) {
  return size > 0 && line[size - 1] == '\r' ? size - 1 : size;
}

}  // namespace

extern "C" nodelist_kind nodelist_classify(const void* data, std::size_t size, int complete) {
  if (data == nullptr) return NODELIST_KIND_OTHER;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (const void* eof = std::memchr(bytes, 0x1A, size)) {
    size = static_cast<std::size_t>(static_cast<const unsigned char*>(eof) - bytes);
    complete = 1;
  }
  const bool flagged = size >= 2 && bytes[0] == ';' && bytes[1] == 'A';
  const auto* first_end = static_cast<const unsigned char*>(std::memchr(bytes, '\n', size));
  if (first_end == nullptr) {
    if (!complete) return flagged ? NODELIST_KIND_LIST : NODELIST_KIND_OTHER;
    first_end = bytes + size;
  } else {
    const unsigned char* second = first_end + 1;
    const std::size_t rest = size - static_cast<std::size_t>(second - bytes);
    const auto* second_end = static_cast<const unsigned char*>(std::memchr(second, '\n', rest));
    if (second_end != nullptr || complete) {
      const std::size_t length = second_end != nullptr ? static_cast<std::size_t>(second_end - second) : rest;
      char letter;
      std::uint32_t count;
      if (tamrel::nodelist::parse_command(second, without_cr(second, length), &letter, &count) == nullptr)
        return NODELIST_KIND_DIFF;
    }
  }
  nodelist_crc_field field;
  const std::size_t first_length = without_cr(bytes, static_cast<std::size_t>(first_end - bytes));
  // A header is a comment: a FILE_ID.DIZ's "LanternNet nodelist, week : 50"
  // ends in what reads as a CRC field, and is no list. Before the ';' may
  // stand what a transfer pads with (NULs) and an editor's byte-order mark.
  std::size_t start = 0;
  while (start < first_length && bytes[start] == 0) ++start;
  if (first_length - start >= 3 && std::memcmp(bytes + start, "\xEF\xBB\xBF", 3) == 0) start += 3;
  const bool comment = start < first_length && bytes[start] == ';';
  if (flagged ||
      (comment && nodelist_find_crc_field(reinterpret_cast<const char*>(bytes), first_length, &field) == 1))
    return NODELIST_KIND_LIST;
  return NODELIST_KIND_OTHER;
}

// The header's CRC field and the one-pass check, against independent models:
// the field is found by a backwards reading of the first line (no state
// machine), the body's CRC bit by bit, and the CR LF value by rewriting the
// body. The check is also fed in three pieces cut where the input says,
// which must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nodelist/check.h"
#include "nodelist/checker.h"

namespace {

std::uint16_t crc_bits(const std::string& s) {
  std::uint32_t crc = 0;
  for (char c : s) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1) ^ 0x11021u : crc << 1;
  }
  return static_cast<std::uint16_t>(crc);
}

struct ModelField {
  bool found = false;
  unsigned value = 0;
  std::size_t offset = 0, length = 0;
};

// Reads the first line from its end: the line stops at an end-of-file
// mark, after which only marks and CRs may stand; then drop one CR before
// the line end, then blanks, then take the digit run, then at least one
// blank, then a colon.
ModelField model_field(const std::string& file) {
  std::string line = file.substr(0, file.find('\n'));
  if (const std::size_t mark = line.find('\x1A'); mark != std::string::npos) {
    if (line.find_first_not_of("\x1A\r", mark) != std::string::npos) return {};
    line.resize(mark);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  std::size_t begin = end;
  while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
  std::size_t blanks = begin;
  while (blanks > 0 && (line[blanks - 1] == ' ' || line[blanks - 1] == '\t')) --blanks;
  ModelField m;
  if (end - begin < 1 || end - begin > 5 || blanks == begin || blanks == 0 || line[blanks - 1] != ':')
    return m;
  m.value = static_cast<unsigned>(std::stoul(line.substr(begin, end - begin)));
  if (m.value > 0xFFFF) return m;
  m.found = true;
  m.offset = begin;
  m.length = end - begin;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const ModelField want = model_field(file);

  nodelist_crc_field field{};
  const int found = nodelist_find_crc_field(file.data(), file.size(), &field);
  if (found != (want.found ? 1 : 0)) std::abort();
  if (want.found && (field.value != want.value || field.offset != want.offset ||
                     field.length != want.length))
    std::abort();

  nodelist_check_result whole{};
  if (nodelist_check_memory(file.data(), file.size(), &whole) != 0) std::abort();
  if (whole.has_header_crc != found) std::abort();
  if (want.found && (whole.header_crc != want.value || whole.field_offset != want.offset ||
                     whole.field_length != want.length))
    std::abort();

  const std::size_t lf = file.find('\n');
  std::string body = lf == std::string::npos ? std::string() : file.substr(lf + 1);
  body = body.substr(0, body.find('\x1A'));
  std::string crlf;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) crlf += '\r';
    crlf += body[i];
  }
  if (whole.body_crc != crc_bits(body) || whole.crlf_body_crc != crc_bits(crlf)) std::abort();

  const std::size_t a = size == 0 ? 0 : data[0] % (size + 1);
  const std::size_t b = size == 0 ? 0 : a + data[size - 1] % (size - a + 1);
  tamrel::nodelist::Checker pieces;
  pieces.feed(data, a);
  pieces.feed(data + a, b - a);
  pieces.feed(data + b, size - b);
  const nodelist_check_result r = pieces.result();
  if (r.has_header_crc != whole.has_header_crc || r.header_crc != whole.header_crc ||
      r.body_crc != whole.body_crc || r.crlf_body_crc != whole.crlf_body_crc ||
      r.field_offset != whole.field_offset || r.field_length != whole.field_length)
    std::abort();
  return 0;
}

#include "checksum/crc16_file.h"

#include <cstring>

#include "checksum/crc16_impl.h"
#include "platform/file_reader.h"

namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfFile = 0x1A;

// Folds the body of a nodelist as its chunks arrive: everything after the
// first line feed, up to the first end-of-file mark. The value depends on the
// bytes alone, never on where chunk boundaries fall.
class BodyChecksum {
 public:
  static bool consume(void* self, const unsigned char* data, std::size_t size) {
    return static_cast<BodyChecksum*>(self)->fold(data, size);
  }

  bool fold(const unsigned char* data, std::size_t size) {
    if (!in_body_) {
      const void* lf = std::memchr(data, kLineFeed, size);
      if (lf == nullptr) return true;  // still inside the header line
      in_body_ = true;
      const auto* body = static_cast<const unsigned char*>(lf) + 1;
      size -= static_cast<std::size_t>(body - data);
      data = body;
    }
    const auto scan = tamrel::crc16::update_until(crc_, data, size, kEndOfFile);
    crc_ = scan.crc;
    return scan.folded == size;  // nothing after the mark counts: stop reading
  }

  std::uint16_t crc() const { return crc_; }

 private:
  bool in_body_ = false;
  std::uint16_t crc_ = 0;
};

}  // namespace

extern "C" int crc16_file(const char* path, std::uint16_t* crc) {
  if (path == nullptr) return -1;
  BodyChecksum body;
  if (!tamrel::platform::read_file(path, {BodyChecksum::consume, &body})) return -1;
  if (crc != nullptr) *crc = body.crc();
  return 0;
}

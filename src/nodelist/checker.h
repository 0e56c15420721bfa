// Internal to the nodelist library: the one-pass check, fed a nodelist in
// pieces as they arrive (from a file, a pipe or an archive member), and the
// header-field scanner behind it. Fixed-size state: a header line longer
// than any buffer is scanned as it streams by.
#ifndef TAMREL_NODELIST_CHECKER_H
#define TAMREL_NODELIST_CHECKER_H

#include <cstddef>
#include <cstdint>

#include "nodelist/check.h"

namespace tamrel::nodelist {

// Recognises the CRC field at the end of a line fed to it byte run by byte
// run, without keeping the line.
class CrcFieldScanner {
 public:
  // Scans the next bytes of the line (no LF among them); offset is the
  // position of data[0] in whatever the caller counts offsets in. An
  // end-of-file mark may end the field when only marks and CRs follow it.
  void feed(const unsigned char* data, std::size_t size, std::uint64_t offset);

  // Whether the line fed so far, taken as ended, ends in a CRC field.
  bool found() const;
  // Whether it ends as a field does, one to five digits, whatever their
  // value: a placeholder ("99999") that stamping replaces.
  bool found_digits() const;
  std::uint16_t value() const { return static_cast<std::uint16_t>(value_); }
  std::uint64_t offset() const { return digits_at_; }
  std::uint32_t length() const { return digits_; }

 private:
  enum class State : std::uint8_t { kOther, kColon, kBlanks, kDigits, kTrailing };
  void step(unsigned char byte, std::uint64_t offset);

  State state_ = State::kOther;
  // A CR is part of the line end when the line ends right after it, and an
  // ordinary byte otherwise: its effect waits for the next byte.
  bool pending_cr_ = false;
  bool marked_ = false;  // an end-of-file mark has been seen on the line
  std::uint32_t digits_ = 0;
  std::uint32_t value_ = 0;
  std::uint64_t digits_at_ = 0;
};

// Where the first LF in data not preceded by CR lies (before_is_cr says
// whether the byte before data[0] was one), or size: each way the checker
// may look, so that the tests can hold every one to the plain loop, whatever
// the CPU that runs them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TAMREL_SIMDE)
#define TAMREL_BARE_LF_AVX2 1
#else
#define TAMREL_BARE_LF_AVX2 0
#endif
std::size_t find_bare_lf_portable(const unsigned char* data, std::size_t size, bool before_is_cr,
                                  std::size_t from = 0);
std::size_t find_bare_lf_sse2(const unsigned char* data, std::size_t size, bool before_is_cr);
#if TAMREL_BARE_LF_AVX2
std::size_t find_bare_lf_avx2(const unsigned char* data, std::size_t size, bool before_is_cr);
bool can_find_bare_lf_avx2();
#endif

// The body's CRC as it would be with every bare LF written as CR LF, folded
// beside the body's own: until the first bare LF the two agree and nothing
// more than the search is paid.
struct CrlfState {
  bool apart;        // a bare LF has come: the value goes its own way
  bool last_was_cr;  // the body byte before the next one was CR
  std::uint16_t crc;
};
// Takes body bytes just folded into the body's CRC, which went from
// body_before to body_after.
void fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before, std::uint16_t body_after,
               CrlfState* state);

// Checks a nodelist fed in order, in pieces of any size.
class Checker {
 public:
  // Takes the next bytes. Returns false once nothing more can change the
  // result (the body's end-of-file mark has passed); more bytes may still
  // be fed and are ignored.
  bool feed(const unsigned char* data, std::size_t size);

  // The result for everything fed so far, taken as the whole file.
  nodelist_check_result result() const;

  // The field's place when the first line ends in one to five digits
  // after a colon that make no CRC (above 65535), for stamping: false
  // otherwise.
  bool placeholder(std::uint64_t* offset, std::uint32_t* length) const {
    if (field_.found() || !field_.found_digits()) return false;
    *offset = field_.offset();
    *length = field_.length();
    return true;
  }

  // The sink signature of the platform's readers.
  static bool consume(void* self, const unsigned char* data, std::size_t size) {
    return static_cast<Checker*>(self)->feed(data, size);
  }

 private:
  void fold_body(const unsigned char* data, std::size_t size);
  void fold_crlf(const unsigned char* data, std::size_t size, std::uint16_t body_before);

  CrcFieldScanner field_;
  std::uint64_t offset_ = 0;  // of the next byte fed, in the file
  bool in_body_ = false;
  bool ended_ = false;        // the end-of-file mark has been seen
  std::uint16_t body_crc_ = 0;
  // Until the first bare LF the CR LF value equals the body's and need not
  // be folded apart; files with CR LF line ends never pay for it.
  CrlfState crlf_{false, false, 0};
};

}  // namespace tamrel::nodelist

#endif

// The nodelist file checksum: which bytes of a file count, read from real
// files made here.
#include "checksum/crc16_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "reference_crc.h"
#include "temp_dir.h"

namespace {

using tamrel::testing::TempDir;

// The first n bytes of the digits 0 to 9 repeated.
std::string pattern(std::size_t n) {
  // The string starts as n zero bytes and the loop overwrites them: pattern(12) is "012345678901".
  // Digits contain neither a line feed nor 0x1A, so a pattern cannot end a header or a body by
  // accident.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('0' + i % 10);
  return s;
}

// Eight bytes, so a body placed after it begins at file offset 8.
const std::string kHeader = "ABCDEF\r\n";
const std::string kEof = "\x1A";

// Works on the contents as one string in memory, so file reads and their block sizes play no part
// in the expected value.
std::uint16_t expected_by_model(const std::string& file) {
  return tamrel::testing::crc_by_definition(tamrel::testing::nodelist_body(file));
}

// The expected value is written out as a number, so that an error shared by the model and the
// engine would still show.
struct FileCase {
  const char* name;
  std::string contents;
  std::uint16_t expected;
};

TEST(Crc16File, CountsTheBodyAfterTheFirstLineUpToTheEndOfFileMark) {
  // 12739 is 0x31C3, the check value of "123456789". The literal with 0x1A inside is split in two
  // because D, E and F are hex digits, which the escape would otherwise take in.
  const FileCase cases[] = {
      {"empty file", "", 0},
      {"header only, LF", "ABCDEF\n", 0},
      {"header only, CR LF", kHeader, 0},
      {"header only, no line end", "ABCDEF", 0},
      {"no line feed at all, 0x1A inside", "ABC\x1A" "DEF\r", 0},
      {"digits", kHeader + "123456789", 12739},
      {"digits, 0x1A", kHeader + "123456789" + kEof, 12739},
      {"digits, 0x1A, letters", kHeader + "123456789" + kEof + "xyz", 12739},
      {"0x1A right after the header", kHeader + kEof + "123", 0},
      {"empty header line", "\n123456789", 12739},
      {"CR LF in the body counts", kHeader + "\r\n", 55062},
      {"abc, above 0x7FFF", kHeader + "abc", 40406},
      // The value depends on the bytes alone, wherever read blocks would
      // begin or end.
      {"0x1A as byte 4096 of the body", kHeader + pattern(4095) + kEof, 45903},
      {"0x1A as byte 4095 of the body", kHeader + pattern(4094) + kEof, 37206},
      {"0x1A early, more after", kHeader + pattern(100) + kEof + pattern(3995) + "123", 42245},
      {"body of 4097 bytes", kHeader + pattern(4097), 24192},
      {"header of 4094 letters", std::string(4094, 'A') + "\n123456789", 12739},
      {"header of 4095 letters", std::string(4095, 'A') + "\n123456789", 12739},
      {"header of 300000 letters", std::string(300000, 'A') + "\n123456789", 12739},
  };
  TempDir dir;
  int serial = 0;
  for (const FileCase& c : cases) {
    // Files are named by a serial number because the case names contain spaces and commas.
    const std::string path = dir.write("case" + std::to_string(serial++), c.contents);
    // Starts away from 0, so the cases that expect 0 show that the result is stored and that the
    // old value is not folded in.
    std::uint16_t crc = 0xFFFF;
    ASSERT_EQ(crc16_file(path.c_str(), &crc), 0) << c.name;
    EXPECT_EQ(crc, c.expected) << c.name;
    EXPECT_EQ(crc, expected_by_model(c.contents)) << c.name;
  }
}

TEST(Crc16File, AgreesWithTheModelAroundLargeReadBoundaries) {
  // Headers, bodies and end-of-file marks placed on and beside power-of-two
  // offsets, where an implementation's read blocks or windows would split.
  TempDir dir;
  int serial = 0;
  // 64 KiB, 128 KiB and 1 MiB, with one byte less and one byte more of each.
  for (std::size_t boundary : {std::size_t{1} << 16, std::size_t{1} << 17, std::size_t{1} << 20}) {
    for (std::size_t delta : {boundary - 1, boundary, boundary + 1}) {
      // delta - 1 letters and the line feed make a header of delta bytes, so the body begins
      // exactly at offset delta.
      const std::string long_header = std::string(delta - 1, 'H') + "\n" + pattern(5000);
      // The header's 8 bytes and delta - 8 digits put 0x1A exactly at offset delta; "tail" must
      // not count.
      const std::string mark_at = kHeader + pattern(delta - kHeader.size()) + kEof + "tail";
      // A body of more than three times delta crosses the boundary several times without any mark
      // to stop at.
      const std::string long_body = kHeader + pattern(3 * delta + 7);
      for (const std::string* contents : {&long_header, &mark_at, &long_body}) {
        const std::string path = dir.write("big" + std::to_string(serial++), *contents);
        std::uint16_t crc = 0;
        ASSERT_EQ(crc16_file(path.c_str(), &crc), 0) << path;
        EXPECT_EQ(crc, expected_by_model(*contents)) << path << " size " << contents->size();
      }
    }
  }
}

TEST(Crc16File, HandlesFilesBeyondFourGibibytes) {
#ifdef _WIN32
  GTEST_SKIP() << "sparse files are not the default on this platform";
#else
  // Header and a few bytes, a hole of zeros past the 4 GiB mark, a tail with
  // the end-of-file mark: any 32-bit length or offset on the way shows.
  const std::string head = kHeader + "abc";
  const std::string tail = "xyz" + kEof + "ignored";
  // The low 32 bits of this count are 536870917, so a length cut to 32 bits would fold far fewer
  // zeros and give another CRC.
  const std::uint64_t zeros = (std::uint64_t{9} << 29) + 5;  // 4.5 GiB and a bit
  TempDir dir;
  const std::string path = dir.write("sparse", head);
  // Growing the file this way fills the gap with zeros without writing gigabytes of them, where
  // the file system supports holes.
  std::filesystem::resize_file(path, head.size() + zeros);
  {
    // The in flag keeps the existing contents, since opening for output alone would truncate the
    // file; ate then puts the tail after the zeros.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::ate);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(path), head.size() + zeros + tail.size());
  using namespace tamrel::testing;
  // Chains three stages through the start value: "abc" folded, the zeros by the closed form, then
  // "xyz". The bytes from 0x1A on are left out.
  const std::uint16_t expected =
      crc_by_definition("xyz", crc_after_zeros(crc_by_definition("abc"), zeros));
  std::uint16_t crc = 0;
  ASSERT_EQ(crc16_file(path.c_str(), &crc), 0);
  EXPECT_EQ(crc, expected);
#endif
}

TEST(Crc16File, ComputesWithoutAnAccumulatorToStoreInto) {
  TempDir dir;
  EXPECT_EQ(crc16_file(dir.write("f", kHeader + "abc").c_str(), nullptr), 0);
}

TEST(Crc16File, FailsAndLeavesTheAccumulatorWhenTheFileCannotBeRead) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  const std::string directory = dir.path().string();
  // The cast gives the list one element type, const char*, which a bare nullptr would not. The
  // other pointers lead into strings that outlive the loop.
  for (const char* path : {static_cast<const char*>(nullptr), missing.c_str(), "",
                           directory.c_str()}) {
    std::uint16_t crc = 0x2222;
    // A null char pointer must not be streamed, so the message puts a text in its place.
    EXPECT_EQ(crc16_file(path, &crc), -1) << (path ? path : "(null)");
    EXPECT_EQ(crc, 0x2222);
  }
}

}  // namespace

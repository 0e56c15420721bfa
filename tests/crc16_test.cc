// The CRC-16 engine's public operations: the table, the published check
// values and the argument contract of crc16_block and crc16_string.
#include "checksum/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "reference_crc.h"

namespace {

// The pointer leads into s and is good only while s lives unchanged, so don't keep the result of a
// call on a temporary.
const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

using tamrel::testing::crc_by_definition;

TEST(Crc16Table, HoldsTheRemaindersOfEveryByte) {
  // Entry i is the CRC of the single byte i from a start of 0; entry 1 is therefore the polynomial
  // itself, 0x1021.
  const std::uint16_t first[] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(crc16_table[i], first[i]) << i;
  EXPECT_EQ(crc16_table[128], 0x9188);
  EXPECT_EQ(crc16_table[255], 0x1EF0);
  // Building the string by count makes byte 0 a real one-byte input, where a C string would be
  // empty.
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(crc16_table[i], crc_by_definition(std::string(1, static_cast<char>(i)))) << i;
}

TEST(Crc16Block, GivesTheKnownValues) {
  struct Case {
    std::string data;
    std::uint16_t expected;
  };
  // The zero bytes need an explicit length, or the string would end at the first. From a start of
  // 0 they leave the CRC at 0, so this case cannot tell how many were folded.
  const Case cases[] = {
      {"123456789", 0x31C3},
      {"A", 0x58E5},
      {"\x1A", 0xB37B},
      {"\r\n", 0xD716},
      {std::string("\0\0\0", 3), 0x0000},
  };
  for (const Case& c : cases) {
    std::uint16_t crc = 0;
    ASSERT_EQ(crc16_block(bytes(c.data), static_cast<int>(c.data.size()), &crc), 0);
    EXPECT_EQ(crc, c.expected) << c.data;
  }
}

TEST(Crc16Block, ZeroBytesAgreeWithTheClosedForm) {
  // Checks the closed form the large-file tests rely on against the engine.
  const std::string zeros(1000, '\0');
  // The starts are nonzero because zero bytes leave a CRC of 0 at 0, where a wrong closed form
  // could still agree.
  for (std::uint16_t start : {std::uint16_t{1}, std::uint16_t{0x8000}, std::uint16_t{0xABCD}}) {
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{77}, std::size_t{1000}}) {
      std::uint16_t crc = start;
      ASSERT_EQ(crc16_block(bytes(zeros), static_cast<int>(n), &crc), 0);
      EXPECT_EQ(crc, tamrel::testing::crc_after_zeros(start, n)) << start << " " << n;
    }
  }
}

TEST(Crc16Block, HonoursTheIncomingAccumulator) {
  const std::string data = "nodelist body";
  std::uint16_t crc = 0xBEEF;
  ASSERT_EQ(crc16_block(bytes(data), static_cast<int>(data.size()), &crc), 0);
  EXPECT_EQ(crc, crc_by_definition(data, 0xBEEF));
  // Shows that the start value matters for this data; otherwise the check above would also pass if
  // the accumulator were ignored.
  EXPECT_NE(crc, crc_by_definition(data, 0));
}

TEST(Crc16Block, SplitCallsCarryingTheAccumulatorEqualOneCall) {
  std::string data;
  // The cast keeps the low 8 bits: i = 37 gives 262, stored as 6. As 7 is odd, all 256 byte values
  // occur within the 1000 bytes.
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  std::uint16_t whole = 0;
  ASSERT_EQ(crc16_block(bytes(data), static_cast<int>(data.size()), &whole), 0);
  // No split is 0 or 1000, since crc16_block refuses an empty piece. 999 leaves one byte for the
  // second call.
  for (std::size_t split : {1u, 2u, 15u, 16u, 17u, 333u, 999u}) {
    std::uint16_t crc = 0;
    ASSERT_EQ(crc16_block(bytes(data), static_cast<int>(split), &crc), 0);
    ASSERT_EQ(crc16_block(bytes(data) + split, static_cast<int>(data.size() - split), &crc), 0);
    EXPECT_EQ(crc, whole) << split;
  }
}

TEST(Crc16Block, RefusesBadArgumentsAndLeavesTheAccumulator) {
  const unsigned char data[] = {1, 2, 3};
  struct Case {
    const unsigned char* data;
    int length;
  };
  // A length of 0 is an error here even with good data, unlike in crc16_update, where it succeeds.
  for (const Case& c : {Case{nullptr, 3}, Case{data, 0}, Case{data, -1}, Case{nullptr, 0}}) {
    std::uint16_t crc = 0x1234;
    EXPECT_EQ(crc16_block(c.data, c.length, &crc), -1);
    EXPECT_EQ(crc, 0x1234);
  }
}

TEST(Crc16Update, TakesSizeTLengthsAndTreatsZeroAsNothingToFold) {
  std::uint16_t crc = 0;
  ASSERT_EQ(crc16_update("1234", 4, &crc), 0);
  // Carries on from the CRC of "1234", so the result is that of "123456789" in one piece.
  ASSERT_EQ(crc16_update("56789", 5, &crc), 0);
  EXPECT_EQ(crc, 12739);
  // A length of 0 succeeds and folds nothing.
  EXPECT_EQ(crc16_update("x", 0, &crc), 0);
  EXPECT_EQ(crc, 12739);
  // Null data or accumulator: refused, the accumulator untouched.
  EXPECT_EQ(crc16_update(nullptr, 3, &crc), -1);
  // The null check comes before the rule for length 0: a null pointer is refused even when there
  // is nothing to fold.
  EXPECT_EQ(crc16_update(nullptr, 0, &crc), -1);
  EXPECT_EQ(crc16_update("abc", 3, nullptr), -1);
  EXPECT_EQ(crc, 12739);
}

TEST(Crc16String, FoldsTheBytesBeforeTheTerminator) {
  std::uint16_t crc = 0;
  ASSERT_EQ(crc16_string("123456789", &crc), 0);
  EXPECT_EQ(crc, 12739);
  crc = 0x5555;
  // Bytes above 0x7F would index the table wrongly if they were read as negative chars. The space
  // after \x80 ends the escape.
  ASSERT_EQ(crc16_string("\xFF\x80 high bytes", &crc), 0);
  EXPECT_EQ(crc, crc_by_definition("\xFF\x80 high bytes", 0x5555));
}

TEST(Crc16String, RefusesNullAndEmptyAndLeavesTheAccumulator) {
  std::uint16_t crc = 0x4321;
  EXPECT_EQ(crc16_string(nullptr, &crc), -1);
  // An empty string is refused as crc16_block refuses a length of 0, not accepted as crc16_update
  // does.
  EXPECT_EQ(crc16_string("", &crc), -1);
  EXPECT_EQ(crc, 0x4321);
}

}  // namespace

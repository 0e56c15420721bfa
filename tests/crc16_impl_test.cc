// One suite run against every implementation of the CRC-16 update compiled
// into this build: each must agree bit for bit with the byte-wise reference.
// Implementations this CPU cannot run are skipped, and say so.
#include "checksum/crc16_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference_crc.h"

namespace {

using tamrel::crc16::Implementation;
using tamrel::crc16::update_bytewise;

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes. The cast keeps the low 8 bits of each number.
std::vector<unsigned char> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// Runs the suite once per registry entry; GetParam() is the implementation under test.
class Crc16Impl : public ::testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so instructions this CPU lacks are not
    // executed.
    if (!GetParam().supported()) GTEST_SKIP() << GetParam().name << " is not supported by this CPU";
  }
  std::uint16_t update(std::uint16_t crc, const unsigned char* p, std::size_t n) const {
    return GetParam().update(crc, p, n);
  }
};

TEST_P(Crc16Impl, GivesTheCheckValue) {
  const std::string digits = "123456789";
  EXPECT_EQ(update(0, reinterpret_cast<const unsigned char*>(digits.data()), digits.size()), 0x31C3);
}

TEST_P(Crc16Impl, MatchesTheReferenceForEveryShortLengthAtEveryAlignment) {
  // The largest offset, 63, and the largest length, 1100, need 1163 bytes, so every run stays
  // inside the buffer.
  const auto data = random_bytes(1100 + 64, 1);
  // 64 consecutive offsets cover every address modulo 64, wherever the vector's memory happens to
  // begin.
  for (std::size_t align = 0; align < 64; ++align) {
    for (std::size_t n = 0; n <= 1100; ++n) {
      // Varies the start value with length and alignment, cut to 16 bits: length 2 at alignment 1
      // gives 81007 - 65536 = 15471.
      const auto start = static_cast<std::uint16_t>(n * 40503u + align);
      const unsigned char* p = data.data() + align;
      ASSERT_EQ(update(start, p, n), update_bytewise(start, p, n))
          << "length " << n << " alignment " << align << " start " << start;
    }
  }
}

TEST_P(Crc16Impl, MatchesTheDefinitionOnLongBuffers) {
  // The odd 13 and 255 bytes leave a tail after the large blocks.
  for (std::size_t n : {std::size_t{4096}, std::size_t{65536 + 13}, std::size_t{(1 << 20) + 255}}) {
    const auto data = random_bytes(n, static_cast<unsigned>(n));
    // The view carries its own length, so zero bytes in the random data count too. It does not own
    // them; data must stay alive.
    const std::string_view text(reinterpret_cast<const char*>(data.data()), n);
    for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0xFFFF}, std::uint16_t{0x8001}})
      EXPECT_EQ(update(start, data.data(), n), tamrel::testing::crc_by_definition(text, start))
          << "length " << n << " start " << start;
  }
}

TEST_P(Crc16Impl, SplitCallsCarryingTheAccumulatorEqualOneCall) {
  const auto data = random_bytes(20000, 7);
  const std::uint16_t whole = update(0x1D0F, data.data(), data.size());
  std::mt19937 gen(3);
  for (int trial = 0; trial < 200; ++trial) {
    std::uint16_t crc = 0x1D0F;
    std::size_t at = 0;
    while (at < data.size()) {
      // A piece can be 0 bytes long, which must leave the accumulator as it was; the minimum keeps
      // the last piece inside the buffer.
      const std::size_t piece = std::min<std::size_t>(gen() % 700, data.size() - at);
      crc = update(crc, data.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(crc, whole) << "trial " << trial;
  }
}

TEST_P(Crc16Impl, FoldsUpToTheFirstStopByteWhereverItLies) {
  constexpr unsigned char kStop = 0x1A;
  auto data = random_bytes(9000, 5);
  // Random data may contain the stop byte by chance. Replacing it leaves only the stops placed
  // below.
  for (auto& b : data)
    if (b == kStop) b = 0;
  // Either side of every step size: 16, 32, 64, 128 and 256 bytes.
  const std::size_t positions[] = {0,   1,   15,  16,  31,   32,   63,   64,   127,  128, 129,
                                   255, 256, 257, 383, 384,  511,  512,  513,  767,  768, 1000,
                                   4095, 4096, 8191, 8999};
  for (std::size_t size : {std::size_t{300}, std::size_t{600}, std::size_t{9000}}) {
    // No stop byte at all: everything is folded.
    auto scan = GetParam().update_until(0x3333, data.data(), size, kStop);
    EXPECT_EQ(scan.folded, size);
    EXPECT_EQ(scan.crc, update_bytewise(0x3333, data.data(), size));
    for (std::size_t at : positions) {
      if (at >= size) continue;
      // A fresh copy for each position, so that a stop byte from an earlier round cannot end this
      // scan.
      auto marked = data;
      marked[at] = kStop;
      // For size 600 and a stop at 255 the second one lies at 555. With size 300 there is no room
      // for a second.
      if (at + 300 < size) marked[at + 300] = kStop;  // only the first one counts
      scan = GetParam().update_until(0x3333, marked.data(), size, kStop);
      // The stop byte itself is not folded: a stop at 0 gives a count of 0 and leaves the CRC at
      // 0x3333.
      EXPECT_EQ(scan.folded, at) << "size " << size << " stop at " << at;
      EXPECT_EQ(scan.crc, update_bytewise(0x3333, marked.data(), at)) << "size " << size << " stop at " << at;
    }
  }
}

// The name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Every, Crc16Impl,
                         ::testing::ValuesIn(tamrel::crc16::implementations().begin(),
                                             tamrel::crc16::implementations().end()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Crc16Dispatch, UsesTheLastSupportedImplementation) {
  // The registry runs slowest to fastest; the dispatcher must take the
  // fastest this CPU runs, and it must agree with that implementation.
  const Implementation* best = nullptr;
  // Each supported entry replaces the one before, so the last one in registry order remains.
  for (const Implementation& impl : tamrel::crc16::implementations())
    if (impl.supported()) best = &impl;
  // Must be fatal, because best is dereferenced below.
  ASSERT_NE(best, nullptr);
  const auto data = random_bytes(5000, 11);
  EXPECT_EQ(tamrel::crc16::update(7, data.data(), data.size()), best->update(7, data.data(), data.size()));
  EXPECT_EQ(tamrel::crc16::chosen_implementation(), best->name);
}

}  // namespace

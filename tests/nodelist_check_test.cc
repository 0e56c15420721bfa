// The nodelist library: the header's CRC field, and the one-pass check of a
// list against it, including the CR LF value and pieces of any size.
#include "nodelist/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "checksum/crc16_file.h"
#include "nodelist/checker.h"
#include "reference_crc.h"
#include "temp_dir.h"

bool operator==(const nodelist_check_result& a, const nodelist_check_result& b) {
  return a.has_header_crc == b.has_header_crc && a.header_crc == b.header_crc &&
         a.body_crc == b.body_crc && a.crlf_body_crc == b.crlf_body_crc &&
         a.field_offset == b.field_offset && a.field_length == b.field_length;
}

std::ostream& operator<<(std::ostream& os, const nodelist_check_result& r) {
  return os << "{has " << r.has_header_crc << ", header " << r.header_crc << ", body "
            << r.body_crc << ", crlf " << r.crlf_body_crc << ", field at " << r.field_offset
            << " +" << r.field_length << "}";
}

namespace {

using tamrel::testing::crc_by_definition;
using tamrel::testing::nodelist_body;
using tamrel::testing::TempDir;

struct FieldCase {
  const char* name;
  std::string line;
  int found;
  unsigned value;
  std::size_t offset;
  std::size_t length;
};

TEST(NodelistCrcField, IsTheColonBlanksAndDigitsThatEndTheFirstLine) {
  const FieldCase cases[] = {
      {"standard example", ";A Friday, July 25, 1986 -- Day number 206 : 27712\r\n", 1, 27712, 45, 5},
      {"zero-padded", ";A Friday, August 1, 1986 -- Day number 213 : 05060\r\n", 1, 5060, 46, 5},
      {"LF only", ";A Day number 1 : 00018\n", 1, 18, 18, 5},
      {"no line end", ";A Day number 1 : 00018", 1, 18, 18, 5},
      {"one digit", ";A x : 7\r\n", 1, 7, 7, 1},
      {"trailing blanks", ";A x : 12345 \t \r\n", 1, 12345, 7, 5},
      {"several blanks, a tab", ";A x :\t  65535\r\n", 1, 65535, 9, 5},
      {"only the first line counts", ";A x : 1\n;B y : 2\n", 1, 1, 7, 1},
      {"no field", ";A FidoNet Nodelist for Friday\r\n", 0, 0, 0, 0},
      {"six digits", ";A x : 123456\r\n", 0, 0, 0, 0},
      {"above 65535", ";A x : 65536\r\n", 0, 0, 0, 0},
      {"no blank after the colon", ";A x :12345\r\n", 0, 0, 0, 0},
      {"letters after the digits", ";A x : 12345a\r\n", 0, 0, 0, 0},
      {"two numbers", ";A x : 12 34\r\n", 0, 0, 0, 0},
      {"a bare CR is part of the line", ";A x : 123\r45\r\n", 0, 0, 0, 0},
      // Readers stop at the end-of-file mark: the line ends there too.
      {"the mark right after the digits", ";A x : 00000\x1A", 1, 0, 7, 5},
      {"the mark after CR, then CRs and marks", ";A x : 12\r\x1A\r\x1A\r\n", 1, 12, 7, 2},
      {"the mark with text after it", ";A x : 12\x1A" "34\r\n", 0, 0, 0, 0},
      {"the mark before the field", ";A x\x1A : 12\r\n", 0, 0, 0, 0},
      {"a colon with nothing after it", ";A x :\r\n", 0, 0, 0, 0},
      {"empty line", "\r\n", 0, 0, 0, 0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    nodelist_crc_field field{1, 99, 99};
    ASSERT_EQ(nodelist_find_crc_field(c.line.data(), c.line.size(), &field), c.found);
    if (c.found != 1) continue;
    EXPECT_EQ(field.value, c.value);
    EXPECT_EQ(field.offset, c.offset);
    EXPECT_EQ(field.length, c.length);
  }
  nodelist_crc_field field;
  EXPECT_EQ(nodelist_find_crc_field(nullptr, 3, &field), -1);
  EXPECT_EQ(nodelist_find_crc_field("a : 1", 5, nullptr), -1);
}

// A small list with CR LF line ends whose header carries `stated`.
std::string nodelist(const std::string& stated, const std::string& body) {
  return ";A LanternNet Nodelist -- Day number 345 : " + stated + "\r\n" + body;
}

const std::string kBody =
    ";S\r\nZone,9,Lantern_Zone,Nowhere,Zone_Coordinator,-Unpublished-,300,CM,IBN\r\n"
    "Host,100,Lantern_Host,Somewhere,Host_Sysop,-Unpublished-,300,CM\r\n"
    ",1,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM,IBN:node1.example.net\r\n";

std::string five_digits(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%05u", v);
  return s;
}

TEST(NodelistCheck, ComparesTheHeaderWithTheBodyInOnePass) {
  const unsigned good = crc_by_definition(kBody);
  std::string lf_body = kBody;
  for (std::size_t at; (at = lf_body.find("\r\n")) != std::string::npos;) lf_body.erase(at, 1);
  struct Case {
    const char* name;
    std::string file;
    int has_header;
    unsigned header;
    unsigned crlf;  // the CR LF value expected
  };
  const Case cases[] = {
      {"intact", nodelist(five_digits(good), kBody + "\x1A"), 1, good, good},
      {"stale header", nodelist("00001", kBody + "\x1A"), 1, 1, good},
      {"converted to LF", nodelist(five_digits(good), lf_body), 1, good, good},
      {"no field", ";A no field here\r\n" + kBody, 0, 0, good},
      {"nothing after the mark counts", nodelist("00002", kBody + "\x1A\n\n\ntrailing"), 1, 2, good},
      {"header only, no line end", ";A x : 00000", 1, 0, 0},
      {"empty file", "", 0, 0, 0},
      {"body opens with a bare LF", "H : 1\n\nabc\r\n", 1, 1, crc_by_definition("\r\nabc\r\n")},
      {"CR CR LF holds no bare LF", "H : 1\r\n\r\r\nx\n", 1, 1,
       crc_by_definition("\r\r\nx\r\n")},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nodelist_check_result r{};
    ASSERT_EQ(nodelist_check_memory(c.file.data(), c.file.size(), &r), 0);
    EXPECT_EQ(r.has_header_crc, c.has_header);
    EXPECT_EQ(r.header_crc, c.header);
    EXPECT_EQ(r.body_crc, crc_by_definition(nodelist_body(c.file)));
    EXPECT_EQ(r.crlf_body_crc, c.crlf);

    // The file gives the same, and the body value is the one tamrel prints.
    const std::string path = dir.write("list", c.file);
    nodelist_check_result from_file{};
    ASSERT_EQ(nodelist_check_file(path.c_str(), &from_file), 0);
    EXPECT_EQ(from_file, r);
    std::uint16_t printed = 0;
    ASSERT_EQ(crc16_file(path.c_str(), &printed), 0);
    EXPECT_EQ(from_file.body_crc, printed);
  }
}

TEST(NodelistCheck, FieldOffsetIsCountedInTheFile) {
  const std::string file = nodelist("00001", kBody);
  nodelist_check_result r{};
  ASSERT_EQ(nodelist_check_memory(file.data(), file.size(), &r), 0);
  EXPECT_EQ(file.substr(r.field_offset, r.field_length), "00001");
}

// Every way of cutting a list into two or three pieces gives the result of
// one piece: the header field, the CR LF value and the end-of-file mark all
// carry across piece boundaries.
TEST(NodelistCheck, PiecesOfAnySizeGiveTheSameResult) {
  std::string body;
  for (int i = 0; i < 12; ++i) body += i % 3 == 0 ? "line\n" : "entry,1,2\r\n";
  body += "\r\x1A tail";
  const std::string file = ";A hdr : 123\r\n" + body;
  nodelist_check_result whole{};
  ASSERT_EQ(nodelist_check_memory(file.data(), file.size(), &whole), 0);
  const std::string crlf_body(nodelist_body(file));
  std::string expected_crlf;
  for (std::size_t i = 0; i < crlf_body.size(); ++i) {
    if (crlf_body[i] == '\n' && (i == 0 || crlf_body[i - 1] != '\r')) expected_crlf += '\r';
    expected_crlf += crlf_body[i];
  }
  EXPECT_EQ(whole.crlf_body_crc, crc_by_definition(expected_crlf));
  EXPECT_EQ(whole.header_crc, 123);

  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  for (std::size_t a = 0; a <= file.size(); ++a) {
    for (std::size_t b = a; b <= file.size(); b += 7) {
      tamrel::nodelist::Checker checker;
      checker.feed(bytes, a);
      checker.feed(bytes + a, b - a);
      checker.feed(bytes + b, file.size() - b);
      const nodelist_check_result r = checker.result();
      ASSERT_EQ(r, whole) << "cut at " << a << " and " << b;
    }
  }
}

TEST(NodelistCheck, LongLinesAndLargeFilesReadInManyChunks) {
  // A header past any read buffer, and a body of LF lines spanning several
  // read chunks, so that the CR LF value is folded apart across them.
  std::string header = ";A " + std::string(300000, 'x') + " : 00042\r\n";
  std::string body;
  for (int i = 0; body.size() < 600000; ++i) body += "Host," + std::to_string(i) + ",Name\n";
  const TempDir dir;
  const std::string path = dir.write("big", header + body);
  nodelist_check_result r{};
  ASSERT_EQ(nodelist_check_file(path.c_str(), &r), 0);
  EXPECT_EQ(r.has_header_crc, 1);
  EXPECT_EQ(r.header_crc, 42);
  EXPECT_EQ(r.field_offset, header.size() - 7);
  EXPECT_EQ(r.body_crc, crc_by_definition(body));
  std::string crlf;
  for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(r.crlf_body_crc, crc_by_definition(crlf));
}

TEST(NodelistCheck, RefusesWhatCannotBeReadAndLeavesTheResult) {
  const TempDir dir;
  nodelist_check_result r{};
  r.body_crc = 777;
  EXPECT_EQ(nodelist_check_file((dir.path() / "missing").string().c_str(), &r), -1);
  EXPECT_EQ(nodelist_check_file(dir.path().string().c_str(), &r), -1);  // a folder
  EXPECT_EQ(nodelist_check_file(nullptr, &r), -1);
  EXPECT_EQ(nodelist_check_memory(nullptr, 0, &r), -1);
  EXPECT_EQ(nodelist_check_memory("x", 1, nullptr), -1);
  EXPECT_EQ(r.body_crc, 777);
}

}  // namespace

namespace {

// Every way the checker looks for a bare LF agrees with the plain loop, on
// CR LF text with one LF left bare at each place around the vector blocks,
// whatever the CPU (the AVX2 way is skipped, and says so, where it lacks it).
TEST(NodelistCheck, EveryBareLfSearchAgreesWithThePlainLoop) {
  using Search = std::size_t (*)(const unsigned char*, std::size_t, bool);
  struct Way {
    const char* name;
    Search search;
    bool available;
  };
  std::vector<Way> ways = {{"sse2", tamrel::nodelist::find_bare_lf_sse2, true}};
#if TAMREL_BARE_LF_AVX2
  ways.push_back({"avx2", tamrel::nodelist::find_bare_lf_avx2, tamrel::nodelist::can_find_bare_lf_avx2()});
#endif
  std::string text;
  while (text.size() < 1500) text += ",1,Some_System,Place,Sysop,-Unpublished-,300,CM\r\n";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (const Way& way : ways) {
    if (!way.available) {
      std::printf("[  SKIPPED ] the %s search: this CPU lacks it\n", way.name);
      continue;
    }
    SCOPED_TRACE(way.name);
    for (std::size_t size : {0u, 1u, 16u, 257u, 300u, 511u, 513u, 1400u}) {
      for (bool before_is_cr : {false, true}) {
        EXPECT_EQ(way.search(bytes, size, before_is_cr),
                  tamrel::nodelist::find_bare_lf_portable(bytes, size, before_is_cr));
        // Each LF in turn loses its CR.
        for (std::size_t lf = 0; lf < size; ++lf) {
          if (text[lf] != '\n') continue;
          std::string bare = text;
          if (lf > 0) bare[lf - 1] = 'x';
          const auto* b = reinterpret_cast<const unsigned char*>(bare.data());
          ASSERT_EQ(way.search(b, size, before_is_cr), tamrel::nodelist::find_bare_lf_portable(b, size, before_is_cr))
              << "size " << size << ", LF at " << lf;
        }
      }
    }
    // A bare LF as the very first byte counts only without a CR before it.
    const unsigned char lf_first[] = {'\n', 'a'};
    EXPECT_EQ(way.search(lf_first, 2, false), 0u);
    EXPECT_EQ(way.search(lf_first, 2, true), 2u);
  }
}

}  // namespace

// tamrel-lint: the library's findings on small fixtures (one fault each,
// with its line and column), on generated and standard lists that must come
// out clean, fed whole or in pieces; the mending; and the command in-process.
#include "nodelist/lint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#if TAMREL_TEST_ZIP
#include "archives.h"
#endif
#include "capture.h"
#include "frontend/lint_command.h"
#include "nodelist/lint/address_book.h"
#include "nodelist/lint_walk.h"
#include "nodelist_gen.h"
#include "reference_crc.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::crc_by_definition;
using tamrel::testing::read_bytes;
using tamrel::testing::TempDir;

// One diagnostic as the tests keep it. Rule and message are held as strings of their own, so a
// Finding can be compared and printed after the linter that reported it has been freed.
struct Finding {
  std::uint64_t line;
  std::uint64_t column;
  // NODELIST_ERROR or NODELIST_WARNING. The printer below shows whatever is not NODELIST_ERROR as
  // a warning.
  int severity;
  std::string rule;
  std::string message;
};

std::ostream& operator<<(std::ostream& os, const Finding& f) {
  return os << f.line << ":" << f.column << ": " << (f.severity == NODELIST_ERROR ? "error" : "warning")
            << ": " << f.message << " [" << f.rule << "]";
}

// The callback given to the linter. The context must be the address of a std::vector<Finding>,
// since the cast is unchecked, and findings are appended in the order they are reported, which
// several tests rely on.
void collect(void* context, const nodelist_diagnostic* d) {
  static_cast<std::vector<Finding>*>(context)->push_back(
      {d->line, d->column, d->severity, d->rule, d->message});
}

// Lints the bytes in one call. The return value is expected to be 0 however many faults there are:
// it tells whether the run went through, not what was found. The check is an EXPECT, so the
// findings still reach the caller for its own messages.
std::vector<Finding> lint(const std::string& bytes) {
  std::vector<Finding> found;
  EXPECT_EQ(nodelist_lint_memory(bytes.data(), bytes.size(), collect, &found), 0);
  return found;
}

// The same fed in pieces of `piece` bytes.
std::vector<Finding> lint_in_pieces(const std::string& bytes, std::size_t piece) {
  std::vector<Finding> found;
  // The linter holds the address of found until it is freed, and findings may come from the
  // feeding as well as from the finish. So found must outlive the linter, and is complete only
  // after nodelist_lint_finish.
  nodelist_linter* linter = nodelist_lint_new(collect, &found);
  EXPECT_NE(linter, nullptr);
  // The last piece is whatever is left: 10 bytes in pieces of 7 go in as 7 and 3. A piece of 0
  // would keep the loop from ending, and empty input goes straight to the finish without a feed.
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    nodelist_lint_feed(linter, bytes.data() + at, std::min(piece, bytes.size() - at));
  EXPECT_EQ(nodelist_lint_finish(linter), 0);
  nodelist_lint_free(linter);
  return found;
}

// Puts each finding on its own indented line, for failure messages. With no findings the result is
// empty.
std::string describe(const std::vector<Finding>& found) {
  std::ostringstream os;
  for (const Finding& f : found) os << "\n  " << f;
  return os.str();
}

// The text before the field is 73 characters long, so the CRC field starts at column 74, the
// column the file cases below expect for CRC faults. Changing the wording here moves that column.
std::string header(const std::string& field) {
  return ";A LanternNet Nodelist for Friday, December 11, 2026 -- Day number 345 : " + field + "\r\n";
}

// A whole list: the header with the body's CRC, the body, one 0x1A.
std::string listed(const std::string& body) {
  // Five digits and the terminating NUL fit in the 8 bytes. Small values are padded, so 42 is
  // written 00042; a shorter field would be a crc-format finding in every list built here.
  char field[8];
  std::snprintf(field, sizeof field, "%05u", static_cast<unsigned>(crc_by_definition(body)));
  // The CRC covers the body alone, neither the header line nor the closing 0x1A. The body must
  // therefore be final before it is passed in, with its CR LF line ends.
  return header(field) + body + "\x1A";
}

const std::string kZoneAndNet =
    "Zone,1,Lantern_Zone,Nowhere,Zone_Coordinator,-Unpublished-,300,CM\r\n"
    "Host,100,Lantern_Net,Nowhere,Net_Coordinator,-Unpublished-,300,CM\r\n"
    ",1,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM\r\n";
const std::string kNode = ",2,Node,Place,Sysop,-Unpublished-,300";  // flags start at column 39

// One row of the entry table: a single line to lint, where it is placed, and the one finding it
// must give. With column 0 the severity and rule are not looked at.
struct EntryCase {
  const char* name;
  std::string line;      // one line, without its CR LF
  bool in_net;           // after a Zone, a Host and node 1 (lines 2 to 4), or straight after the header
  std::uint64_t column;  // 0: the line must give no finding
  int severity;
  const char* rule;
};

TEST(Lint, EachEntryFaultIsFoundWhereItIs) {
  const int E = NODELIST_ERROR, W = NODELIST_WARNING;
  // Each row must hold one fault alone, or the count below fails. The column is where the fault
  // shows. In ",2,A B" the blank is character 5. A sysop field starts at column 15, so one of 37
  // characters is reported at 15 + 36 = 51, the first character past 36. The six-field line has 33
  // characters and is reported at 34, just past its end, where the missing field would begin.
  const EntryCase cases[] = {
      {"a clean node with every kind of flag",
       ",2,Node,Place,Sysop,1-555-1234,33600,CM,XA,V34,#02#09,!23,Tax,IBN,IBN:host.example.net:24555,"
       "INA:[2001:db8::1],ITN:10.0.0.1,IFC:60180,U,ANY_USER_FLAG,XX",
       true, 0, 0, ""},
      {"a hub and a Pvt, Hold and Down node", "Hub,3,Hub_Node,Place,Sysop,-Unpublished-,300", true, 0, 0, ""},
      {"space in the name", ",2,A B,Place,Sysop,-Unpublished-,300", true, 5, E, "space"},
      {"empty sysop", ",2,Node,Place,,-Unpublished-,300", true, 15, E, "empty-field"},
      {"six fields", ",2,Node,Place,Sysop,-Unpublished-", true, 34, E, "field-count"},
      {"unknown keyword", "Node,2,Node,Place,Sysop,-Unpublished-,300", true, 1, W, "keyword"},
      {"number 0", ",0,Node,Place,Sysop,-Unpublished-,300", true, 2, E, "number"},
      {"number 32768", ",32768,Node,Place,Sysop,-Unpublished-,300", true, 2, E, "number"},
      {"number not decimal", ",2a,Node,Place,Sysop,-Unpublished-,300", true, 2, E, "number"},
      {"node listed twice", ",1,Again,Place,Sysop,-Unpublished-,300", true, 2, E, "duplicate-address"},
      {"net listed twice", "Host,100,Again,Place,Sysop,-Unpublished-,300", true, 6, E, "duplicate-address"},
      {"region numbered like its zone", "Region,1,Zone_Region,Place,Sysop,-Unpublished-,300", true, 8, W,
       "duplicate-address"},
      {"sysop of 37 characters", ",2,Node,Place," + std::string(37, 'x') + ",-Unpublished-,300", true, 51, E,
       "sysop-name"},
      {"phone too short", ",2,Node,Place,Sysop,12,300", true, 21, E, "phone"},
      {"phone with --", ",2,Node,Place,Sysop,1--2,300", true, 21, E, "phone"},
      {"phone in one group", ",2,Node,Place,Sysop,15551234,300", true, 21, E, "phone"},
      {"phone with a slash", ",2,Node,Place,Sysop,1-555/1234,300", true, 21, E, "phone"},
      {"phone with a dot past 16 characters", ",2,Node,Place,Sysop,7-095-123-4567-8.9,300", true, 21, E, "phone"},
      {"phone as an IP address", ",2,Node,Place,Sysop,000-10-0-0-1,300", true, 21, W, "phone"},
      {"Unpublished without dashes", ",2,Node,Place,Sysop,Unpublished,300", true, 21, W, "phone"},
      {"Pvt with a phone", "Pvt,2,Node,Place,Sysop,1-555-1234,300", true, 24, W, "phone"},
      {"speed not listed", ",2,Node,Place,Sysop,-Unpublished-,57600", true, 35, E, "speed"},
      {"hour 24", kNode + ",#24", true, 39, E, "mail-hours"},
      {"one digit in a chain", kNode + ",#02#9", true, 39, E, "mail-hours"},
      {"online hours out of range", kNode + ",TAz", true, 39, E, "online-hours"},
      {"port past 65535", kNode + ",IBN:host.example.net:99999", true, 39, E, "internet-flag"},
      {"empty host label", kNode + ",IBN:a..b", true, 39, E, "internet-flag"},
      {"default port written", kNode + ",IBN:24554", true, 39, W, "internet-flag"},
      {"user flag of 33 characters", kNode + ",U," + std::string(33, 'u'), true, 41, W, "user-flag"},
      {"the 1990s' spellings of V32B and V42B", kNode + ",V32b,V42b,V32t", true, 0, 0, ""},
      {"a user flag written onto its U", kNode + ",XA,UNEC", true, 42, W, "user-flag"},
      {"a second U", kNode + ",U,ENC,U", true, 45, W, "user-flag"},
      {"unknown flag", kNode + ",ZZZ", true, 39, W, "unknown-flag"},
      {"a flag with no name before its colon", kNode + ",:garbage", true, 39, W, "unknown-flag"},
      {"known flags in lower case: one fault", kNode + ",cm,xa,v32b", true, 39, W, "unknown-flag"},
      {"a comma after a Boss's address", "Boss,1:100/1,", true, 13, W, "boss"},
      {"empty flag", kNode + ",CM,,XA", true, 42, W, "empty-flag"},
      {"space inside a flag", kNode + ",V23B V42b", true, 39, W, "space"},
      {"tab in the name", ",2,No\tde,Place,Sysop,-Unpublished-,300", true, 6, E, "control-char"},
      {"8-bit byte in an entry", ",2,N\xE9,Place,Sysop,-Unpublished-,300", true, 5, E, "non-ascii"},
      {"UTF-8 in a comment", ";S Caf\xC3\xA9 owners", true, 7, W, "non-ascii"},
      {"trailing blanks", kNode + "  ", true, 38, W, "trailing-blanks"},
      {"158 characters", ";S " + std::string(155, 'x'), true, 158, W, "line-length"},
      {"1025 characters", ";S " + std::string(1022, 'x'), true, 1025, E, "line-length"},
      {"empty line", "", true, 1, W, "empty-line"},
      {"unknown comment flag", ";X note", true, 2, W, "comment"},
      {"node before any net", ",1,Node,Place,Sysop,-Unpublished-,300", false, 1, E, "hierarchy"},
      {"Point outside a Boss's points", "Point,2,Node,Place,Sysop,-Unpublished-,300", true, 1, E, "hierarchy"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = c.in_net ? kZoneAndNet : "";
    const std::uint64_t line = c.in_net ? 5 : 2;
    // Built with the right CRC and the end mark, so that the tested line is the sole source of
    // findings.
    const std::vector<Finding> found = lint(listed(prefix + c.line + "\r\n"));
    if (c.column == 0) {
      EXPECT_TRUE(found.empty()) << describe(found);
      continue;
    }
    // The count must be settled before found[0] is read. ASSERT leaves the whole test, so after a
    // failure here the later rows are not tried.
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].line, line);
    EXPECT_EQ(found[0].column, c.column);
    EXPECT_EQ(found[0].severity, c.severity);
    EXPECT_EQ(found[0].rule, c.rule);
    EXPECT_FALSE(found[0].message.empty());
  }
}

// What published lists write on entry after entry (the network's own
// spellings, its compiler's habits) is one finding a file and spelling, at
// its first place, with how many more lines carry it.
TEST(Lint, WhatAListRepeatsIsSaidOncePerSpelling) {
  // 4 characters of prefix, 56 letters and 6 of ending make the 66 that the expected message
  // names. The message quotes the first 40 and then three dots.
  const std::string onion = std::string("OBN:").append(56, 'o').append(".onion");
  std::string body = kZoneAndNet;
  for (char n = '2'; n < '8'; ++n)
    body.append(1, ',').append(1, n).append(",Node,Place,Sysop,")
        .append(n < '5' ? "Unpublished,300,V32b,V.34,IBN:24554" : "-Unpublished-,300,V42b,UMY,V34+,,V32 B")
        .append("\r\n");
  // Two empty flags on one line: one line more, not two.
  body.append(",9,Node,Place,Sysop,-Unpublished-,300,U,").append(onion).append(",,\r\n");
  const std::vector<Finding> found = lint(listed(body));
  const int W = NODELIST_WARNING;
  const std::vector<Finding> expected = {
      {11, 41, W, "user-flag", std::string("user flag '").append(onion, 0, 40).append("...' has 66 characters, more than 32")},
      {5, 21, W, "phone", "'Unpublished' is written -Unpublished- by the standard, here and on 2 more lines"},
      {5, 42, W, "unknown-flag", "unknown flag 'V.34', here and on 2 more lines"},
      {5, 47, W, "internet-flag", "port 24554 is IBN's default, which the standard leaves out, here and on 2 more lines"},
      {8, 44, W, "user-flag", "user flag 'UMY' is written onto its U, the old form; the standard writes U,MY, here and on 2 more lines"},
      {8, 48, W, "unknown-flag", "unknown flag 'V34+', here and on 2 more lines"},
      {8, 53, W, "empty-flag", "an empty flag, here and on 3 more lines"},
      {8, 54, W, "space", "a space inside the flag 'V32 B', here and on 2 more lines"},
  };
  ASSERT_EQ(found.size(), expected.size()) << describe(found);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].line, expected[i].line);
    EXPECT_EQ(found[i].column, expected[i].column);
    EXPECT_EQ(found[i].severity, expected[i].severity);
    EXPECT_EQ(found[i].rule, expected[i].rule);
    EXPECT_EQ(found[i].message, expected[i].message);
  }
}

// Like EntryCase, but the bytes are the whole file and the line is given by the row, since these
// faults lie in the header, the line ends, the end mark or the file's structure.
struct FileCase {
  const char* name;
  std::string bytes;
  std::uint64_t line;  // 0: the file must give no finding
  std::uint64_t column;
  int severity;
  const char* rule;
};

// A body whose CRC is below 10000, so that a four-digit field can be right.
std::string body_with_small_crc() {
  // Alters the number in a trailing comment until the CRC falls below 10000. About one value in
  // six or seven of a 16-bit CRC does, so a few tries are enough, and the same body comes out on
  // every run.
  for (int i = 0;; ++i) {
    const std::string body = kZoneAndNet + ";S " + std::to_string(i) + "\r\n";
    if (crc_by_definition(body) < 10000) return body;
  }
}

TEST(Lint, EachFileFaultIsFoundWhereItIs) {
  const int E = NODELIST_ERROR, W = NODELIST_WARNING;
  const std::string body = kZoneAndNet;
  const std::string list = listed(body);
  const std::string small = body_with_small_crc();
  // Stands for the old list's header, with which a diff opens. Its CRC belongs to no body here,
  // and the clean diff row expects no complaint about that.
  const std::string old_header = header("12345");
  // Two points without the Boss line they need, so that each row can put its own in front.
  const std::string point =
      ",1,Point_One,Place,Sysop,-Unpublished-,300\r\n,2,Point_Two,Place,Sysop,-Unpublished-,300\r\n";
  const FileCase cases[] = {
      {"a clean list", list, 0, 0, 0, ""},
      {"a byte-order mark", "\xEF\xBB\xBF" + list, 1, 1, E, "byte-order-mark"},
      {"an LF line end", listed(kZoneAndNet.substr(0, 65) + "\n" + kZoneAndNet.substr(67)), 2, 66, E, "line-end"},
      {"a CR line end", listed(kZoneAndNet.substr(0, 65) + "\r" + kZoneAndNet.substr(67)), 2, 66, E, "line-end"},
      {"CR CR LF", listed(kZoneAndNet.substr(0, 65) + "\r\r\n" + kZoneAndNet.substr(67)), 2, 66, E, "line-end"},
      {"no line end before the mark", listed(body + ";E end"), 5, 7, E, "line-end"},
      // Past the end of the last line: no line follows it.
      {"no end-of-file mark", list.substr(0, list.size() - 1), 4, 55, W, "eof-mark"},
      {"a doubled end-of-file mark", list + "\x1A", 5, 2, E, "eof-mark"},
      {"bytes after the mark", list + "junk", 5, 2, E, "eof-mark"},
      {"no CRC field", ";A LanternNet Nodelist -- Day number 345\r\n" + body + "\x1A", 1, 41, E, "header-crc"},
      {"four digits", header(std::to_string(crc_by_definition(small))) + small + "\x1A", 1, 74, W, "crc-format"},
      {"a stale CRC", header(crc_by_definition(body) == 0 ? "00001" : "00000") + body + "\x1A", 1, 74, E,
       "crc-mismatch"},
      {"a two-digit day", ";A LanternNet Nodelist -- Day number 45 : 00000\r\n\x1A", 1, 38, W, "day-number"},
      {"no day number", ";A LanternNet Nodelist : 00000\r\n\x1A", 1, 1, W, "day-number"},
      {"not a ;A header", ";S LanternNet Nodelist -- Day number 345 : 00000\r\n\x1A", 1, 2, W, "header"},
      {"no header at all", "hello\r\n\x1A", 1, 1, E, "header"},
      {"an empty file", "", 1, 1, E, "header"},
      {"nothing before the end-of-file mark", "\x1A", 1, 1, E, "header"},
      {"a hub's segment", "Hub,200,Hub,Nowhere,Hub_Coordinator,-Unpublished-,300,CM\r\n"
                          ",201,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM\r\n\x1A", 0, 0, 0, ""},
      {"a node of a hub's segment listed twice",
       "Hub,200,Hub,Nowhere,Hub_Coordinator,-Unpublished-,300,CM\r\n"
       ",200,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM\r\n\x1A", 2, 2, E, "duplicate-address"},
      {"a segment opening with its comments",
       ";S Net 100 of LanternNet\r\nHost,100,Lantern_Net,Nowhere,Net_Coordinator,-Unpublished-,300,CM\r\n\x1A", 0,
       0, 0, ""},
      {"a header ending in CR alone", listed(kZoneAndNet).replace(listed(kZoneAndNet).find("\r\n"), 2, "\r"), 1,
       header("00000").size() - 1, E, "line-end"},
      {"a segment without a header",
       "Host,100,Lantern_Net,Nowhere,Net_Coordinator,-Unpublished-,300,CM\r\n"
       ",1,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM\r\n\x1A",
       0, 0, 0, ""},
      // A Host line too long for readers is that finding alone: its net
      // still opens there, and its nodes are not the net above's again.
      {"a Host line too long",
       "Host,100,Lantern_Net,Nowhere,Net_Coordinator,-Unpublished-,300,CM\r\n"
       ",1,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM\r\n"
       "Host,101,Next_Net,Nowhere,Net_Coordinator,-Unpublished-,300," + std::string(1000, 'U') + "\r\n"
       ",1,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM\r\n\x1A",
       3, 1025, E, "line-length"},
      {"a pointlist without a CRC", ";A Points -- Day number 345\r\nBoss,1:100/1\r\n" + point + "\x1A", 1, 28, W,
       "header-crc"},
      {"a point listed twice", listed("Boss,1:100/1\r\n" + point + ",2,Again,Place,Sysop,-Unpublished-,300\r\n"),
       5, 2, E, "duplicate-address"},
      {"a Boss without a node", listed("Boss,1:100\r\n"), 2, 6, E, "boss"},
      {"a hub among points", listed("Boss,1:100/1\r\nHub,3,Hub,Place,Sysop,-Unpublished-,300\r\n"), 3, 1, E,
       "hierarchy"},
      {"a zone listed twice", listed(kZoneAndNet + "Zone,1,Again,Place,Sysop,-Unpublished-,300\r\n"), 5, 6, E,
       "duplicate-address"},
      {"a clean diff", old_header + "D1\r\nA2\r\n" + header("23456") + ";S note\r\nC5\r\n\x1A", 0, 0, 0, ""},
      {"a diff with a bad command", old_header + "D1\r\nA1\r\n" + header("23456") + "C5\r\nX3\r\n\x1A", 6, 1, E,
       "diff-command"},
      {"a diff with a zero count", old_header + "D1\r\nC0\r\n\x1A", 3, 1, E, "diff-command"},
      {"a diff cut short", old_header + "D1\r\nA3\r\n" + header("23456") + "\x1A", 3, 1, E, "diff-count"},
      {"a diff adding a faulty entry",
       old_header + "D1\r\nA1\r\n,2,A B,Place,Sysop,-Unpublished-,300\r\nC5\r\n\x1A", 4, 5, E, "space"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes go in as they are, without listed(), so each row answers for its own header, CRC
    // and end mark.
    const std::vector<Finding> found = lint(c.bytes);
    if (c.line == 0) {
      EXPECT_TRUE(found.empty()) << describe(found);
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].line, c.line);
    EXPECT_EQ(found[0].column, c.column);
    EXPECT_EQ(found[0].severity, c.severity);
    EXPECT_EQ(found[0].rule, c.rule);
  }
  // A list converted to LF line ends has one fault, said once.
  std::string converted = list;
  // Drops the CR of the first CR LF left and searches again from the start, until there is none.
  // The 0x1A and the header's CRC field stay as they were.
  for (std::size_t at; (at = converted.find("\r\n")) != std::string::npos;) converted.erase(at, 1);
  const std::vector<Finding> lf = lint(converted);
  // Two findings: the line ends, on the header and three body lines (one and "3 more"), and the
  // CRC, which was worked out over the CR LF body and no longer fits.
  ASSERT_EQ(lf.size(), 2u) << describe(lf);
  EXPECT_EQ(lf[0].rule, "line-end");
  EXPECT_EQ(lf[0].line, 1u);
  EXPECT_EQ(lf[0].message, "the line ends in LF alone, not CR LF, here and on 3 more lines");
  EXPECT_EQ(lf[1].rule, "crc-mismatch");
  // A mark that cuts a line short stands on that line; the first byte after
  // it is the finding's place. A blank first line is no header.
  const std::vector<Finding> cut = lint(listed(kZoneAndNet).substr(0, listed(kZoneAndNet).size() - 3) + "\x1AXYZ");
  bool placed = false;
  for (const Finding& f : cut)
    if (f.rule == "eof-mark") placed = f.line == 4 && f.column == 56 && f.message == "3 bytes after the end-of-file mark 0x1A";
  EXPECT_TRUE(placed) << describe(cut);
  const std::vector<Finding> blank = lint("  \r\n" + kZoneAndNet + "\x1A");
  bool no_header = false;
  for (const Finding& f : blank) no_header = no_header || (f.rule == "header" && f.line == 1);
  EXPECT_TRUE(no_header) << describe(blank);
  // Tabs an editor left, line after line, are one finding.
  const std::vector<Finding> tabs = lint(listed(kZoneAndNet + ",2,N\tA,P,S,-Unpublished-,300\r\n,3,N\tB,P,S,-Unpublished-,300\r\n"));
  ASSERT_EQ(tabs.size(), 1u) << describe(tabs);
  EXPECT_EQ(tabs[0].message, "a control character (0x09), a tab, here and on 1 more line");
  // A first comment naming a day number is a header, whatever its letter:
  // one that lost its CRC field is said to have.
  const std::vector<Finding> lost =
      lint(";S LanternNet Nodelist for Friday, December 11, 2026 -- Day number 345\r\n" + kZoneAndNet + "\x1A");
  // Both faults of the one line, in this order: its letter is S and not A, and no CRC field
  // follows the day number.
  ASSERT_EQ(lost.size(), 2u) << describe(lost);
  EXPECT_EQ(lost[0].rule, "header");
  EXPECT_EQ(lost[1].rule, "header-crc");
  // One digit is counted in the singular.
  const std::vector<Finding> found = lint(header("1") + body + "\x1A");
  // A crc-mismatch may follow, as 1 is hardly this body's CRC, so the number of findings is left
  // open and the first alone is checked. The value suggested, 00001, is the field's own, padded.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].rule, "crc-format");
  EXPECT_EQ(found[0].message, "the CRC field has 1 digit; the standard writes five (00001)");
}

TEST(Lint, GeneratedListsAndDiffsComeOutClean) {
  // Fixed seeds, so a failure comes back on the next run; the trace names the seed that gave it.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const tamrel::testing::Week w = tamrel::testing::make_week(seed, 200000);
    // Pointers, so that the three texts are not copied into the list the loop runs over.
    for (const std::string* file : {&w.old_list, &w.new_list, &w.diff}) {
      const std::vector<Finding> found = lint(*file);
      EXPECT_TRUE(found.empty()) << describe(found);
    }
  }
}

TEST(Lint, TheStandardsExamplesComeOutClean) {
  const std::string body = kZoneAndNet + ";S The standard's first lines, with this body's CRC\r\n";
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(crc_by_definition(body)));
  // Two forms of header, with and without a network's name before the date. The CRC is appended to
  // each, and as it covers the body alone, one value serves both.
  for (const std::string first : {";A FidoNet Nodelist for Friday, July 3, 1987 -- Day number 184 : ",
                                  ";A Friday, July 25, 1986 -- Day number 206 : "}) {
    SCOPED_TRACE(first);
    const std::vector<Finding> found = lint(first + crc + "\r\n" + body + "\x1A");
    EXPECT_TRUE(found.empty()) << describe(found);
  }
  // D2 takes out the old header and the line after it, A2 adds the two lines that follow, C5
  // copies five. The second added line is a bare ";A", which must pass as an ordinary comment. The
  // diff holds no list body, so neither header's CRC can be compared with one.
  const std::string diff =
      ";A Friday, July 25, 1986 -- Day number 206 : 27712\r\n"
      "D2\r\nA2\r\n;A Friday, August 1, 1986 -- Day number 213 : 05060\r\n;A\r\nC5\r\n\x1A";
  const std::vector<Finding> found = lint(diff);
  EXPECT_TRUE(found.empty()) << describe(found);
}

TEST(Lint, ADuplicateFarFromItsNetsFirstLineIsStillFound) {
  // Members are kept with their distance from the net's first line in 17
  // bits: the first sighting of node 7 lies past that, so its line is not
  // known, but the duplicate still is; node 1's is near and named.
  std::string body = kZoneAndNet;
  for (int i = 0; i < 140000; ++i) body += ";\r\n";
  body += ",7,First,Place,Sysop,-Unpublished-,300\r\n,7,Again,Place,Sysop,-Unpublished-,300\r\n"
          ",1,Again,Place,Sysop,-Unpublished-,300\r\n";
  const std::vector<Finding> found = lint(listed(body));
  ASSERT_EQ(found.size(), 2u) << describe(found);
  EXPECT_EQ(found[0].line, 140006u);
  EXPECT_EQ(found[0].message, "node 1:100/7 is listed twice");
  EXPECT_EQ(found[1].line, 140007u);
  EXPECT_EQ(found[1].message, "node 1:100/1 is listed twice (first on line 4)");
}

TEST(AddressBook, FindsWhatAMapOfTheAddressesSeenFinds) {
  // Nets listed in rising order, out of order, listed again after another
  // net began, and one of 40,000 members that outgrows a block: every
  // member answers as a plain map of what was seen answers.
  using tamrel::nodelist::lint::AddressBook;
  // A fixed seed: the nets, members and line numbers are the same in each run.
  std::mt19937 generator(11);
  const auto random = [&] { return static_cast<std::uint32_t>(generator()); };
  AddressBook book;
  // The reference the book is held against. A net keeps the index and the opening line of its
  // first appearance, also when it is opened again later, because distances are measured from
  // there.
  std::map<std::uint64_t, std::uint32_t> nets;                   // key: its index
  std::map<std::uint32_t, std::uint64_t> opened_on;              // index: the line that opened it
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> seen;  // net, number: line
  std::vector<std::uint64_t> keys;
  std::uint64_t line = 1;
  for (int round = 0; round < 400; ++round) {
    const bool again = !keys.empty() && random() % 8 == 0;
    // One round in eight, once there are nets, takes up an earlier net again. Otherwise the key is
    // 1000 plus the number of keys so far, which has not been used before.
    const std::uint64_t key = again ? keys[random() % keys.size()] : 1000 + keys.size();
    std::uint32_t net = 0;
    const std::uint64_t opened = book.open(key, line, &net);
    ASSERT_NE(net, AddressBook::kNone);
    // For a key not seen before open() returns 0. For a known one it returns something other than
    // 0 and must hand back the same index, so that members added now meet the earlier ones.
    if (nets.count(key) != 0) {
      EXPECT_NE(opened, 0u);
      EXPECT_EQ(net, nets[key]);
    } else {
      EXPECT_EQ(opened, 0u);
      nets[key] = net;
      opened_on[net] = line;
      keys.push_back(key);
    }
    // The line that opened the net counts too, so its first member is at distance 1 at the least.
    ++line;
    // Round 7 is the large net; the others draw one of three patterns: rising, any order, or
    // rising with repeats. Its 40000 members are more than the 32767 numbers there are, so the
    // numbering starts over at 1 and at least the last 7233 are duplicates.
    const int kind = round == 7 ? 3 : static_cast<int>(random() % 3);
    const std::uint32_t count = kind == 3 ? 40000 : random() % 60;
    std::uint32_t number = 1 + random() % 5;
    for (std::uint32_t k = 0; k < count; ++k, ++line) {
      if (kind == 0 || kind == 3)
        number = number % 32767 + 1;  // rising, now and then again from 1
      else if (kind == 1)
        number = 1 + random() % 100;  // any order, repeats
      else
        number = random() % 4 == 0 ? number : number + 1 + random() % 3;  // rising, some twice
      // add() returns 0 for a number new to the net, else the line of its first sighting, or kFar
      // when that line was too far away to be kept.
      const std::uint64_t first = book.add(net, number, line);
      const auto at = seen.find({net, number});
      if (at == seen.end()) {
        ASSERT_EQ(first, 0u) << "net " << key << " member " << number << " line " << line;
        // Stored for a new number alone, so the map keeps the first sighting. Storing every
        // sighting would make a third one expect the line of the second.
        seen[{net, number}] = line;
      } else {
        // A first sighting too far below the net's first line is not kept.
        const std::uint64_t want = at->second - opened_on[net] >= 0x1FFFF ? AddressBook::kFar : at->second;
        ASSERT_EQ(first, want) << "net " << key << " member " << number << " line " << line;
      }
    }
  }
  EXPECT_FALSE(book.failed());
}

TEST(Lint, PiecesOfAnySizeGiveTheSameFindings) {
  // Faults that straddle pieces: a byte-order mark, an LF alone, CR CR LF, a CR alone, a line of
  // more than 2000 characters and two end marks. In pieces of one byte each CR is fed apart from
  // its LF and the byte-order mark comes in three parts, so the linter must carry its state from
  // feed to feed.
  const std::string faulty = "\xEF\xBB\xBF;A x -- Day number 45 : 00001 \n" + kZoneAndNet +
                             ",1,A B,Place,Sysop,12,57600,#24,U\r\r\n;S " + std::string(2000, 'y') +
                             "\r" + ",3,N\xE9,Place,Sysop,-Unpublished-,300\r\n\x1A\x1A";
  const std::vector<Finding> whole = lint(faulty);
  // Guards the sample itself: with few findings, the comparison below would prove little.
  ASSERT_GE(whole.size(), 10u) << describe(whole);
  for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 1000u}) {
    SCOPED_TRACE(piece);
    const std::vector<Finding> pieces = lint_in_pieces(faulty, piece);
    ASSERT_EQ(pieces.size(), whole.size()) << describe(pieces);
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(pieces[i].line, whole[i].line);
      EXPECT_EQ(pieces[i].column, whole[i].column);
      EXPECT_EQ(pieces[i].rule, whole[i].rule);
      EXPECT_EQ(pieces[i].message, whole[i].message);
    }
  }
}

// Lines drawn from fields that are right, nearly right and wrong, some
// with a byte changed: fed whole, most lines are settled on the fast walk
// over the masks (as this CPU takes it, and as any CPU does); in pieces too
// small for it, all go through the general checks. All must find the same.
TEST(Lint, TheFastWalkFindsWhatTheGeneralChecksFind) {
  // Entries repeated in these tables are drawn more often. A quarter of the keywords are empty,
  // which makes plain nodes; the last three are close misses: wrong case, and known words with
  // letters added.
  static const char* const kKeywords[] = {"", "", "", "", "Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down",
                                          "Point", "Boss", "host", "Zones", "Downer"};
  static const char* const kNumbers[] = {"1", "2", "17", "300", "32767", "32768", "0", "00007", "000000009",
                                         "1000000000", "", "1a", "-3"};
  static const char* const kNames[] = {"Name", "A_b", "", "x y", "N\xE9", "a;b"};
  static const char* const kPhones[] = {"-Unpublished-", "-Unpublished-", "-unpublished-", "UNPUBLISHED", "1-2-3",
                                        "7-234-5678", "000-1-2-3", "12", "1--2", "-1-2", "1-2-", "123", "1a-2", "",
                                        "1-2345678901234567890123456789", "1-234567890123456789012345678",
                                        "1-2/3", "1-2.3", "7-095-123-4567", "1-23456789012345-6",
                                        "1-234567890123456--7", "1-23456789012345678901234/5"};
  static const char* const kSpeeds[] = {"300", "1200", "9600", "14400", "33600", "0300", "57600", "", "3O0", "123456"};
  static const char* const kFlags[] = {
      "CM", "XA", "MO", "V34", "V32B", "ITN", "U", "INA:host.example.net", "INA:1.2.3.4", "INA:1.2.3.400",
      "IBN:24554", "IBN:24555", "IBN:h.example:2", "ITN:a..b", "IFC:[::1]", "IFT:", "INA:-x_y.z", "INA:12345",
      "IVM:x-y.example:0", "INA:abcdefghijklmnopqrstuvwxyz0123456789.example.net", "#02", "!23", "#24", "#2",
      "Tab", "TaY", "T1b", "", "U", "ABC", "g", "Userflag", "ZZZZZZZZZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg", "V 42",
      "INA:host.example.net:24554", "INA:thirty-five-bytes-long.example"};
  // Bytes that matter to the line format. CR and LF are among them, so one changed byte can split
  // a line or spoil its end. The index below runs to sizeof - 2, which leaves out the literal's
  // terminating NUL.
  static const char kBytes[] = ",;: \t\r\nA1-#U\x7F\xE9";
  // The seed makes a failing list come back. The distributions' mapping is left to the standard
  // library, so another library may draw other lines from the same seed.
  std::mt19937 rng(7);
  const auto pick = [&](const auto& table) {
    return std::string(table[std::uniform_int_distribution<std::size_t>(0, std::size(table) - 1)(rng)]);
  };
  const auto chance = [&](unsigned percent) { return std::uniform_int_distribution<unsigned>(0, 99)(rng) < percent; };
  for (int list = 0; list < 40; ++list) {
    std::string body;
    for (int n = 0; n < 300; ++n) {
      std::string line;
      if (chance(4)) {
        line = pick(std::array<const char*, 5>{";S a comment", ";A", ";x", ";", ";U,x"});
      } else if (chance(3)) {
        line = pick(std::array<const char*, 3>{"Boss,1:100/1", "Boss,1:100", "Boss,2:3/4,x"});
      } else {
        // 36 characters is the longest sysop name allowed and 37 the shortest refused, so both
        // sides of the limit turn up.
        const std::string sysop = chance(5) ? std::string(37, 's') : chance(5) ? std::string(36, 's') : "Sysop";
        // A braced list is evaluated from left to right, so the picks use up the generator in
        // field order and the lines do not depend on the compiler.
        for (const std::string& field : {pick(kKeywords), pick(kNumbers), pick(kNames), pick(kNames), sysop,
                                         pick(kPhones), pick(kSpeeds)})
          line.append(field).push_back(',');
        for (int f = std::uniform_int_distribution<int>(0, 7)(rng); f > 0; --f) line.append(pick(kFlags)).push_back(',');
        // Each field and flag was given a comma after it. Dropping the last leaves seven fields
        // when no flags were drawn; an empty last flag still leaves a comma at the end.
        line.pop_back();
        if (chance(3)) line += std::string(std::uniform_int_distribution<std::size_t>(60, 120)(rng), 'p');
        // Cuts the line anywhere, down to nothing, which gives lines with too few fields, half a
        // field, or empty ones.
        if (chance(5)) line.resize(std::uniform_int_distribution<std::size_t>(0, line.size())(rng));
        if (chance(10))
          line[std::uniform_int_distribution<std::size_t>(0, line.size())(rng) % std::max<std::size_t>(line.size(), 1)] =
              kBytes[std::uniform_int_distribution<std::size_t>(0, sizeof kBytes - 2)(rng)];
      }
      if (chance(2)) line.push_back(' ');
      body.append(line).append(chance(2) ? "\n" : "\r\n");
    }
    // The CRC is right for the body as drawn, faults included, so differences between the runs
    // come from the lines.
    const std::string bytes = listed(body);
    SCOPED_TRACE(list);
    const std::vector<Finding> pieces = lint_in_pieces(bytes, 61);
    // The walk this CPU takes, and the one for any CPU, with clean lines
    // settled from copies and with every line through the rules.
    std::vector<Finding> plainly[2];
    for (const bool settle : {false, true}) {
      // The index is settle turned into 0 or 1, so each of the two plain runs has its own vector.
      nodelist_linter* linter = nodelist_lint_new(collect, &plainly[settle]);
      ASSERT_NE(linter, nullptr);
      // Set before the first byte is fed, so the whole list goes through the walk that was asked
      // for.
      tamrel::nodelist::lint_walk_plainly(linter, settle);
      nodelist_lint_feed(linter, bytes.data(), bytes.size());
      EXPECT_EQ(nodelist_lint_finish(linter), 0);
      nodelist_lint_free(linter);
    }
    // Three runs fed whole are held against the one in pieces: the default walk, then the plain
    // one with settle off and on. Agreement with the same reference means they agree with each
    // other too.
    for (const std::vector<Finding>& whole : {lint(bytes), plainly[0], plainly[1]}) {
      ASSERT_EQ(pieces.size(), whole.size()) << describe(whole) << "\nin pieces:" << describe(pieces);
      for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].line, whole[i].line);
        EXPECT_EQ(pieces[i].column, whole[i].column);
        EXPECT_EQ(pieces[i].rule, whole[i].rule);
        EXPECT_EQ(pieces[i].message, whole[i].message);
      }
    }
  }
}

TEST(Lint, EveryRuleHasANameASummaryAndALineInTheManPage) {
  ASSERT_GT(nodelist_lint_rule_count(), 30u);
  // The index one past the last rule must give null, so a caller can also walk the rules until
  // null.
  EXPECT_EQ(nodelist_lint_rule_at(nodelist_lint_rule_count()), nullptr);
  std::ifstream page(TAMREL_TEST_MAN_PAGE);
  const std::string man((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
#ifndef _WIN32
  ASSERT_FALSE(man.empty()) << TAMREL_TEST_MAN_PAGE;  // under wine the source tree may be out of reach
#endif
  for (std::size_t i = 0; i < nodelist_lint_rule_count(); ++i) {
    const nodelist_lint_rule* rule = nodelist_lint_rule_at(i);
    ASSERT_NE(rule, nullptr);
    SCOPED_TRACE(rule->name);
    EXPECT_GT(std::string(rule->summary).size(), 10u);
    std::string escaped;
    // In the man page's source a hyphen is written with a backslash before it, so line-end is
    // searched for as ".B line\-end" on a line of its own.
    for (const char* c = rule->name; *c != '\0'; ++c) escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
    if (!man.empty()) {
      EXPECT_NE(man.find(".B " + escaped + "\n"), std::string::npos);
    }
  }
}

// ---- Mending ----------------------------------------------------------

int append(void* text, const unsigned char* data, std::size_t size) {
  // The sink for mended bytes. It adds to the text, so output that comes in several calls is
  // joined, and a string used again must be cleared first. It returns 0 to report success.
  static_cast<std::string*>(text)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

// Turns each CR LF into LF. Since the search starts over after each removal, CR CR LF loses both
// its CRs.
std::string lf_only(std::string s) {
  for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

TEST(LintFix, MendsWhatIsMechanicalAndStampsTheHeader) {
  const std::string clean = listed(kZoneAndNet);
  // LF line ends, trailing blanks on two lines, a byte-order mark, no 0x1A
  // and a stale CRC.
  std::string broken = "\xEF\xBB\xBF" + lf_only(header("00000") + kZoneAndNet);
  // The blanks go in before the LF that ends the Zone line, the next ones before the LF that ends
  // the Host line. So two lines have trailing blanks, one of them with a tab.
  broken.insert(broken.find("\nHost"), "  ");
  broken.insert(broken.find("\n,1"), "\t ");
  std::string mended;
  // Used for all the calls below without being cleared in between. The zeros expected later hold
  // only because each call sets the counts afresh.
  nodelist_fix_counts counts{};
  ASSERT_EQ(nodelist_fix_memory(broken.data(), broken.size(), append, &mended, &counts), 0);
  EXPECT_EQ(mended, clean);
  // The header and the three body lines. The stamped CRC is that of the mended body, with CR LF
  // and without the blanks, not that of the bytes read.
  EXPECT_EQ(counts.line_ends, 4u);
  EXPECT_EQ(counts.trailing_blanks, 2u);
  EXPECT_EQ(counts.byte_order_mark, 1u);
  EXPECT_EQ(counts.end_of_file, 1u);
  EXPECT_EQ(counts.header_crc, 1u);
  EXPECT_EQ(counts.crc, crc_by_definition(kZoneAndNet));

  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"a clean list is left as it is", clean, clean},
      {"a doubled mark", clean + "\x1A\x1A", clean},
      {"bytes after the mark are kept", clean + "junk\r\n", clean + "junk\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_EQ(nodelist_fix_memory(c.in.data(), c.in.size(), append, &out, &counts), 0);
    EXPECT_EQ(out, c.out);
  }
  // Two other broken line ends: the Zone line gets a CR alone and the Host line CR CR LF. Each
  // counts as one mended line.
  std::string cr = clean;
  cr.replace(cr.find("\r\nHost"), 2, "\r");
  cr.replace(cr.find("\r\n,1"), 2, "\r\r\n");
  std::string out;
  ASSERT_EQ(nodelist_fix_memory(cr.data(), cr.size(), append, &out, &counts), 0);
  EXPECT_EQ(out, clean);
  EXPECT_EQ(counts.line_ends, 2u);
  EXPECT_EQ(counts.header_crc, 0u);  // right for the mended body already

  // A 0x1A inside the list cuts it short for readers: the CRC of the part
  // before it is not stamped, lest the list pass for whole.
  const std::string cut = header("00000") + kZoneAndNet.substr(0, 40) + "\x1A" + kZoneAndNet.substr(40) + "\x1A";
  out.clear();
  ASSERT_EQ(nodelist_fix_memory(cut.data(), cut.size(), append, &out, &counts), 0);
  EXPECT_EQ(counts.crc_kept, 1u);
  EXPECT_EQ(counts.header_crc, 0u);
  // The header's 00000 must still be there; crc_kept reports that it was left on purpose.
  EXPECT_EQ(out.substr(0, header("00000").size()), header("00000"));

  // A diff's lines are the lists' own: its old header (stale CRC, a
  // trailing blank), an added line's blank and LF end all stay, or the
  // diff would no longer fit the old list or rebuild the new one.
  const std::string diff = header("12345 ") + "D1\r\nA1\n,7,N,C,S,-Unpublished-,300 \n";
  out.clear();
  ASSERT_EQ(nodelist_fix_memory(diff.data(), diff.size(), append, &out, &counts), 0);
  EXPECT_EQ(out, diff);
  EXPECT_EQ(counts.nodediff, 1u);
  // Counts cannot be negative, so a sum of 0 means that each is 0. The diff has no 0x1A either,
  // and none may be added.
  EXPECT_EQ(counts.trailing_blanks + counts.line_ends + counts.end_of_file + counts.header_crc, 0u);

  // Text that is no list at all, nor a segment of one, is left as it is;
  // a segment without a header is mended.
  for (const std::string& other : {std::string("hello world\nthis is not a list\n"), std::string("\x01\x02 \xff\n")}) {
    out.clear();
    ASSERT_EQ(nodelist_fix_memory(other.data(), other.size(), append, &out, &counts), 0);
    EXPECT_EQ(out, other);
    EXPECT_EQ(counts.not_a_list, 1u);
  }
  // A segment without a header is mended, and so is a list's line however
  // broken: a Boss line, too few fields, one too long.
  for (const std::string& segment : {std::string("Zone,2,Z,P,S,-Unpublished-,300"), std::string("Boss,2:5020/1"),
                                     std::string("Host,100,Name"), ",1,N,P,S,-Unpublished-,300," + std::string(1100, 'U')}) {
    // The last segment is over 1100 characters long; 40 are enough to recognise it in a failure.
    SCOPED_TRACE(segment.substr(0, 40));
    out.clear();
    const std::string lf = segment + "\n";
    ASSERT_EQ(nodelist_fix_memory(lf.data(), lf.size(), append, &out, &counts), 0);
    // The line itself comes back untouched, even where it is faulty as an entry: its end becomes
    // CR LF and the mark is added.
    EXPECT_EQ(out, segment + "\r\n\x1A");
    EXPECT_EQ(counts.not_a_list, 0u);
  }
}

// Runs the command in this process. The program's name is put in front as args[0], since run_lint
// takes its arguments as main does. The pointers must stay valid during the call, so callers pass
// literals or strings they still hold.
Captured run(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-lint");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_lint(static_cast<int>(args.size()), args.data(), out, err);
  });
}

TEST(LintCommand, FixRewritesTheFileByteForByteAndItThenLintsClean) {
  const TempDir dir;
  const std::string clean = listed(kZoneAndNet);
  std::string broken = "\xEF\xBB\xBF" + lf_only(header("00000") + kZoneAndNet);
  broken.insert(broken.find("\nHost"), "  ");
  const std::string file = dir.write("NODELIST.345", broken);
  const Captured fixed = run({"--fix", file.c_str()});
  EXPECT_EQ(fixed.status, 0) << fixed.out << fixed.err;
  EXPECT_EQ(read_bytes(file), clean);
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(crc_by_definition(kZoneAndNet)));
  // One line for each kind of mending, in a fixed order, on standard output; the summary of the
  // lint that follows goes to standard error. The header and three entries make the 4 lines, and
  // the blanks are on the Zone line alone.
  EXPECT_EQ(fixed.out, file + ": fixed: line ends made CR LF on 4 lines\n" + file +
                           ": fixed: trailing blanks removed from 1 line\n" + file +
                           ": fixed: byte-order mark removed from 1 line\n" + file +
                           ": fixed: ended with one 0x1A\n" + file + ": fixed: header CRC stamped " + crc +
                           " on 1 line\n");
  EXPECT_EQ(fixed.err, file + ": 0 errors, 0 warnings\n");
  // A second run reads the file back from the disk, so it shows that the mended bytes were stored
  // and not merely reported.
  const Captured again = run({file.c_str()});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, file + ": 0 errors, 0 warnings\n");

  // Nothing to mend: nothing written, and what cannot be mended still counts.
  const std::string faulty = dir.write("faulty", listed(kZoneAndNet + ",1,Again,P,S,-Unpublished-,300\r\n"));
  // The duplicate cannot be mended by rule, and nothing else is wrong with the file. An unchanged
  // write time shows that it was not rewritten with the same bytes.
  const auto before = fs::last_write_time(faulty);
  const Captured kept = run({"--fix", faulty.c_str()});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.out, faulty + ":5:2: error: node 1:100/1 is listed twice (first on line 4) [duplicate-address]\n");
  EXPECT_EQ(fs::last_write_time(faulty), before);

  // Standard input has no file to write back to, so asking for it to be mended is refused with
  // status 2.
  const Captured piped = run({"--fix", "-"});
  EXPECT_EQ(piped.status, 2);

  // Past 1 GiB no list is mended: refused before it is held, and left as it was.
  const std::string huge = dir.write("huge", listed(kZoneAndNet));
  // One byte over the limit: 1073741824 + 1. The small list is lengthened to that size without its
  // contents being written out here.
  const std::uintmax_t huge_size = (std::uintmax_t{1} << 30) + 1;
  fs::resize_file(huge, huge_size);
  const auto huge_before = fs::last_write_time(huge);
  const Captured refused = run({"--fix", huge.c_str()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "tamrel-lint: " + huge + ": more than 1 GiB, larger than any nodelist; not mended\n");
  EXPECT_EQ(fs::file_size(huge), huge_size);
  EXPECT_EQ(fs::last_write_time(huge), huge_before);
  // The three files made above and nothing more: no temporary file may be left behind, whether the
  // mending was done, not needed or refused.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

#ifndef _WIN32
TEST(LintCommand, FixFollowsASymbolicLinkAndKeepsThePermissions) {
  const TempDir dir;
  const std::string target = dir.write("target", lf_only(listed(kZoneAndNet)));
  // Differs from the 0644 a new file commonly gets under a umask of 022, so a file replaced
  // without its mode being restored would show.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string link = (dir.path() / "link").string();
  // A relative target, which is resolved from the link's own directory and not from the current
  // one.
  ASSERT_EQ(::symlink("target", link.c_str()), 0);
  const Captured r = run({"--fix", "--quiet", link.c_str()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Writing a new file over the link's name would leave a regular file here and the target
  // unmended.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(target), listed(kZoneAndNet));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

// A strict reader for the flat objects --json prints: string and integer
// values only, every escape JSON has.
bool parse_object(const std::string& text, std::map<std::string, std::string>* object) {
  // The place in the text, shared with the lambda below, which moves it along. Each step checks it
  // against the size before reading, so a text cut short gives false.
  std::size_t i = 0;
  // Reads one quoted string at i and leaves i just past the closing quote.
  const auto string = [&](std::string* out) {
    if (i >= text.size() || text[i++] != '"') return false;
    while (i < text.size() && text[i] != '"') {
      char c = text[i++];
      // JSON allows no raw control characters inside a string; they must be escaped.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (i >= text.size()) return false;
        c = text[i++];
        if (c == 'u') {
          if (i + 4 > text.size()) return false;
          const unsigned long code = std::stoul(text.substr(i, 4), nullptr, 16);
          i += 4;
          if (code >= 0x80) return false;  // the linter's messages are ASCII
          c = static_cast<char>(code);
        } else if (c == 'n') {
          c = '\n';
        } else if (c != '"' && c != '\\' && c != '/') {
          return false;
        }
      }
      *out += c;
    }
    // True when the loop stopped at a closing quote, which is stepped over, and false when the
    // text ran out first.
    return i++ < text.size();
  };
  if (text.empty() || text[i++] != '{') return false;
  for (;;) {
    std::string key, value;
    // The colon must follow the key at once, as blanks between tokens are not accepted. An empty
    // object fails here as well, for want of a key.
    if (!string(&key) || i >= text.size() || text[i++] != ':') return false;
    if (i < text.size() && text[i] == '"') {
      if (!string(&value)) return false;
    } else {
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') value += text[i++];
      // Neither a quote nor a digit was found, so a sign, true, null or a nested object is
      // refused.
      if (value.empty()) return false;
    }
    (*object)[key] = value;
    if (i >= text.size()) return false;
    // The brace must be the last character of the line: two objects on one line, or text after
    // one, are refused.
    if (text[i] == '}') return i + 1 == text.size();
    if (text[i++] != ',') return false;
  }
}

TEST(LintCommand, JsonGivesOneParsableObjectPerFinding) {
  const TempDir dir;
#ifdef _WIN32
  const char* const name = "quote'd";  // Windows names hold no double quote
#else
  const char* const name = "quote\"d";
#endif
  const std::string file = dir.write(name, listed(kZoneAndNet + kNode + ",A\"B\r\n" + kNode + "\r\n"));
  const Captured r = run({"--json", file.c_str()});
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::vector<std::map<std::string, std::string>> objects;
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> object;
    ASSERT_TRUE(parse_object(line, &object)) << line;
    objects.push_back(object);
  }
  ASSERT_EQ(objects.size(), 2u) << r.out;
  // Compared as a whole map below, so a field too many fails as well as one missing. The numbers
  // are kept as text.
  const std::map<std::string, std::string> first = {{"file", file},       {"line", "5"},
                                                    {"column", "39"},     {"severity", "warning"},
                                                    {"rule", "unknown-flag"}, {"message", "unknown flag 'A\"B'"}};
  // A flag's spelling is judged once a file, so it comes at the end.
  EXPECT_EQ(objects[1], first);
  EXPECT_EQ(objects[0]["rule"], "duplicate-address");
  EXPECT_EQ(objects[0]["severity"], "error");
  EXPECT_EQ(objects[0]["line"], "6");
}

#if TAMREL_TEST_ZIP
// A nodediff travels packed as its list does: linted there too, beside the
// list, each named by its member.
TEST(LintCommand, EachListAndDiffInAnArchiveIsLinted) {
  const tamrel::testing::Week w = tamrel::testing::make_week(4, 20000);
  const TempDir dir;
  const std::string both = (dir.path() / "WEEK.ZIP").string();
  const std::string diff_only = (dir.path() / "NODEDIFF.Z45").string();
  // The line added after the diff gives it exactly one error, while the list beside it stays
  // clean.
  tamrel::testing::write_zip(both, {{"NODELIST.345", w.new_list}, {"NODEDIFF.345", w.diff + "X9\r\n"}});
  tamrel::testing::write_zip(diff_only, {{"NODEDIFF.345", w.diff}});
  const Captured r = run({both.c_str()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("WEEK.ZIP:NODEDIFF.345:"), std::string::npos) << r.out;
  // Findings go to standard output, so a clean member is not named there; its summary line on
  // standard error shows that it was linted.
  EXPECT_EQ(r.out.find("WEEK.ZIP:NODELIST.345:"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("WEEK.ZIP:NODELIST.345: 0 errors, 0 warnings"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("WEEK.ZIP:NODEDIFF.345: 1 error, 0 warnings"), std::string::npos) << r.err;
  const Captured alone = run({diff_only.c_str()});
  EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
  EXPECT_NE(alone.err.find("NODEDIFF.Z45:NODEDIFF.345: 0 errors, 0 warnings"), std::string::npos) << alone.err;
}
#endif

TEST(LintCommand, StatusFollowsErrorsWarningsAndOptions) {
  const TempDir dir;
  const std::string clean = dir.write("clean", listed(kZoneAndNet));
  // Both faulty files have their flag at 5:39, where kNode's flags begin: an unknown flag is a
  // warning and hour 24 an error.
  const std::string warned = dir.write("warned", listed(kZoneAndNet + kNode + ",ZZZ\r\n"));
  const std::string failed = dir.write("failed", listed(kZoneAndNet + kNode + ",#24\r\n"));
  const std::string missing = (dir.path() / "missing").string();
  const struct {
    std::vector<const char*> args;
    int status;
    // Null where the status alone is checked.
    const char* err;  // what standard error starts with, when it matters
  } cases[] = {
      {{clean.c_str()}, 0, nullptr},
      {{warned.c_str()}, 0, nullptr},
      {{"--strict", warned.c_str()}, 1, nullptr},
      {{failed.c_str()}, 1, nullptr},
      {{"--ignore", "mail-hours", failed.c_str()}, 0, nullptr},
      {{"--ignore=unknown-flag,mail-hours", "--strict", warned.c_str(), failed.c_str()}, 0, nullptr},
      {{failed.c_str(), missing.c_str(), clean.c_str()}, 2, nullptr},
      {{"--ignore=no-such-rule", clean.c_str()}, 2, "tamrel-lint: no rule named 'no-such-rule'"},
      {{"--ignore"}, 2, "tamrel-lint: option '--ignore' needs a value"},
      {{"--bogus", clean.c_str()}, 2, "tamrel-lint: unknown option '--bogus'"},
      {{}, 2, "tamrel-lint: no FILE named"},
  };
  // The statuses rank: 0 for clean files or mere warnings, 1 for errors, or for warnings under
  // --strict, and 2 for a bad option, no file or one that is missing. In the row with three files
  // the missing one outweighs the errors of the first. A rule that is ignored counts neither as
  // error nor as warning.
  for (const auto& c : cases) {
    const Captured r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.err != nullptr) {
      // rfind from position 0 can match at the start alone, so this asks whether the text begins
      // with c.err; what comes after is left open.
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
  }
  const Captured summary = run({warned.c_str(), failed.c_str()});
  EXPECT_EQ(summary.out, warned + ":5:39: warning: unknown flag 'ZZZ' [unknown-flag]\n" + failed +
                             ":5:39: error: mail-hour flag '#24' is not #nn or !nn with nn from 00 to 23 [mail-hours]\n");
  // One summary per file, in the order given, with a count of one in the singular.
  EXPECT_EQ(summary.err, warned + ": 0 errors, 1 warning\n" + failed + ": 1 error, 0 warnings\n");
  const Captured quiet = run({"-q", warned.c_str()});
  EXPECT_EQ(quiet.err, "");
}

}  // namespace


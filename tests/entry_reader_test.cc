// The entry reader: what each kind of line is read as and the address it
// stands for, in lists, segments, pointlists and diffs; and the same lines,
// offsets and text whatever the pieces the bytes come in.
#include "nodelist/entry_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "nodelist/entry_reader_walk.h"
#include "nodelist_gen.h"

namespace {

using tamrel::nodelist::view;

// Turns a part of an address into text. A negative number is one the line does not have and prints
// as "?", while 0 is a real value and prints as "0": a Host line is node 0, point 0.
std::string number(long n) { return n < 0 ? "?" : std::to_string(n); }

// A line as the tests compare it: its kind, and what the kind carries.
std::string describe(const nodelist_line& l) {
  // This table and the two below are indexed straight by the line's keyword, why and place, so
  // their order must follow the values of those constants, and a new value needs its word here.
  // The empty string at index 0 is why a line without a keyword reads "entry  2:2/1.0", with two
  // blanks.
  static const char* const kKeywords[] = {"",     "Zone", "Region", "Host",  "Hub", "Pvt",
                                          "Hold", "Down", "Point",  "Boss", "other"};
  static const char* const kWhy[] = {"", "empty", "too-long", "fields", "boss", "no-command"};
  static const char* const kPlaces[] = {"", " no-net", " point-alone", " hub-in-points", " in-diff", " under-no-number"};
  const std::string letter = l.letter != 0 ? std::string(1, l.letter) : "-";
  std::string fields;
  // Joins at most seven fields, since an entry's flags are told apart from them. Empty fields stay
  // visible: ",1,Name,Place" becomes "|1|Name|Place", its first field being empty.
  for (std::size_t k = 0; k < 7 && k < l.field_count; ++k) fields += (k > 0 ? "|" : "") + std::string(view(l.field[k]));
  switch (l.kind) {
    case NODELIST_LINE_HEADER: return "header " + letter;
    case NODELIST_LINE_COMMENT: return "comment " + letter;
    case NODELIST_LINE_COMMAND: return "command " + std::string(1, l.command) + std::to_string(l.count);
    case NODELIST_LINE_BOSS:
      return "boss " + number(l.zone) + ":" + number(l.net) + "/" + number(l.node) + " " + fields;
    case NODELIST_LINE_OTHER:
      return "other " + std::string(kWhy[l.why]) + (l.field_count > 0 ? " " + fields : "");
    case NODELIST_LINE_ENTRY:
      // The flags are added only when there is an eighth field, so a comma with nothing after it
      // still shows: such a line ends in "] " with a blank, and one of seven fields ends in "]".
      return "entry " + std::string(kKeywords[l.keyword]) + " " + number(l.zone) + ":" + number(l.net) + "/" +
             number(l.node) + "." + number(l.point) + " r" + number(l.region) + kPlaces[l.place] + " [" + fields +
             "]" + (l.field_count > 7 ? " " + std::string(view(l.flags)) : "");
    default: return "?";
  }
}

// All the reader says of one line, copied into the test's own strings and numbers so that it can
// be compared after the reader is freed. The defaulted equality takes in every member, so two
// readings that agree on text but differ in an offset or a line end are unequal.
struct Seen {
  std::string what;
  std::uint64_t line_number;
  std::uint64_t offset;
  std::uint64_t length;
  int end;
  int byte_order_mark;
  std::string text;
  bool operator==(const Seen&) const = default;
};

// Lets a failed expectation print the lines in words instead of raw bytes. It has to stay in the
// namespace of Seen to be found there.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.line_number << "@" << s.offset << " len " << s.length << " end " << s.end << " bom "
            << s.byte_order_mark << ": " << s.what << " '" << s.text << "'";
}

// The callback most tests hand to the reader; context must point to a vector of Seen. Returning 0
// asks for the next line, as any other value ends the reading.
int keep(void* context, const nodelist_line* l) {
  static_cast<std::vector<Seen>*>(context)->push_back(
      {describe(*l), l->line_number, l->offset, l->length, l->end, l->byte_order_mark, std::string(view(l->text))});
  return 0;
}

// Reads all the bytes in one call. The other ways of reading are measured against this result.
std::vector<Seen> read(const std::string& bytes) {
  std::vector<Seen> seen;
  EXPECT_EQ(nodelist_read_memory(bytes.data(), bytes.size(), keep, &seen), 0);
  return seen;
}

// Feeds bytes to reader in pieces ending at the offsets in cuts, then
// finishes and frees it.
void feed_cut(nodelist_reader* reader, const std::string& bytes, const std::vector<std::size_t>& cuts) {
  // The cuts must ascend and stay within the bytes, as cut - at is unsigned. With 8 bytes and cuts
  // 3 and 5 the pieces are 0 to 3, 3 to 5 and 5 to 8; a cut at 0 or at the end feeds an empty
  // piece, which must do no harm.
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    EXPECT_EQ(nodelist_reader_feed(reader, bytes.data() + at, cut - at), 0);
    at = cut;
  }
  EXPECT_EQ(nodelist_reader_feed(reader, bytes.data() + at, bytes.size() - at), 0);
  EXPECT_EQ(nodelist_reader_finish(reader), 0);
  nodelist_reader_free(reader);
}

// The same fed in pieces ending at the offsets in cuts, walked with what
// the CPU has or portably.
std::vector<Seen> read_cut(const std::string& bytes, const std::vector<std::size_t>& cuts, bool plainly = false) {
  std::vector<Seen> seen;
  nodelist_reader* reader = nodelist_reader_new(keep, &seen);
  EXPECT_NE(reader, nullptr);
  // The way of walking is chosen before the first byte is fed, so the whole reading goes one way.
  if (plainly) tamrel::nodelist::reader_walk_plainly(reader);
  feed_cut(reader, bytes, cuts);
  return seen;
}

// Keeps the descriptions alone, for tests that are about what a line means and not where it lies.
std::vector<std::string> whats(const std::vector<Seen>& seen) {
  std::vector<std::string> out;
  for (const Seen& s : seen) out.push_back(s.what);
  return out;
}

TEST(EntryReader, EachLineIsReadAsWhatItIsWithTheAddressItStandsFor) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Five fields that follow a keyword and a number, making the seven an entry has here; anything
  // added after them is flags.
  const std::string node = ",Name,Place,Sysop,-Unpublished-,300";
  // The expected lines spell out how a place carries down. A Zone line sets the net to its own
  // number and the region to 0, a Region line sets both net and region, and a Host line changes
  // the net but keeps the region: Host 5020 below Region 24 gives 2:5020 in r24. A Boss line turns
  // the numbers below it into points, until a Zone line ends that. A bare "Boss" leaves the boss
  // above in force, but "Boss,2:5020" takes it away.
  const Case cases[] = {
      {"a list, CR LF",
       ";A Some Nodelist for Friday -- Day number 345 : 12345\r\n;S note\r\n;\r\n;5\r\n"
       "Zone,2" + node + ",CM\r\n,1" + node + "\r\nRegion,24" + node + "\r\n,7" + node + "\r\nHost,5020" + node +
           ",CM,XA,IBN:h.example:2\r\nHub,10" + node + "\r\nPvt,11" + node + "\r\nHold,12" + node + "\r\nDown,13" +
           node + "\r\nNode,14" + node + "\r\n,bad" + node + "\r\n,1,Name,Place\r\nZone,3" + node + "\r\nHost,9" +
           node + "\r\n,4" + node + ",\r\n\x1A",
       {"header A", "comment S", "comment -", "comment -", "entry Zone 2:2/0.0 r0 [Zone|2|Name|Place|Sysop|-Unpublished-|300] CM",
        "entry  2:2/1.0 r0 [|1|Name|Place|Sysop|-Unpublished-|300]",
        "entry Region 2:24/0.0 r24 [Region|24|Name|Place|Sysop|-Unpublished-|300]",
        "entry  2:24/7.0 r24 [|7|Name|Place|Sysop|-Unpublished-|300]",
        "entry Host 2:5020/0.0 r24 [Host|5020|Name|Place|Sysop|-Unpublished-|300] CM,XA,IBN:h.example:2",
        "entry Hub 2:5020/10.0 r24 [Hub|10|Name|Place|Sysop|-Unpublished-|300]",
        "entry Pvt 2:5020/11.0 r24 [Pvt|11|Name|Place|Sysop|-Unpublished-|300]",
        "entry Hold 2:5020/12.0 r24 [Hold|12|Name|Place|Sysop|-Unpublished-|300]",
        "entry Down 2:5020/13.0 r24 [Down|13|Name|Place|Sysop|-Unpublished-|300]",
        "entry other 2:5020/14.0 r24 [Node|14|Name|Place|Sysop|-Unpublished-|300]",
        "entry  2:5020/?.0 r24 [|bad|Name|Place|Sysop|-Unpublished-|300]", "other fields |1|Name|Place",
        "entry Zone 3:3/0.0 r0 [Zone|3|Name|Place|Sysop|-Unpublished-|300]",
        "entry Host 3:9/0.0 r0 [Host|9|Name|Place|Sysop|-Unpublished-|300]",
        "entry  3:9/4.0 r0 [|4|Name|Place|Sysop|-Unpublished-|300] "}},
      {"a segment without a Zone line, LF, no end-of-file mark",
       ";A Net segment -- Day number 001 : 00000\nHost,100" + node + "\n,1" + node + "\nRegion,3" + node + "\n,2" +
           node + "\n,3" + node,
       {"header A", "entry Host ?:100/0.0 r? [Host|100|Name|Place|Sysop|-Unpublished-|300]",
        "entry  ?:100/1.0 r? [|1|Name|Place|Sysop|-Unpublished-|300]",
        "entry Region ?:3/0.0 r3 [Region|3|Name|Place|Sysop|-Unpublished-|300]",
        "entry  ?:3/2.0 r3 [|2|Name|Place|Sysop|-Unpublished-|300]",
        "entry  ?:3/3.0 r3 [|3|Name|Place|Sysop|-Unpublished-|300]"}},
      {"a pointlist",
       ";A Pointlist -- Day number 001 : 00000\r\nBoss,2:5020/100\r\n,1" + node + "\r\nPoint,2" + node +
           "\r\nHub,3" + node + "\r\nBoss,2:5020/100,extra\r\nPoint,4" + node + "\r\nBoss\r\nPoint,5" + node +
           "\r\nBoss,2:5020\r\nPoint,6" + node + "\r\n,7" + node + "\r\nBoss,1:2/3\r\nZone,1" + node + "\r\n,8" + node +
           "\r\n",
       {"header A", "boss 2:5020/100 Boss|2:5020/100", "entry  2:5020/100.1 r? [|1|Name|Place|Sysop|-Unpublished-|300]",
        "entry Point 2:5020/100.2 r? [Point|2|Name|Place|Sysop|-Unpublished-|300]",
        "entry Hub ?:?/?.? r? hub-in-points [Hub|3|Name|Place|Sysop|-Unpublished-|300]",
        "boss 2:5020/100 Boss|2:5020/100|extra",
        "entry Point 2:5020/100.4 r? [Point|4|Name|Place|Sysop|-Unpublished-|300]", "other boss Boss",
        "entry Point 2:5020/100.5 r? [Point|5|Name|Place|Sysop|-Unpublished-|300]", "other boss Boss|2:5020",
        "entry Point ?:?/?.? r? point-alone [Point|6|Name|Place|Sysop|-Unpublished-|300]",
        "entry  ?:?/?.? r? no-net [|7|Name|Place|Sysop|-Unpublished-|300]", "boss 1:2/3 Boss|1:2/3",
        "entry Zone 1:1/0.0 r0 [Zone|1|Name|Place|Sysop|-Unpublished-|300]",
        "entry  1:1/8.0 r0 [|8|Name|Place|Sysop|-Unpublished-|300]"}},
      {"numbers that are none: a line tells its own; below a Zone, Region or Host line of none, the lines of "
       "its zone or net stand nowhere, until a line places them again",
       ";A h\r\nZone,2" + node + "\r\nHost,x" + node + "\r\n,1" + node + "\r\nHub,2" + node + "\r\nHost,3" + node +
           "\r\n,0" + node + "\r\n,4" + node + "\r\nZone,32768" + node + "\r\nRegion,5" + node + "\r\nHost,6" + node +
           "\r\n,7" + node + "\r\nBoss,2:6/7\r\n,8" + node + "\r\n,+9" + node + "\r\nZone,3" + node + "\r\nRegion,0" +
           node + "\r\n,10" + node + "\r\nHost,11" + node + "\r\n,12" + node + "\r\n",
       {"header A", "entry Zone 2:2/0.0 r0 [Zone|2|Name|Place|Sysop|-Unpublished-|300]",
        "entry Host 2:?/0.0 r0 [Host|x|Name|Place|Sysop|-Unpublished-|300]",
        "entry  ?:?/?.? r? under-no-number [|1|Name|Place|Sysop|-Unpublished-|300]",
        "entry Hub ?:?/?.? r? under-no-number [Hub|2|Name|Place|Sysop|-Unpublished-|300]",
        "entry Host 2:3/0.0 r0 [Host|3|Name|Place|Sysop|-Unpublished-|300]",
        "entry  2:3/?.0 r0 [|0|Name|Place|Sysop|-Unpublished-|300]",
        "entry  2:3/4.0 r0 [|4|Name|Place|Sysop|-Unpublished-|300]",
        "entry Zone ?:?/0.0 r0 [Zone|32768|Name|Place|Sysop|-Unpublished-|300]",
        "entry Region ?:?/?.? r? under-no-number [Region|5|Name|Place|Sysop|-Unpublished-|300]",
        "entry Host ?:?/?.? r? under-no-number [Host|6|Name|Place|Sysop|-Unpublished-|300]",
        "entry  ?:?/?.? r? under-no-number [|7|Name|Place|Sysop|-Unpublished-|300]", "boss 2:6/7 Boss|2:6/7",
        "entry  2:6/7.8 r? [|8|Name|Place|Sysop|-Unpublished-|300]",
        "entry  2:6/7.? r? [|+9|Name|Place|Sysop|-Unpublished-|300]",
        "entry Zone 3:3/0.0 r0 [Zone|3|Name|Place|Sysop|-Unpublished-|300]",
        "entry Region 3:?/0.0 r? [Region|0|Name|Place|Sysop|-Unpublished-|300]",
        "entry  ?:?/?.? r? under-no-number [|10|Name|Place|Sysop|-Unpublished-|300]",
        "entry Host 3:11/0.0 r? [Host|11|Name|Place|Sysop|-Unpublished-|300]",
        "entry  3:11/12.0 r? [|12|Name|Place|Sysop|-Unpublished-|300]"}},
      {"no header: the first line is an entry or nothing",
       "Host,7" + node + "\r\n,1" + node + "\r\n", {"entry Host ?:7/0.0 r? [Host|7|Name|Place|Sysop|-Unpublished-|300]",
                                                   "entry  ?:7/1.0 r? [|1|Name|Place|Sysop|-Unpublished-|300]"}},
      {"a first line of one field", "Zone\r\n;S x\r\n", {"other fields Zone", "comment S"}},
      {"a nodediff",
       ";A Old -- Day number 338 : 11111\r\nD2\r\nA3\r\n;A New -- Day number 345 : 22222\r\n,9" + node +
           "\r\nBoss,1:2/3\r\nC5\r\nX1\r\n,1" + node + "\r\n",
       {"header A", "command D2", "command A3", "comment A",
        "entry  ?:?/?.? r? in-diff [|9|Name|Place|Sysop|-Unpublished-|300]", "boss 1:2/3 Boss|1:2/3", "command C5",
        "other no-command", "other no-command"}},
      {"empty and blank lines, a header that is not a diff's",
       ";A h\r\n\r\n  \t\r\nD2\r\n;x  \r\n", {"header A", "other empty", "other empty", "other fields D2", "comment x"}},
  };
  // An expectation, not an assertion, so one case that differs does not hide the ones after it;
  // the name tells which it was.
  for (const Case& c : cases) EXPECT_EQ(whats(read(c.bytes)), c.lines) << c.name;
}

TEST(EntryReader, TheNumberFieldIsANumberFrom1To32767OrNone) {
  // The edges are the range, 32767 against 32768, and the leading zeros: nine digits still give 7,
  // ten give none. '/' and ':' are the characters on either side of the digits in ASCII, and \xB1
  // is '1' with its top bit set, so a digit test that is loose by one or drops a bit shows here.
  const std::pair<const char*, long> numbers[] = {
      {"1", 1},         {"9", 9},         {"10", 10},     {"32767", 32767}, {"32768", 0},  {"0", 0},
      {"00007", 7},     {"00000007", 7},  {"000000007", 7}, {"0000000007", 0}, {"12345678", 0}, {"", 0},
      {"1a", 0},        {"a1", 0},        {"-3", 0},      {"3 ", 0},        {"9:", 0},     {"/5", 0},
      {"1_000", 0},     {"+1", 0},        {"\xB1", 0},
  };
  std::string list = ";A h\r\n;S\r\n";
  for (const auto& [text, value] : numbers) list += std::string(",") + text + ",a,b,c,d,300\r\n";
  // Puts more than 200 bytes after the last number. The lines read alone below end 14 bytes after
  // theirs, so the number is read both far from the end of the bytes and close to it.
  list += ";S " + std::string(200, 'x') + "\r\n";
  std::vector<long> values;
  // Captures nothing, so that it converts to the plain function pointer the reader takes. Only
  // entries are counted; a line with a bad number must still be an entry, or the sizes below would
  // differ.
  const auto take = [](void* context, const nodelist_line* l) {
    if (l->kind == NODELIST_LINE_ENTRY) static_cast<std::vector<long>*>(context)->push_back(l->value);
    return 0;
  };
  // Read from a list, and each line alone, at the end of its bytes.
  ASSERT_EQ(nodelist_read_memory(list.data(), list.size(), take, &values), 0);
  ASSERT_EQ(values.size(), std::size(numbers));
  for (std::size_t k = 0; k < std::size(numbers); ++k) {
    EXPECT_EQ(values[k], numbers[k].second) << numbers[k].first;
    const std::string alone = std::string(";A h\r\n;S\r\n,") + numbers[k].first + ",a,b,c,d,300\r\n";
    std::vector<long> one;
    ASSERT_EQ(nodelist_read_memory(alone.data(), alone.size(), take, &one), 0);
    EXPECT_EQ(one, std::vector<long>{numbers[k].second}) << numbers[k].first;
  }
}

TEST(EntryReader, LineEndsOffsetsAndTextAreTheLinesOwn) {
  // A byte-order mark, each line end, blanks before one, a line cut by the
  // mark; nothing after the mark is read.
  const std::string bytes = "\xEF\xBB\xBF;A h\r\n;S a \t\nZone,1,a,b,c,d,300\r;S c\r\r\n;S d\r\r;S e\x1A;S f\r\n";
  // Each offset is the one before plus length and line end, starting after the 3 bytes of the
  // mark: 3 + 4 + 2 = 9, then 9 + 6 + 1 = 16. The length counts trailing blanks which the text
  // lacks, so ";S a" has length 6. CR CR LF is a single end of 3 bytes (35 + 4 + 3 = 42), whereas
  // CR CR without an LF is two ends with an empty line at 47.
  const std::vector<Seen> want = {
      {"header A", 1, 3, 4, NODELIST_END_CRLF, 1, ";A h"},
      {"comment S", 2, 9, 6, NODELIST_END_LF, 0, ";S a"},
      {"entry Zone 1:1/0.0 r0 [Zone|1|a|b|c|d|300]", 3, 16, 18, NODELIST_END_CR, 0, "Zone,1,a,b,c,d,300"},
      {"comment S", 4, 35, 4, NODELIST_END_CRCRLF, 0, ";S c"},
      {"comment S", 5, 42, 4, NODELIST_END_CR, 0, ";S d"},
      {"other empty", 6, 47, 0, NODELIST_END_CR, 0, ""},
      {"comment S", 7, 48, 4, NODELIST_END_NONE, 0, ";S e"},
  };
  EXPECT_EQ(read(bytes), want);

  // Readers take 1024 bytes: one more is too long, and only they are kept.
  const std::string taken = ",1,a,b,c,d,300," + std::string(1024 - 15, 'X');
  // The prefix is 15 bytes, so the line above is exactly 1024 long and this one 1025. The reader
  // must report the true length of the longer one although its text stops at 1024.
  const std::string longer = taken + "Y";
  const std::vector<Seen> lengths = read(";A h\r\n" + taken + "\r\n" + longer + "\r\n");
  ASSERT_EQ(lengths.size(), 3u);
  EXPECT_EQ(lengths[1].what, "entry  ?:?/?.? r? no-net [|1|a|b|c|d|300] " + std::string(1024 - 15, 'X'));
  EXPECT_EQ(lengths[2].what, "other too-long");
  EXPECT_EQ(lengths[2].length, 1025u);
  EXPECT_EQ(lengths[2].text, taken);
}

// The blanks a line's text leaves out follow it: the first length bytes
// from text.data (at most 1024) are the line as it is, whether it was read
// where it lay or gathered across pieces. The linter reads tabs and
// blanks there.
TEST(EntryReader, TheBlanksTheTextLeavesOutFollowIt) {
  // Blanks at the end, a line of nothing but a tab, and two lines over the limit. The line of 1020
  // letters and 5 blanks is 1025 long, so its blanks straddle the limit: four are kept and the
  // last is not.
  const std::string lines[] = {";A h : 00000 \t", ",1,a,b,c,d,300,CM \t ", "\t", ";S x\t", ",2,a,b,c,d,300",
                               std::string(1020, 'L') + " \t  \t", std::string(1030, 'M') + "\t"};
  std::string bytes = "\xEF\xBB\xBF";
  for (const std::string& line : lines) bytes += line + "\r\n";
  const auto as_is = [](void* context, const nodelist_line* l) {
    // Reads by length, past the end of the text, which is the very thing promised. The cap
    // matters, because no more than NODELIST_LINE_KEEP bytes are promised for a longer line.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(l->length, NODELIST_LINE_KEEP));
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(l->text.data, n));
    return 0;
  };
  // The cuts fall at chosen spots: 0 leaves all to the second piece, 5 is inside the header, 20 is
  // one byte into the second line, 40 is between that line's CR and its LF, and 1100 is just
  // inside the last line. Ten bytes from the end, 1023 bytes of the last line have come, one short
  // of what is kept.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{20}, std::size_t{40}, std::size_t{1100},
                          bytes.size() - 10}) {
    std::vector<std::string> seen;
    nodelist_reader* reader = nodelist_reader_new(as_is, &seen);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(nodelist_reader_feed(reader, bytes.data(), cut), 0);
    EXPECT_EQ(nodelist_reader_feed(reader, bytes.data() + cut, bytes.size() - cut), 0);
    EXPECT_EQ(nodelist_reader_finish(reader), 0);
    nodelist_reader_free(reader);
    ASSERT_EQ(seen.size(), std::size(lines)) << "cut at " << cut;
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i], lines[i].substr(0, NODELIST_LINE_KEEP)) << "line " << i + 1 << ", cut at " << cut;
  }
}

// Lines across pieces are gathered, lines within one are read where they
// are: both must give the same, wherever the pieces end.
TEST(EntryReader, PiecesEndingAnywhereGiveTheSameLines) {
  // Packs the hard spots into a few bytes, as every offset is tried as a cut: the byte-order mark,
  // all the line ends, trailing blanks, empty lines, a line too long to keep and a byte after the
  // end-of-file mark.
  const std::string small = "\xEF\xBB\xBF;A h : 00000\r\n;S a\nZone,1,a,b,c,d,300,CM\r\n,2,a,b,c,d,300\r,3,a,b,c,d,300\r\r\n"
                            "Boss,1:2/3\r\n,4,a,b,c,d,300  \r\n\r\r" + std::string(1030, 'L') + "\r\n,5,a,b,c,d,300\r\x1Ax";
  const std::vector<Seen> whole = read(small);
  // Pins the count first, so that the comparisons below cannot agree on a reading that is empty or
  // cut short.
  ASSERT_EQ(whole.size(), 11u);
  // Runs up to and including the size, so the first and the last piece are each empty once.
  for (std::size_t cut = 0; cut <= small.size(); ++cut) {
    ASSERT_EQ(read_cut(small, {cut}), whole) << "cut at " << cut;
    // A second cut right after the first leaves a middle piece of one byte, so a CR, or one byte
    // of a mark, can arrive alone with pieces on both sides.
    if (cut + 1 < small.size()) {
      ASSERT_EQ(read_cut(small, {cut, cut + 1}), whole) << "one byte at " << cut;
    }
  }
  std::vector<std::size_t> bytes;
  // Every offset is a cut here, so each feed brings exactly one byte and no line lies whole in a
  // piece.
  for (std::size_t at = 1; at < small.size(); ++at) bytes.push_back(at);
  EXPECT_EQ(read_cut(small, bytes), whole);

  // A generated list, with lines of every length against the blocks the
  // reader scans, and random junk lines among them, in random pieces.
  std::string list = tamrel::testing::make_week(5, 60000).new_list;
  // Junk may be inserted at the very end; behind a mark it would go unread.
  list.pop_back();  // the end-of-file mark
  // A fixed seed, so that a failing round comes back when the test is run again.
  std::mt19937 rng(11);
  static const char kJunk[] = ",;\r\n \tA1";
  for (int n = 0; n < 300; ++n) {
    std::string junk(std::uniform_int_distribution<std::size_t>(0, 200)(rng), ',');
    // The distribution includes both its ends, and sizeof counts the closing NUL, so the last
    // index is sizeof - 2: 9 - 2 = 7 for these eight characters.
    for (char& c : junk) c = kJunk[std::uniform_int_distribution<std::size_t>(0, sizeof kJunk - 2)(rng)];
    list.insert(std::uniform_int_distribution<std::size_t>(0, list.size())(rng), junk);
  }
  const std::vector<Seen> all = read(list);
  // Compares the two ways of walking on the same undivided bytes, before the rounds mix in cuts.
  EXPECT_EQ(read_cut(list, {}, true), all);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0;;) {
      // The first ten rounds use pieces of at most 100 bytes, so that many lines are split; the
      // later ones go up to 5000, so that many lines lie whole within a piece. Odd rounds walk
      // portably, which gives both ways both sizes.
      at += std::uniform_int_distribution<std::size_t>(1, round < 10 ? 100 : 5000)(rng);
      if (at >= list.size()) break;
      cuts.push_back(at);
    }
    ASSERT_EQ(read_cut(list, cuts, round % 2 == 1), all) << "round " << round;
  }
}

// A reader told which nets are wanted passes over the lines of the others:
// what it hands over is what a full read hands over, line for line, and it
// leaves out only lines below a Zone, Region, Host or Boss line of an
// unwanted net that cannot move the place themselves.
struct Placed {
  // The text form is kept for comparing, and the raw numbers beside it because the check below has
  // to reckon with the net and the kind of a line.
  Seen seen;
  int kind, why, keyword, place;
  long zone, net;
};

int keep_placed(void* context, const nodelist_line* l) {
  static_cast<std::vector<Placed>*>(context)->push_back(
      {{describe(*l), l->line_number, l->offset, l->length, l->end, l->byte_order_mark, std::string(view(l->text))},
       l->kind, l->why, l->keyword, l->place, l->zone, l->net});
  return 0;
}

// Nets whose number leaves this remainder by three are wanted.
int every_third(void* context, long, long net) {
  // A net of no number is negative and is never wanted, whatever the remainder. The zone is
  // ignored, so nets of the same number in two zones are wanted alike.
  return net >= 0 && net % 3 == *static_cast<const long*>(context) ? 1 : 0;
}

// A null remainder gives the full read. Otherwise the reader keeps using the pointer while it is
// fed, so the number must stay alive through this call; feed_cut frees the reader before it
// returns.
std::vector<Placed> read_wanting(const std::string& bytes, const std::vector<std::size_t>& cuts, bool plainly,
                                 long* remainder) {
  std::vector<Placed> seen;
  nodelist_reader* reader = nodelist_reader_new(keep_placed, &seen);
  EXPECT_NE(reader, nullptr);
  if (plainly) tamrel::nodelist::reader_walk_plainly(reader);
  if (remainder != nullptr) nodelist_reader_want_nets(reader, every_third, remainder);
  feed_cut(reader, bytes, cuts);
  return seen;
}

// Checks skimmed against all, the full read; returns how many lines were
// left out.
std::size_t expect_skimmed(const std::vector<Placed>& all, const std::vector<Placed>& skimmed, long remainder,
                           const std::string& name) {
  // k is the next skimmed line not yet matched. It moves only when a line of the full read has the
  // same number, which works because lines passed over still count in the numbering.
  std::size_t k = 0, left_out = 0;
  bool unwanted = false;  // the place the lines above set is a net not wanted
  for (const Placed& line : all) {
    if (line.kind != NODELIST_LINE_ENTRY && line.kind != NODELIST_LINE_BOSS) {
      EXPECT_EQ(line.zone, -1) << name << ": a line that stands nowhere " << line.seen;
      EXPECT_EQ(line.net, -1) << name << ": a line that stands nowhere " << line.seen;
    }
    const bool taken = k < skimmed.size() && skimmed[k].seen.line_number == line.seen.line_number;
    if (taken) {
      EXPECT_EQ(skimmed[k].seen, line.seen) << name;
      EXPECT_EQ(skimmed[k].zone, line.zone) << name << ": line " << line.seen;
      EXPECT_EQ(skimmed[k].net, line.net) << name << ": line " << line.seen.line_number;
      ++k;
    } else {
      ++left_out;
      EXPECT_TRUE(unwanted) << name << ": left out line " << line.seen;
      // Judged by the first letters alone, not by how the line was read, so a broken line such as
      // "Zone," must be handed over too. It may be short of fields, but the reader is not to drop
      // it unseen.
      for (const char* moves : {"Zone", "Regi", "Host", "Boss"})
        EXPECT_FALSE(line.seen.text.starts_with(moves)) << name << ": left out line " << line.seen;
    }
    // A Region or Host line in a zone of no number stands nowhere (net -1
    // here), but it still moves the place: what is below may be left out.
    const bool sets_net = line.kind == NODELIST_LINE_ENTRY &&
                          (line.place == NODELIST_PLACED || line.place == NODELIST_PLACE_UNDER_NO_NUMBER) &&
                          (line.keyword == NODELIST_KEYWORD_ZONE || line.keyword == NODELIST_KEYWORD_REGION ||
                           line.keyword == NODELIST_KEYWORD_HOST);
    // Done after the check above, because a line is judged by the place set before it. With
    // remainder 0, Host 5 makes the lines below unwanted (5 % 3 = 2) and Host 6 makes them wanted
    // again. A net of -1 counts as unwanted.
    if (sets_net || line.kind == NODELIST_LINE_BOSS) unwanted = !(line.net >= 0 && line.net % 3 == remainder);
    // A Boss line that cannot be read names no net to refuse, so what follows it has to be handed
    // over.
    if (line.kind == NODELIST_LINE_OTHER && line.why == NODELIST_WHY_BOSS) unwanted = false;
  }
  // A skimmed line that the full read lacks, or one out of order, stops k from moving on, so it
  // ends short of the size.
  EXPECT_EQ(k, skimmed.size()) << name << ": lines handed over that a full read has not";
  return left_out;
}

TEST(EntryReader, LinesOfNetsNobodyWantsArePassedOver) {
  const std::string e = ",a,b,c,d,300";
  // Every kind of line in nets wanted and not; CR alone, CRs before LF and
  // LF ends, short, empty and too long lines among those passed over; a
  // pointlist's Boss lines; a line cut by the end-of-file mark.
  const std::string small =
      "\xEF\xBB\xBF;A h : 00000\r\n;S a\r\nZone,1" + e + "\r\n,1" + e + "\r\n;S in 1:1\r\nHost,5" + e + "\r\n,2" + e +
      "\n;S in 5\r\n,3" + e + "\r,4" + e + "\r\r\n\r\n,5\r\nx\nHu\r\n\r\n," + std::string(62, 'y') + "\r,6" + e +
      "\r\n," + std::string(62, 'y') + "\r\nHub,6" + e + "\r\nHost,6" + e + "\r\n,7" + e +
      "\r\nRegion,10" + e + "\r\n,8" + e + "\r\n" + std::string(1100, 'L') + "\r\nRegion,12" + e + "\r\n,8" + e +
      "\r\n,9" + e + "\nZone,2" + e + "\r\n,1" + e + "\r\nHost,9" + e + "\r\n,9" + e + "\r\nBoss,1:6/7\r\n,1" + e +
      "\r\nBoss,1:5/7\r\n,2" + e + "\n,3" + e + "\r\nBoss,x\r\n,4" + e + "\r\nHost,13" + e + "\r\n,5" + e +
      "\r\nHost,12" + e + "\r\n,1" + e + "\r\nHost,14" + e + "\r\n,5" + e + "\r\n,6\x1A,7\r\n";
  // With remainder 0 the nets 6, 9 and 12 are wanted, and 1, 2, 5, 10, 13 and 14 are not. The
  // bytes above switch between the two kinds by way of Zone, Region, Host and Boss lines.
  long remainder = 0;
  const std::vector<Placed> whole = read_wanting(small, {}, false, nullptr);
  const std::vector<Placed> skimmed = read_wanting(small, {}, false, &remainder);
  // A reader that passed over nothing would satisfy every check in expect_skimmed, so the number
  // left out is tested as well.
  EXPECT_GT(expect_skimmed(whole, skimmed, remainder, "whole"), 15u);
  for (bool plainly : {false, true}) {
    for (std::size_t cut = 0; cut <= small.size(); ++cut) {
      const std::string name = std::string(plainly ? "plainly, " : "") + "cut at " + std::to_string(cut);
      expect_skimmed(whole, read_wanting(small, {cut}, plainly, &remainder), remainder, name);
      if (cut + 1 < small.size())
        expect_skimmed(whole, read_wanting(small, {cut, cut + 1}, plainly, &remainder), remainder,
                       "one byte, " + name);
    }
  }

  // A generated list with random junk lines among its own, and the same
  // made a pointlist, in random pieces, wanting each third of the nets.
  std::string list = tamrel::testing::make_week(7, 200000).new_list;
  list.pop_back();  // the end-of-file mark
  std::mt19937 rng(5);
  // Pieces of real lines instead of single characters, so that chance puts together keywords, half
  // keywords and line ends, and places change in the middle of other lines.
  static const char* const kJunk[] = {",", ";", "\r", "\n", " ", "A1", "Zone,", "Host,7", "Boss,1:2/3", "H"};
  for (int n = 0; n < 300; ++n) {
    std::string junk;
    for (std::size_t k = std::uniform_int_distribution<std::size_t>(0, 40)(rng); k > 0; --k)
      junk += kJunk[std::uniform_int_distribution<std::size_t>(0, std::size(kJunk) - 1)(rng)];
    list.insert(std::uniform_int_distribution<std::size_t>(0, list.size())(rng), junk);
  }
  std::string points = list;
  // Each "Host,5020" at the start of a line becomes "Boss,1:5020/1", a line end and "Point,1", and
  // the rest of the old line serves as the point's fields. "\r\nHost," is 7 bytes, so the number
  // runs from at + 7 to the comma; the 2 bytes of line end are kept and then stepped over.
  for (std::size_t at = 0; (at = points.find("\r\nHost,", at)) != std::string::npos; at += 2) {
    const std::size_t comma = points.find(',', at + 7);
    points.replace(at + 2, comma - at - 2, "Boss,1:" + points.substr(at + 7, comma - at - 7) + "/1\r\nPoint,1");
  }
  for (const std::string& bytes : {list, points}) {
    const std::vector<Placed> all = read_wanting(bytes, {}, false, nullptr);
    // Each numbered net is wanted for exactly one of the three remainders, so every one is both
    // read and passed over in the course of the loop.
    for (long r = 0; r < 3; ++r) {
      // About two thirds of the nets are unwanted each time. Asking for more than a third of the
      // lines leaves room for uneven nets, yet fails if the skimming hardly works.
      EXPECT_GT(expect_skimmed(all, read_wanting(bytes, {}, false, &r), r, "whole"), all.size() / 3);
      for (int round = 0; round < 6; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0;;) {
          at += std::uniform_int_distribution<std::size_t>(1, round < 3 ? 200 : 20000)(rng);
          if (at >= bytes.size()) break;
          cuts.push_back(at);
        }
        expect_skimmed(all, read_wanting(bytes, cuts, round % 2 == 1, &r), r, "round " + std::to_string(round));
      }
    }
  }
}

TEST(EntryReader, AGeneratedListIsAllEntriesAndComments) {
  const std::string list = tamrel::testing::make_week(3, 200000).new_list;
  std::size_t entries = 0, comments = 0, lines = 0;
  // Counts the lines without the reader, so that the two can disagree. It relies on an LF after
  // each line and on the mark to stop it: npos + 1 is 0, which would start the count over.
  for (std::size_t at = 0; at < list.size() && list[at] != '\x1A'; at = list.find('\n', at) + 1) {
    ++lines;
    (list[at] == ';' ? comments : entries) += 1;
  }
  std::size_t placed = 0, seen_comments = 0;
  for (const Seen& s : read(list)) {
    // A "?" anywhere means some part of the address is unknown, so the equal counts below say that
    // every entry has its full address.
    if (s.what.starts_with("entry") && s.what.find('?') == std::string::npos) ++placed;
    // The header begins with a semicolon and was counted among the comments above, so it has to be
    // counted with them here.
    if (s.what.starts_with("comment") || s.what.starts_with("header")) ++seen_comments;
  }
  EXPECT_EQ(placed, entries);
  EXPECT_EQ(seen_comments, comments);
  EXPECT_GT(entries, 1000u);
}

// The mark ends the file for every reader; what comes after it, but for a
// file end's padding, is told to the caller as bytes nobody reads, in
// whatever pieces the file arrives.
TEST(EntryReader, TheEndOfFileMarkTellsItsLineAndTheBytesLeftUnread) {
  // Padding is CR, LF, blanks, tabs, NULs and further marks, and counts as 0 when nothing else
  // follows. Once something does, all bytes after the mark count: "\r\n,1" gives 4, not 2. A mark
  // inside a line tells that line's number, and one right after a line end tells the next.
  const struct {
    std::string bytes;
    int marked;
    std::uint64_t line, unread;
  } cases[] = {
      {";A h\r\n,1,a,b,c,d,300\r\n", 0, 0, 0},
      {";A h\r\n,1,a,b,c,d,300\r\n\x1A", 1, 3, 0},
      {";A h\r\n,1,a,b,c,d,300\r\n\x1A\x1A\r\n \t", 1, 3, 0},
      {";A h\r\n,1,a,b,c,d,300\r\n\x1A" + std::string(5, '\0'), 1, 3, 0},
      {";A h\r\n,1,a,b\x1A,c,d,300\r\n", 1, 2, 10},
      {";A h\r\n,1,a,b,c,d,300\r\x1A;A h\r\n,2", 1, 3, 8},
      {"\x1A;A h\r\n", 1, 1, 6},
      {";A h\r\n\x1A\r\n,1", 1, 2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // Cutting at every offset also splits the bytes after the mark, so the count has to carry over
    // from one piece to the next.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      std::vector<Seen> seen;
      nodelist_reader* reader = nodelist_reader_new(keep, &seen);
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(nodelist_reader_feed(reader, c.bytes.data(), cut), 0);
      EXPECT_EQ(nodelist_reader_feed(reader, c.bytes.data() + cut, c.bytes.size() - cut), 0);
      EXPECT_EQ(nodelist_reader_finish(reader), 0);
      // Neither 99 is an expected answer, so a value the call fails to write is noticed, even
      // where 0 is expected.
      std::uint64_t line = 99, unread = 99;
      // Asked after finish, when all bytes have been seen, and before free.
      EXPECT_EQ(nodelist_reader_mark(reader, &line, &unread), c.marked) << cut;
      EXPECT_EQ(line, c.line) << cut;
      EXPECT_EQ(unread, c.unread) << cut;
      nodelist_reader_free(reader);
    }
  }
  EXPECT_EQ(nodelist_reader_mark(nullptr, nullptr, nullptr), -1);
}

TEST(EntryReader, TheCallbackStopsTheReading) {
  struct Stop {
    int lines = 0;
  } stop;
  // Returns 7 on the second line only. Were it called a third time it would return 0 and the count
  // would be 3, which the expectations below would catch.
  const auto take = [](void* context, const nodelist_line*) { return ++static_cast<Stop*>(context)->lines == 2 ? 7 : 0; };
  nodelist_reader* reader = nodelist_reader_new(take, &stop);
  ASSERT_NE(reader, nullptr);
  const std::string bytes = ";A h\r\n;S a\r\n;S b\r\n;S c";
  EXPECT_EQ(nodelist_reader_feed(reader, bytes.data(), bytes.size()), 7);
  // Once stopped, the reader gives the same value to every later feed and to finish, without
  // calling back; the count of 2 shows that.
  EXPECT_EQ(nodelist_reader_feed(reader, bytes.data(), bytes.size()), 7);
  EXPECT_EQ(nodelist_reader_finish(reader), 7);
  EXPECT_EQ(stop.lines, 2);
  nodelist_reader_free(reader);

  EXPECT_EQ(nodelist_reader_new(nullptr, nullptr), nullptr);
  EXPECT_EQ(nodelist_reader_feed(nullptr, "x", 1), -1);
  // No bytes at a null address is an empty file, read without error and without lines, as the last
  // call shows; a null address with a size is refused.
  EXPECT_EQ(nodelist_read_memory(nullptr, 1, take, &stop), -1);
  std::vector<Seen> none;
  EXPECT_EQ(nodelist_read_memory(nullptr, 0, keep, &none), 0);
  EXPECT_TRUE(none.empty());
}

}  // namespace

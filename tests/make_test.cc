// tamrel-make in-process: a generated list cut into segments and put back
// together byte for byte, at two levels; submissions taken in, refused for
// each whole-file check, superseded, and taken from an archive; the ;E
// faults; the diff and archives; the dates; --test; the configuration's
// errors.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#if TAMREL_TEST_ZIP
#include "archives.h"
#endif

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "capture.h"
#include "frontend/make_command.h"
#include "nodelist/make.h"
#include "nodelist_gen.h"
#include "reference_crc.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::read_bytes;
using tamrel::testing::TempDir;

// Runs the command in this process and gives back its status with what it wrote to out and err.
// The pointers in argv lead into the strings of args, which outlive the call. The tests below read
// the status as 0 for a run with nothing to object to, 1 when a submission was refused or an entry
// commented out, and 2 when the run stopped or could not write or move a file.
Captured make(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"tamrel-make"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_make(static_cast<int>(argv.size()), argv.data(), out, err);
  });
}

// Maps each path under root to its bytes, so that two snapshots compare equal only if no file was
// added, removed or changed. A folder gets a trailing slash and empty contents, which makes even a
// new empty folder show. File times are not part of it.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    files[fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : "")] =
        e.is_regular_file() ? read_bytes(e.path().string()) : std::string();
  return files;
}

// The search may match only at position 0, so this tests for a prefix without scanning the line.
// Callers pass the comma too: "Zone," is an entry, while a note beginning "Zone 2" is not.
bool starts(const std::string& line, const char* word) { return line.rfind(word, 0) == 0; }

// A generated list's body as a compiler lays it out: the bare ; lines
// dropped and one put before each Zone, Region and Host line.
struct Layout {
  std::vector<std::string> copyright;  // the lines before the first entry
  std::vector<std::string> entries;    // without the bare ; lines
  std::string epilogue;
};

Layout generated(unsigned seed, std::size_t bytes) {
  std::mt19937 rng(seed);
  std::vector<std::string> body = tamrel::testing::make_body(rng, bytes);
  Layout l;
  l.epilogue = body.back();  // ";E End of list"
  body.pop_back();
  for (std::size_t i = 0; i < 3; ++i) l.copyright.push_back(body[i]);
  // The bare ; lines go because laid_out puts them back by rule. What the tests cut up is then
  // entries only, and the expected list does not lean on the compiler's own work.
  for (std::size_t i = 3; i < body.size(); ++i)
    if (body[i] != ";\r\n") l.entries.push_back(body[i]);
  return l;
}

// Gives the expected order of lines for entries already sorted. Zone, ,1 and Hub come out as ;,
// Zone, ,1 and Hub: a hub or node line gets no bare ; before it.
std::string laid_out(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& line : lines) {
    if (starts(line, "Zone,") || starts(line, "Region,") || starts(line, "Host,")) s += ";\r\n";
    s += line;
  }
  return s;
}

// Returns the header line without a line end, which callers add. EXPECT is used because gtest's
// ASSERT macros return from the function without a value and so do not compile in one that returns
// a string.
std::string header(const char* name, int y, int m, int d, std::uint16_t crc) {
  char buffer[256];
  EXPECT_GT(tamrel_make_header(name, y, m, d, crc, buffer, sizeof buffer), 0);
  return buffer;
}

// Builds a complete expected list file. The CRC covers the body alone, neither the header line
// with its CR LF nor the closing 0x1A, and comes from the tests' reference routine.
std::string whole(const char* name, int y, int m, int d, const std::string& body) {
  return header(name, y, m, d, tamrel::testing::crc_by_definition(body)) + "\r\n" + body + "\x1A";
}

// One network's folders for one test, or for one case of a table, so that no run sees another's
// files. The out folder is only named here: a run has to make it itself, and a test that wants
// something in it beforehand must create it first.
struct Net {
  // Must stay declared before the paths: members are initialized in the order of declaration, and
  // the three paths are built from this folder's path.
  TempDir dir;
  fs::path master, inbound, out;
  Net() : master(dir.path() / "master"), inbound(dir.path() / "inbound"), out(dir.path() / "out") {
    fs::create_directories(master);
    fs::create_directories(inbound);
  }
  // The configuration, paths relative to its folder.
  std::string config(const std::string& make_what, const std::string& extra = "") const {
    // Each call writes the same file name, so a later configuration takes the place of an earlier
    // one in the same Net. Archives are turned off to leave the plain list as the output, and
    // extra is put at the end as further keys.
    return dir.write("tamrel-make.toml", "name = \"TestNet\"\nmake = \"" + make_what +
                                             "\"\nmaster = \"master\"\nsubmissions = [\"inbound\"]\n"
                                             "output = \"out\"\narchive = \"none\"\n" + extra);
  }
  void put(const fs::path& folder, const std::string& name, const std::string& bytes) const {
    // Binary mode keeps CR LF and 0x1A as given on every platform. The stream is a temporary, so
    // the file is flushed and closed before the next statement, and thus before a run reads it.
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
};

const std::string kZone1 = "Zone,1,Z1,Here,Sysop_A,-Unpublished-,300,CM\r\n,1,N1,Here,Sysop_B,-Unpublished-,300\r\n";
// Exactly 78 bytes, 41 for the zone line and 37 for the node line with their line ends. The case
// with text after the end-of-file mark relies on this when it expects the mark at offset 78.
const std::string kZone2 = "Zone,2,Z2,Far,Sysop_C,-Unpublished-,300\r\n,5,N5,Far,Sysop_D,-Unpublished-,300\r\n";

TEST(MakeList, SegmentsCutFromAListComeBackByteForByte) {
  const Layout l = generated(7, 60000);
  // Cut at each Zone line; the files are named against their order, and
  // the second zone is stored with LF line ends, its bare ; line kept and
  // an end-of-file mark, as segments arrive.
  std::vector<std::string> zones;
  for (const auto& line : l.entries) {
    // The first entry has to be a Zone line, or the next statement would call back() on an empty
    // vector.
    if (starts(line, "Zone,")) zones.emplace_back();
    zones.back() += line;
  }
  // With three or more zones, the one changed below at index 1 has a neighbour on both sides, so a
  // fault in joining it to either would show.
  ASSERT_GE(zones.size(), 3u);
  Net net;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    std::string bytes = zones[i];
    if (i == 1) {
      // Turns CR LF into LF and adds what the compiler must drop again: the expected list has CR
      // LF throughout, one bare ; before this zone and a single 0x1A at its very end.
      std::string lf = ";\n";
      for (char c : bytes)
        if (c != '\r') lf += c;
      bytes = lf + "\x1A";
    }
    // With three zones the first is stored as part3 and the last as part1. A list put together in
    // the order of file names would come out backwards.
    net.put(net.master, "part" + std::to_string(zones.size() - i), bytes);
  }
  std::string copyright;
  for (const auto& line : l.copyright) copyright += line;
  net.put(net.dir.path(), "cpyright.txt", copyright);
  net.put(net.dir.path(), "epilog.txt", l.epilogue);
  const std::string config = net.config("composite", "copyright = \"cpyright.txt\"\nepilogue = \"epilog.txt\"\n");

  const std::string expected = whole("TestNet", 2027, 1, 1, copyright + laid_out(l.entries) + l.epilogue);
  const Captured first = make({"--date", "2027-01-01", config});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // The extension is the day number of the given date in three digits, here 001 for January 1. The
  // name NODELIST is the default, as the configuration sets none.
  const std::string made = read_bytes((net.out / "NODELIST.001").string());
  EXPECT_EQ(made, expected);
  // A second run with nothing submitted makes the same list again.
  const Captured second = make({"--date", "2027-01-01", config});
  // Fails if the first run altered the master in a way that changes the list, for instance by
  // storing a part with lines added.
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(read_bytes((net.out / "NODELIST.001").string()), expected);
}

TEST(MakeList, AZoneFromItsOwnPartItsNetsAndItsRegions) {
  const Layout l = generated(11, 40000);
  // The first zone: its own part, the nets directly under it, its regions.
  std::vector<std::string> zone;
  for (std::size_t i = 0; i < l.entries.size(); ++i) {
    // Entry 0 is the Zone line that opens this zone, so only a later one ends it.
    if (i > 0 && starts(l.entries[i], "Zone,")) break;
    zone.push_back(l.entries[i]);
  }
  std::vector<std::string> parts;
  bool in_region = false;
  for (const auto& line : zone) {
    // A Region line opens a part, and so does a Host line as long as no region has begun; after
    // that, hosts belong to their region's part. Zone, ,1, Host A, Region R, Host B thus give
    // three parts: the zone with its node, Host A alone, and Region R with Host B. The empty()
    // test opens the first part for the Zone line.
    const bool opens = starts(line, "Region,") || (starts(line, "Host,") && !in_region) || parts.empty();
    in_region = in_region || starts(line, "Region,");
    if (opens) parts.emplace_back();
    parts.back() += line;
  }
  ASSERT_GE(parts.size(), 3u);
  Net net;
  // Scatters the file names against the list's order: the first parts become seg0, seg37, seg74,
  // seg10 and seg47. As 101 is prime, the names stay distinct for up to 101 parts.
  for (std::size_t i = 0; i < parts.size(); ++i) net.put(net.master, "seg" + std::to_string(i * 37 % 101), parts[i]);
  const Captured c = make({"--date", "2026-12-25", net.config("zone 1")});
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_EQ(read_bytes((net.out / "NODELIST.359").string()), whole("TestNet", 2026, 12, 25, laid_out(zone)));
  // A hub in the zone's own net is one of its nodes, no part of its own.
  Net hubs;
  // The hub stands directly under the zone line, before any Host. When a zone is made, it belongs
  // to the zone's own part and must not be taken for a part to be supplied separately.
  const std::string own = "Zone,2,Z,P,S,-Unpublished-,300\r\nHub,5,H,P,S,-Unpublished-,300\r\n,6,N,P,S,-Unpublished-,300\r\n";
  hubs.put(hubs.master, "zone", own);
  const Captured h = make({"--date", "2026-12-25", hubs.config("zone 2")});
  ASSERT_EQ(h.status, 0) << h.out << h.err;
  EXPECT_EQ(read_bytes((hubs.out / "NODELIST.359").string()), whole("TestNet", 2026, 12, 25, ";\r\n" + own));
}

TEST(MakeList, ANetFromItsOwnPartAndItsHubs) {
  const std::string own = "Host,100,N,P,S,-Unpublished-,300\r\n,1,A,P,S,-Unpublished-,300\r\n";
  const std::string hub9 = "Hub,9,H9,P,S,-Unpublished-,300\r\n,10,B,P,S,-Unpublished-,300\r\n";
  const std::string hub5 = "Hub,5,H5,P,S,-Unpublished-,300\r\n,6,C,P,S,-Unpublished-,300\r\n";
  Net net;
  // File order would give hub 9, hub 5 and then the net. The expected list has the net's own part
  // first and the hubs by number, 5 before 9.
  net.put(net.master, "a", hub9);
  net.put(net.master, "b", hub5);
  net.put(net.master, "c", own);
  // The net's own part must not bring hubs of its own: they are parts.
  net.put(net.inbound, "own", own + hub5);
  const Captured r = make({"--date", "2027-01-01", net.config("net 100")});
  // Status 1 tells of the refusal, yet the list is made all the same, from the parts already in
  // the master.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("own: refused (net 100): the wrong level"), std::string::npos) << r.out;
  // The net's Host line has a bare ; before it and the hubs have none. Hub 5 appears once, from
  // the master and not from the refused submission.
  EXPECT_EQ(read_bytes((net.out / "NODELIST.001").string()), whole("TestNet", 2027, 1, 1, ";\r\n" + own + hub5 + hub9));
}

TEST(MakeList, AHubFromItsOwnPartAlone) {
  const std::string own = "Hub,100,H,P,S,-Unpublished-,300\r\n,101,A,P,S,-Unpublished-,300\r\n";
  Net net;
  net.put(net.master, "hub", own);
  // Another hub of the net is no part of this one.
  net.put(net.inbound, "other", "Hub,200,H2,P,S,-Unpublished-,300\r\n");
  const Captured r = make({"--date", "2027-01-01", net.config("hub 5020/100")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("other: refused"), std::string::npos) << r.out;
  // No bare ; is expected at all, since the list holds neither a Zone, a Region nor a Host line.
  EXPECT_EQ(read_bytes((net.out / "NODELIST.001").string()), whole("TestNet", 2027, 1, 1, own));
}

// Nodes 2 to last in short lines: more addresses than a list of this size
// is expected to hold, so that the compiler's set of them must grow.
std::string short_nodes(int last) {
  std::string s;
  // Starts at 2 because kZone1 already has node 1 in the same net. A last of 3000 gives 2999
  // lines, no number twice.
  for (int n = 2; n <= last; ++n) s.append(",").append(std::to_string(n)).append(",N,H,S,-Unpublished-,300\r\n");
  return s;
}

// A folder of submissions may hold the run's own files: its configuration
// and the texts it writes in are neither taken nor filed away as refused.
TEST(MakeList, TheRunsOwnFilesAreNoSubmissions) {
  Net net;
  net.put(net.master, "z1", kZone1);
  const fs::path folder = net.dir.path();
  net.put(folder, "prologue.txt", ";S Prologue\r\n");
  // Written out by hand because Net::config fixes the submissions to the inbound folder. Here "."
  // is the configuration's own folder, which holds this file and the prologue.
  const std::string config = net.dir.write(
      "tamrel-make.toml", "name = \"TestNet\"\nmake = \"composite\"\nmaster = \"master\"\nsubmissions = [\".\"]\n"
                          "output = \"out\"\narchive = \"none\"\nprologue = \"prologue.txt\"\n");
  Captured r = make({"--date", "2027-01-01", config});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(config));
  EXPECT_TRUE(fs::exists(folder / "prologue.txt"));
  // The folder for refused files is missing only if nothing was refused, so this covers the
  // configuration and the prologue at once.
  EXPECT_FALSE(fs::exists(net.out / "bad")) << r.out;
  // Named as a submission itself, the configuration is refused whole; nor
  // is the master a place to write the list to.
  const struct {
    const char* file;
    const char* folders;
    const char* error;
  } refused[] = {
      {"named.toml", "submissions = [\"named.toml\"]\noutput = \"out\"\n",
       "submissions: is the configuration, no submission"},
      {"master.toml", "output = \"master\"\n", "output: is the master folder"},
  };
  for (const auto& c : refused) {
    const std::string path = net.dir.write(c.file, std::string("name = \"TestNet\"\nmake = \"composite\"\n"
                                                               "master = \"master\"\narchive = \"none\"\n") +
                                                       c.folders);
    r = make({"--date", "2027-01-01", path});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(path));
  }
  // Counts the master's entries: z1 and nothing else, so neither a list nor a stray part was
  // written there.
  EXPECT_EQ(std::distance(fs::directory_iterator(net.master), fs::directory_iterator()), 1);
}

// The layout's texts go in as comments, and only text readers take.
TEST(MakeList, TheLayoutsTextsAreComments) {
  Net net;
  net.put(net.master, "z1", kZone1);
  // Three kinds of line: an entry that would otherwise add a node to the list, a blank one, and
  // one that is a comment already. They must come out as ";S " and the entry, as ";S" with no
  // trailing space, and unchanged.
  net.put(net.dir.path(), "epilogue.txt", ",9,Stray,Here,S,-Unpublished-,300\r\n\r\n;S The end\r\n");
  // An editor's byte-order mark is no byte of the text.
  net.put(net.dir.path(), "prologue.txt", "\xEF\xBB\xBFplain text\r\n");
  Captured r = make({"--date", "2027-01-01",
                     net.config("composite", "epilogue = \"epilogue.txt\"\nprologue = \"prologue.txt\"\n")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string list = read_bytes((net.out / "NODELIST.001").string());
  // The CR LF in front pins the text to the start of its line, so a byte-order mark left in would
  // make the search fail.
  EXPECT_NE(list.find("\r\n;S plain text\r\n"), std::string::npos) << list;
  // The 0x1A at the end of the pattern shows that the epilogue is the last thing in the list.
  EXPECT_NE(list.find("\r\n;S ,9,Stray,Here,S,-Unpublished-,300\r\n;S\r\n;S The end\r\n\x1A"), std::string::npos) << list;
  // A tab is 7-bit but a control byte, and is refused like the others. Unlike a faulty submission,
  // a faulty text of the layout stops the whole run, since it has no earlier version to fall back
  // on.
  net.put(net.dir.path(), "copyright.txt", ";S Copyright ####\tTestNet\r\n");
  // A date a week on gives the file another name, NODELIST.008. The list of the run above can then
  // not be mistaken for one written by this run.
  r = make({"--date", "2027-01-08", net.config("composite", "copyright = \"copyright.txt\"\n")});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("copyright.txt: not 7-bit text: byte 0x09 on line 1; nothing written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(net.out / "NODELIST.008"));
  // So is the network's name, which goes into the header.
  for (const char* name : {"Test\\tNet", "R\\r\\n;A x", "R\\u00e9gion"}) {
    // The names hold TOML escapes, not the raw bytes, so the file parses and the check has to look
    // at the decoded value: a tab, a line break that would start a second ;A line in the list, and
    // a letter outside 7-bit text.
    const std::string config = net.dir.write(
        "named.toml", std::string("name = \"") + name +
                          "\"\nmake = \"composite\"\nmaster = \"master\"\noutput = \"out\"\narchive = \"none\"\n");
    r = make({"--date", "2027-01-08", config});
    EXPECT_EQ(r.status, 2) << name << r.out << r.err;
    EXPECT_NE(r.err.find("name: not 1 to 64 printable 7-bit characters"), std::string::npos) << name << r.err;
  }
}

TEST(MakeList, EntriesReadersTripOverAreCommentedOut) {
  // An entry taken out stays in the list behind ;E, with a second ;E line giving the reason. In
  // the long case the entry is cut to 1017 bytes, 33 up to the U's and 984 of them; with ";E "
  // before and " ..." after, that makes 1024, so the comment itself keeps to the limit. A region
  // may share its zone's number, but both then name one net, and a node 1 in each is a duplicate.
  const struct {
    const char* name;
    // Has to begin with kZone1, because the loop cuts that many bytes off to get at the lines
    // under test.
    std::string segment;
    std::string commented;  // the ;E line pair, or empty for none
  } kCases[] = {
      {"duplicate node", kZone1 + ",1,Again,Here,S,-Unpublished-,300\r\n",
       ";E ,1,Again,Here,S,-Unpublished-,300\r\n;E  -- Duplicate node number -- \"1\"\r\n"},
      {"duplicate net", kZone1 + "Host,7,A,B,C,-Unpublished-,300\r\nHost,7,A,B,C,-Unpublished-,300\r\n",
       ";E Host,7,A,B,C,-Unpublished-,300\r\n;E  -- Duplicate node number -- \"7\"\r\n"},
      {"six fields", kZone1 + ",2,Short,Here,S,-Unpublished-\r\n",
       ";E ,2,Short,Here,S,-Unpublished-\r\n;E  -- Fewer than seven fields\r\n"},
      {"number zero", kZone1 + ",0,Zero,Here,S,-Unpublished-,300\r\n",
       ";E ,0,Zero,Here,S,-Unpublished-,300\r\n;E  -- Not a number from 1 to 32767 -- \"0\"\r\n"},
      {"number too big", kZone1 + ",32768,Big,Here,S,-Unpublished-,300\r\n",
       ";E ,32768,Big,Here,S,-Unpublished-,300\r\n;E  -- Not a number from 1 to 32767 -- \"32768\"\r\n"},
      {"region numbered as its zone", kZone1 + "Region,1,R1,Here,S,-Unpublished-,300\r\n", ""},
      {"their nodes meet in one net", kZone1 + "Region,1,R1,Here,S,-Unpublished-,300\r\n,1,N,H,S,-Unpublished-,300\r\n",
       ";E ,1,N,H,S,-Unpublished-,300\r\n;E  -- Duplicate node number -- \"1\"\r\n"},
      {";E kept", kZone1 + ";E ,9,Old,Here,S,-Unpublished-,300\r\n", ""},
      // Past what readers take: commented out, and cut to fit.
      {"a line too long", kZone1 + ",3,Long,Here,S,-Unpublished-,300," + std::string(1100, 'U') + "\r\n",
       ";E ,3,Long,Here,S,-Unpublished-,300," + std::string(1017 - 33, 'U') +
           " ...\r\n;E  -- Longer than 1024 bytes\r\n"},
      {"a duplicate of a node met thousands of lines before",
       kZone1 + short_nodes(3000) + ",2,Again,Here,S,-Unpublished-,300\r\n",
       ";E ,2,Again,Here,S,-Unpublished-,300\r\n;E  -- Duplicate node number -- \"2\"\r\n"},
      {"thousands of nodes, none twice", kZone1 + short_nodes(3000), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Net net;
    net.put(net.master, "z1", c.segment);
    const Captured r = make({"--date", "2027-01-01", net.config("composite")});
    const std::string list = read_bytes((net.out / "NODELIST.001").string());
    // One entry commented out is enough for status 1. A case that expects none must end with 0.
    EXPECT_EQ(r.status, c.commented.empty() ? 0 : 1) << r.out << r.err;
    if (c.commented.empty()) {
      EXPECT_EQ(r.out.find("commented out"), std::string::npos) << r.out;
      // The lines under test must be in the list unaltered and in one piece, which also shows that
      // no ;E line was put between them.
      EXPECT_NE(list.find(c.segment.substr(kZone1.size())), std::string::npos);
    } else {
      EXPECT_NE(list.find(c.commented), std::string::npos) << list;
      EXPECT_NE(r.out.find("NODELIST.001:"), std::string::npos) << r.out;
    }
  }
  // Long only by its trailing blanks, a line is the entry without them.
  Net net;
  // Over 1024 bytes as it stands, but 35 without the blanks. It passes only if the blanks are
  // trimmed before the length is checked.
  net.put(net.master, "z1", kZone1 + ",3,Blank,Here,S,-Unpublished-,300" + std::string(1100, ' ') + "\r\n");
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(read_bytes((net.out / "NODELIST.001").string()).find("\r\n,3,Blank,Here,S,-Unpublished-,300\r\n"),
            std::string::npos);
}

// A segment whose byte at offset is c: the text is passed over in blocks,
// and a fault must be found, and told where, wherever in a block it lies.
std::string faulty(std::size_t offset, char c) {
  // Filled up with node lines until at least 50 bytes follow the fault, so it never lies at the
  // very end. Offset 64 takes one more line, 115 bytes in all; 191 takes five, 263 bytes; 300
  // takes eight, 374 bytes.
  std::string bytes = kZone2;
  while (bytes.size() <= offset + 50) bytes += ",7,N7,Far,Sysop_E,-Unpublished-,300\r\n";
  // Replaces a byte and inserts none, so the offset given is the one the report must name. In
  // blocks of 64 bytes, 64 is the first byte of the second and 191 the last of the third.
  bytes[offset] = c;
  return bytes;
}

TEST(MakeSubmissions, EachWholeFileCheckRefusesAndFilesAway) {
  // States a CRC of 00001, which is not that of the zone put after it. The rest of the line is in
  // the form of a real header, so the CRC alone is at fault.
  const std::string other_header = ";A Zone 2 list for Friday -- Day number 001 : ";
  // Each row is a whole submission and the words its refusal must contain. The region is sound in
  // itself and refused because a composite list is made from zones. The number repeated in the
  // filled-up rows plays no part, as the bad byte already refuses the file.
  const struct {
    const char* name;
    std::string bytes;
    std::string why;
  } kCases[] = {
      {"not a segment", "Hello, coordinator.\r\n", "not a segment"},
      {"the wrong level", "Region,5,R,Far,S,-Unpublished-,300\r\n", "the wrong level"},
      {"a bad CRC", other_header + "00001\r\n" + kZone2, "bad CRC"},
      {"8-bit text", "Zone,2,Z2,Far,Sysop_\xC3\xA9,-Unpublished-,300\r\n", "not 7-bit text"},
      {"DEL in the second block", faulty(64, '\x7F'), "not 7-bit text: byte 0x7F at offset 64"},
      {"a control byte ending a block", faulty(191, '\x01'), "not 7-bit text: byte 0x01 at offset 191"},
      {"8-bit text far on", faulty(300, '\xE9'), "not 7-bit text: byte 0xE9 at offset 300"},
      {"two zones", kZone2 + "Zone,3,Z3,Far,S,-Unpublished-,300\r\n", "not one segment"},
      {"lines after the end-of-file mark", kZone2 + "\x1A,7,N7,Far,S,-Unpublished-,300\r\n",
       "more follows its end-of-file mark (0x1A at offset 78)"},
#if TAMREL_TEST_ZIP
      {"unreadable", std::string("PK\x03\x04", 4) + std::string(40, '\x07'), "unreadable"},
#endif
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Net net;
    net.put(net.master, "z1", kZone1);
    // The master has a good zone 2 already, so a refusal can be told from a loss: the old part
    // must stay as it was and still go into the list.
    net.put(net.master, "z2", kZone2);
    net.put(net.inbound, "z2.new", c.bytes);
    const Captured r = make({"--date", "2027-01-01", net.config("composite")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("z2.new: refused"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
    EXPECT_EQ(read_bytes((net.master / "z2").string()), kZone2);
    EXPECT_FALSE(fs::exists(net.inbound / "z2.new"));
    // The refused file is moved, not rewritten. Its sender's exact bytes can be looked at in the
    // folder named bad.
    EXPECT_EQ(read_bytes((net.out / "bad" / "z2.new").string()), c.bytes);
    EXPECT_NE(read_bytes((net.out / "NODELIST.001").string()).find(kZone2), std::string::npos);
  }
}

TEST(MakeSubmissions, APassingSegmentReplacesItsPartOrAddsOne) {
  const std::string new_zone2 = kZone2 + ",6,N6,Far,Sysop_E,-Unpublished-,300\r\n";
  // A segment compiled below comes with its own header, checked and dropped.
  const std::string body = new_zone2;
  // The header is made for the body as it stands, so the CRC matches. The file ends without 0x1A,
  // which a segment need not have.
  const std::string stamped = header("Zone 2", 2026, 12, 31, tamrel::testing::crc_by_definition(body)) + "\r\n" + body;
  const std::string zone3 = "Zone,3,Z3,Far,S,-Unpublished-,300\r\n";
  Net net;
  net.put(net.master, "z1", kZone1);
  net.put(net.master, "z2", kZone2);
  // The name says nothing of the zone: a submission is matched to its part by its entries.
  net.put(net.inbound, "anything", stamped);
  net.put(net.inbound, "zone3.txt", zone3);
  // Equal to the part in the master, so it is reported as unchanged and left out of the count of
  // new parts, yet it still leaves the inbound folder.
  net.put(net.inbound, "same", kZone1);
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("anything: accepted (zone 2)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zone3.txt: accepted (zone 3)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("same: unchanged (zone 1)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 parts new"), std::string::npos) << r.out;
  // A replaced part keeps the master's file name and takes the submission's bytes, header
  // included. The header is dropped only when the list is put together, as the last check here
  // shows.
  EXPECT_EQ(read_bytes((net.master / "z2").string()), stamped);
  // A new part gets a name from its level and number, zone3, and not the submitted zone3.txt.
  EXPECT_EQ(read_bytes((net.master / "zone3").string()), zone3);
  EXPECT_TRUE(fs::is_empty(net.inbound));
  EXPECT_EQ(read_bytes((net.out / "NODELIST.001").string()),
            whole("TestNet", 2027, 1, 1, ";\r\n" + kZone1 + ";\r\n" + new_zone2 + ";\r\n" + zone3));
}

TEST(MakeSubmissions, AStampedSegmentThatTravelledWithLfEndsIsAccepted) {
  const std::string body = kZone2 + ",6,N6,Far,Sysop_E,-Unpublished-,300\r\n";
  std::string lf = header("Zone 2", 2026, 12, 31, tamrel::testing::crc_by_definition(body)) + "\r\n" + body;
  // Comes after the header is made: the CRC is that of the CR LF text, while the file no longer
  // has a CR. It is accepted only if the check counts the line ends as CR LF.
  std::erase(lf, '\r');
  Net net;
  net.put(net.master, "z1", kZone1);
  net.put(net.master, "z2", kZone2);
  net.put(net.inbound, "z2.lf", lf);
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("z2.lf: accepted (zone 2)"), std::string::npos) << r.out;
  // The list has the body with CR LF again, however the segment arrived.
  EXPECT_EQ(read_bytes((net.out / "NODELIST.001").string()),
            whole("TestNet", 2027, 1, 1, ";\r\n" + kZone1 + ";\r\n" + body));
}

TEST(MakeSubmissions, AFileThatCannotBeFiledAwayStaysWhereItIs) {
  Net net;
  net.put(net.master, "z1", kZone1);
  net.put(net.inbound, "junk", "no segment\r\n");
  // Net::put makes no folders, so out must exist before a file can be put in it. A file named bad
  // then keeps the run from making the folder of that name.
  fs::create_directories(net.out);
  net.put(net.out, "bad", "a file where the folder would go\r\n");
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  // Status 2, not the 1 of a plain refusal: the junk was refused, but it could not be put away.
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("junk: cannot be moved to"), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes((net.inbound / "junk").string()), "no segment\r\n");
}

TEST(MakeSubmissions, TheNewerOfTwoForOnePartWins) {
  Net net;
  net.put(net.master, "z2", kZone2);
  const std::string older = kZone2 + ",7,Old,Far,S,-Unpublished-,300\r\n";
  const std::string newer = kZone2 + ",8,New,Far,S,-Unpublished-,300\r\n";
  // Named so that the folder's order puts the newer first.
  net.put(net.inbound, "a", newer);
  net.put(net.inbound, "b", older);
  // Set by hand after both files are written. Left alone, b would be as new as a or newer, and the
  // test would depend on the clock's resolution.
  fs::last_write_time(net.inbound / "b", fs::last_write_time(net.inbound / "a") - std::chrono::hours(1));
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("b: superseded (zone 2)"), std::string::npos) << r.out;
  EXPECT_EQ(read_bytes((net.master / "z2").string()), newer);
  // A superseded file is kept in the same folder as refused ones, but it is no refusal: the status
  // above is 0.
  EXPECT_EQ(read_bytes((net.out / "bad" / "b").string()), older);
}

#if TAMREL_TEST_ZIP
TEST(MakeSubmissions, AnArchiveIsOpenedAndItsNotesSkipped) {
  Net net;
  net.put(net.master, "z1", kZone1);
  const std::string zone2 = kZone2;
  // The note begins with the words "Zone 2", but without the comma of an entry. It must be passed
  // over in silence, as a refusal would make the status 1.
  tamrel::testing::write_zip((net.inbound / "ZONE2.ZIP").string(),
                             {{"FILE_ID.DIZ", "Zone 2 segment, this week\r\n"}, {"ZONE2.TXT", zone2}});
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ZONE2.ZIP:ZONE2.TXT: accepted (zone 2)"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(net.inbound / "ZONE2.ZIP"));
}

// A member that fails a whole-file check is a segment refused, not a note:
// the archive is filed away, the good member still taken. An 8-bit note
// without entries stays a note.
TEST(MakeSubmissions, AnArchivesFaultyMembersAreRefused) {
  Net net;
  net.put(net.master, "z1", kZone1);
  // Has the right form but a CRC that is not its own, so the member must be refused as a segment
  // and not passed over as a note.
  const std::string bad_crc = ";A Zone 4 list for Friday -- Day number 001 : 00001\r\nZone,4,Z4,Far,S,-Unpublished-,300\r\n";
  tamrel::testing::write_zip((net.inbound / "PACK.ZIP").string(),
                             {{"FILE_ID.DIZ", "\xB0\xB1 Zone segments \xB2\r\n"},
                              {"ZONE2.TXT", kZone2},
                              {"ZONE3.TXT", "Zone,3,Z3,F\xE9r,S,-Unpublished-,300\r\n"},
                              {"ZONE4.TXT", bad_crc},
                              {"ZONE5.TXT", ";A notes\r\n\x1AZone,5,Z5,Far,S,-Unpublished-,300\r\n"},
                              {"ZONE6.TXT", "Zone,6,Z6,Far,S,-Unpublished-,300\r\n\x1A\r\n"}});
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Entries after the mark are a segment's too; a line end after it is
  // an editor's, and no more.
  for (const char* said : {"PACK.ZIP:ZONE2.TXT: accepted (zone 2)", "PACK.ZIP:ZONE3.TXT: refused",
                           "PACK.ZIP:ZONE4.TXT: refused", "PACK.ZIP:ZONE5.TXT: refused",
                           "PACK.ZIP:ZONE6.TXT: accepted (zone 6)"})
    EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
  EXPECT_EQ(r.out.find("FILE_ID.DIZ"), std::string::npos) << r.out;
  // One refused member is enough for the archive to be filed away whole, even though zones 2 and 6
  // were taken from it.
  EXPECT_TRUE(fs::exists(net.out / "bad" / "PACK.ZIP"));
}

#if TAMREL_TEST_ZIP_WRITE
TEST(MakeOutput, TheDiffFromLastWeekAndTheArchives) {
  Net net;
  net.put(net.master, "z1", kZone1);
  // Sets neither make nor archive: the defaults are a composite list and archives of the outputs.
  const std::string config = net.dir.write("zip.toml", "name = \"TestNet\"\nmaster = \"master\"\noutput = \"out\"\n");
  // Makes the list of the week before, day 359, which the next run needs to diff against. Zone 2
  // is added only afterwards, so the two lists differ.
  ASSERT_EQ(make({"--date", "2026-12-25", config}).status, 0);
  net.put(net.master, "z2", kZone2);
  const Captured r = make({"--date", "2027-01-01", config});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string old_list = read_bytes((net.out / "NODELIST.359").string());
  const std::string diff = read_bytes((net.out / "NODEDIFF.001").string());
  // A diff begins with the first line of the list it applies to, so a reader can tell which list
  // it needs.
  EXPECT_EQ(diff.substr(0, diff.find('\n')), old_list.substr(0, old_list.find('\n')));
  EXPECT_NE(r.out.find("NODEDIFF.001: nodediff from"), std::string::npos) << r.out;
  // An archive's extension is Z and the last two digits of the day number: 001 gives Z01 and 359
  // gives Z59.
  for (const char* name : {"NODELIST.Z01", "NODEDIFF.Z01", "NODELIST.Z59"})
    EXPECT_TRUE(fs::exists(net.out / name)) << name;
  // The list's archive is made on a thread of its own: it holds the list
  // as written, CRC and all, as the diff's holds the diff.
  using tamrel::testing::Members;
  // Compares all the members, so the archive must hold the list under its own name and nothing
  // besides.
  EXPECT_EQ(tamrel::testing::unpack(read_bytes((net.out / "NODELIST.Z01").string())),
            (Members{{"NODELIST.001", read_bytes((net.out / "NODELIST.001").string())}}));
  EXPECT_EQ(tamrel::testing::unpack(read_bytes((net.out / "NODEDIFF.Z01").string())), (Members{{"NODEDIFF.001", diff}}));
  // A rerun for the same date diffs against the week before, not itself.
  ASSERT_EQ(make({"--date", "2027-01-01", config}).status, 0);
  EXPECT_EQ(read_bytes((net.out / "NODEDIFF.001").string()), diff);
  // With the week before gone, a rerun makes no diff, and leaves none that
  // would give the list of the run before it.
  fs::remove(net.out / "NODELIST.359");
  // Changes the list, so that the old diff, left in place, would lead to a list that is no longer
  // the published one.
  net.put(net.master, "z3", "Zone,3,Z3,Far,S,-Unpublished-,300\r\n");
  const Captured alone = make({"--date", "2027-01-01", config});
  ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
  EXPECT_NE(alone.out.find("NODEDIFF.001: removed: made for this date's earlier list"), std::string::npos) << alone.out;
  EXPECT_FALSE(fs::exists(net.out / "NODEDIFF.001"));
  // The diff's archive has to go with the diff, while the list's archive is made anew from the new
  // list.
  EXPECT_FALSE(fs::exists(net.out / "NODEDIFF.Z01"));
  EXPECT_TRUE(fs::exists(net.out / "NODELIST.Z01"));
  // Nor, made without archives, the archive of the run before.
  net.put(net.master, "z4", "Zone,4,Z4,Far,S,-Unpublished-,300\r\n");
  // The option wins over the default, so this run makes no archive to replace the one left by the
  // run before. As zone 4 is new, that one no longer matches the list and must be removed.
  const Captured plain = make({"--date", "2027-01-01", "--archive", "none", config});
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_NE(plain.out.find("NODELIST.Z01: removed: made for this date's earlier list"), std::string::npos) << plain.out;
  EXPECT_FALSE(fs::exists(net.out / "NODELIST.Z01"));
  EXPECT_TRUE(fs::exists(net.out / "NODELIST.001"));
}

// An output that cannot be written, whether the list's archive is still in
// the making on its thread or done, ends the run with the file named.
TEST(MakeOutput, AnOutputThatCannotBeWrittenIsNamed) {
  // Covers the four outputs of a run with a diff. The run for the week before is needed for the
  // two NODEDIFF cases, as without an earlier list no diff would be written.
  for (const char* blocked : {"NODELIST.001", "NODEDIFF.001", "NODELIST.Z01", "NODEDIFF.Z01"}) {
    SCOPED_TRACE(blocked);
    Net net;
    net.put(net.master, "z1", kZone1);
    const std::string config = net.dir.write("zip.toml", "name = \"TestNet\"\nmaster = \"master\"\noutput = \"out\"\n");
    ASSERT_EQ(make({"--date", "2026-12-25", config}).status, 0);
    net.put(net.master, "z2", kZone2);
    // A folder in the output's place cannot be opened as a file, whatever rights the tests run
    // with.
    fs::create_directories(net.out / blocked);
    const Captured r = make({"--date", "2027-01-01", config});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string(blocked) + ": cannot write"), std::string::npos) << r.err;
  }
}
#endif  // TAMREL_TEST_ZIP_WRITE
#endif  // TAMREL_TEST_ZIP

// A run that stops after it has reported a submission accepted says that
// nothing was taken, and leaves the submission for the next run.
TEST(MakeRun, ARunStoppedAfterAcceptingSaysNothingWasTaken) {
  Net net;
  net.put(net.master, "z1", kZone1);
  net.put(net.inbound, "z2", kZone2);
  // An ordinary file where the output path below needs a folder. Making blocker/out must then
  // fail, and it does so after the submissions have been judged.
  net.put(net.dir.path(), "blocker", "");
  // The submissions are given here as one string instead of a list, which the configuration takes
  // as well.
  const std::string config = net.dir.write("c.toml", "name = \"TestNet\"\nmaster = \"master\"\n"
                                                     "submissions = \"inbound\"\noutput = \"blocker/out\"\n");
  const Captured r = make({"--date", "2027-01-01", config});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("z2: accepted"), std::string::npos) << r.out;
  // The system's words for why differ (Windows has no "Not a directory").
  EXPECT_NE(r.err.find(": cannot make the output folder: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; nothing is published, and the submissions stay where they are\n"), std::string::npos)
      << r.err;
  // The acceptance was already reported, so only the file's place shows whether the next run can
  // take it again.
  EXPECT_TRUE(fs::exists(net.inbound / "z2"));
}

TEST(MakeRun, TestModeWritesAndMovesNothing) {
  Net net;
  // Has a fault for each kind of report: a duplicate in the master, a file to refuse and a zone to
  // accept. A normal run would write or move something for all three.
  net.put(net.master, "z1", kZone1 + ",1,Dup,Here,S,-Unpublished-,300\r\n");
  net.put(net.inbound, "junk", "no segment\r\n");
  net.put(net.inbound, "z2", kZone2);
  // Written before the snapshot, because it lies in the folder being compared.
  const std::string config = net.config("composite");
  const auto before = snapshot(net.dir.path());
  const Captured r = make({"--test", "--date", "2027-01-01", config});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("junk: refused"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("commented out"), std::string::npos) << r.out;
  // Covers the out folder too: had the run made it, even empty, the second snapshot would have one
  // more key.
  EXPECT_EQ(snapshot(net.dir.path()), before);
}

TEST(MakeRun, NothingToMakeFromIsNotMade) {
  Net net;
  const Captured empty = make({"--date", "2027-01-01", net.config("composite")});
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("no parts"), std::string::npos) << empty.err;
  // A file that is no segment is refused among submissions, but in the master it stops the run,
  // and the error names it.
  net.put(net.master, "notes.txt", "Not a segment\r\n");
  const Captured junk = make({"--date", "2027-01-01", net.config("composite")});
  EXPECT_EQ(junk.status, 2);
  EXPECT_NE(junk.err.find("notes.txt"), std::string::npos) << junk.err;
  EXPECT_FALSE(fs::exists(net.out / "NODELIST.001"));
#ifndef _WIN32
  // A FIFO has no writer in an unattended run: refused, not waited on.
  fs::remove(net.master / "notes.txt");
  net.put(net.master, "z1", kZone1);
  // Opening a FIFO to read waits for a writer, so a run that did not look at the file's type first
  // would hang here. The good zone beside it leaves the FIFO as the only cause of the error.
  ASSERT_EQ(::mkfifo((net.master / "fifo").string().c_str(), 0600), 0);
  const Captured fifo = make({"--date", "2027-01-01", net.config("composite")});
  EXPECT_EQ(fifo.status, 2);
  EXPECT_NE(fifo.err.find("fifo: cannot read: not a regular file"), std::string::npos) << fifo.err;
#endif
}

TEST(MakeRun, LintFindingsAreWarningsAndTheLineStays) {
  Net net;
  // Unlike the faults that lead to ;E, an odd phone field, speed or flag does not stop readers
  // from taking the line. It stays as it was sent, and the status stays 0.
  const std::string odd = ",7,Odd,Here,S,Unpublished,57600,V.34\r\n";
  net.put(net.master, "z1", kZone1 + odd);
  const Captured r = make({"--date", "2027-01-01", net.config("composite")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("NODELIST.001:5: warning: speed '57600'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[unknown-flag]"), std::string::npos) << r.out;
  EXPECT_NE(read_bytes((net.out / "NODELIST.001").string()).find("\r\n" + odd), std::string::npos);
}

TEST(MakeRun, JsonLines) {
  Net net;
  net.put(net.master, "z1", kZone1);
  const Captured r = make({"--json", "--date", "2027-01-01", net.config("composite")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"event\":\"list\",\"file\":"), std::string::npos) << r.out;
  // The four lines are the header, the bare ; and the two entries; the end-of-file mark is not
  // counted as one. The only part was in the master already, so none is new.
  EXPECT_NE(r.out.find("\"lines\":4,\"parts\":1,\"parts_new\":0}"), std::string::npos) << r.out;
}

TEST(MakeConfig, ErrorsNameTheKeyAndLine) {
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"name = \"X\"\nmake = \"galaxy 5\"\n", "key 'make' (line 2)"},
      {"name = \"X\"\nmaster = 5\n", "key 'master' (line 2)"},
      {"name = \"X\"\n\nmastr = \"m\"\n", "unknown key 'mastr' (line 3)"},
      {"name = \"X\"\nmaster = \"m\n", "(line 2)"},
      {"name = \"X\"\nmaster = \"m\"\noutput = \"o\"\npublish = \"someday\"\n", "key 'publish' (line 4)"},
      {"master = \"m\"\noutput = \"o\"\n", "key 'name'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    // The folders the texts name do not exist here, so these errors must come before a run looks
    // for them.
    const Captured r = make({dir.write("c.toml", c.text)});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
  }
}

// Names and folders that would have a run overwrite or remove the user's
// own files are refused before anything is read or written.
TEST(MakeConfig, NamesAndFoldersThatWouldLoseFilesAreRefused) {
  // The first row differs from the default list name NODELIST only in case, which is one file on
  // some file systems. The others would have the run take its own parts or outputs for
  // submissions, or write outside the output folder.
  const struct {
    std::vector<std::string> options;
    const char* expected;
  } kCases[] = {
      {{"--diff-name", "nodelist"}, "key 'diff_name' (--diff-name): must differ from list_name"},
      {{"--list-name", "../NODELIST"}, "key 'list_name' (--list-name): must be a file name"},
      {{"--submissions", "master"}, "submissions: lies in the master folder"},
      {{"--submissions", "master/z1"}, "submissions: lies in the master folder"},
      {{"--submissions", "out"}, "submissions: lies in the output folder"},
      {{"--submissions", "out/bad"}, "submissions: lies in the folder of refused files"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    Net net;
    net.put(net.master, "z1", kZone1);
    // The folders must exist for the overlap to count, as the last part of this test shows.
    fs::create_directories(net.out / "bad");
    const std::map<std::string, std::string> before = snapshot(net.dir.path());
    const std::string config = net.config("composite");
    std::vector<std::string> args = c.options;
    for (std::string& a : args)
      if (a.rfind("master", 0) == 0 || a.rfind("out", 0) == 0) a = (net.dir.path() / a).string();
    args.insert(args.end(), {"--date", "2027-01-01", config});
    const Captured r = make(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    std::map<std::string, std::string> after = snapshot(net.dir.path());
    // The configuration is written after the first snapshot, so it has to be left out before the
    // two are compared.
    after.erase("tamrel-make.toml");
    std::map<std::string, std::string> expected = before;
    expected.erase("tamrel-make.toml");
    EXPECT_EQ(after, expected);
  }
  // A submission folder not made yet holds nothing: no overlap, wherever
  // the output goes.
  Net net;
  net.put(net.master, "z1", kZone1);
  fs::remove(net.inbound);
  // The output here is the folder in which inbound would lie and in which the master lies. Neither
  // stands in the way: the first does not exist, and only an output that is the master itself is
  // refused.
  const Captured r = make({"--output", net.dir.path().string(), "--date", "2027-01-01", net.config("composite")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(MakeConfig, OptionsWinOverTheFile) {
  Net net;
  net.put(net.master, "z1", kZone1);
  const Captured r =
      make({"--name", "OtherNet", "--list-name", "ZONELIST", "--date", "2027-01-01", net.config("composite")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The new name shows in the header and the new list name in the file's. The configuration says
  // TestNet and sets no list name, so both come from the options.
  EXPECT_EQ(read_bytes((net.out / "ZONELIST.001").string()).rfind(";A OtherNet Nodelist for Friday", 0), 0u);
}

TEST(MakeDates, DayNumbersAndHeaders) {
  // The dates lie around the leap day: day 60 is February 29 in 2024 but March 1 in 2023, and also
  // in 2100, a century year that is no leap year. The day number is padded to three digits and the
  // CRC to five, so 2616 is printed as 02616.
  const struct {
    int y, m, d;
    int day_number;
    const char* header;
  } kCases[] = {
      {1997, 1, 3, 3, ";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616"},
      {1996, 12, 27, 362, ";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 02616"},
      {1996, 12, 31, 366, ";A FidoNet Nodelist for Tuesday, December 31, 1996 -- Day number 366 : 02616"},
      {2024, 2, 29, 60, ";A FidoNet Nodelist for Thursday, February 29, 2024 -- Day number 060 : 02616"},
      {2023, 3, 1, 60, ";A FidoNet Nodelist for Wednesday, March 1, 2023 -- Day number 060 : 02616"},
      {2100, 3, 1, 60, ";A FidoNet Nodelist for Monday, March 1, 2100 -- Day number 060 : 02616"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(tamrel_make_day_number(c.y, c.m, c.d), c.day_number) << c.header;
    EXPECT_EQ(header("FidoNet", c.y, c.m, c.d, 2616), c.header);
  }
  // A day its month does not have gives -1 and is not carried over into March.
  EXPECT_EQ(tamrel_make_day_number(2023, 2, 29), -1);
  EXPECT_EQ(tamrel_make_day_number(2100, 2, 29), -1);
}

TEST(MakeDates, TheNextPublishDay) {
  // The weekday to publish on is a number: 3 is Wednesday, 4 Thursday and 5 Friday, as the dates
  // expected here show. The result is the first such day on or after the given date.
  const struct {
    int y, m, d, publish;
    int ey, em, ed;
  } kCases[] = {
      {2026, 12, 30, 5, 2027, 1, 1},   // a Wednesday: Friday is in the new year
      {2027, 1, 1, 5, 2027, 1, 1},     // a Friday: that day
      {2027, 1, 2, 5, 2027, 1, 8},     // a Saturday: the Friday after
      {2024, 2, 26, 4, 2024, 2, 29},   // to the leap day
      {2023, 2, 27, 3, 2023, 3, 1},    // past February's end
  };
  for (const auto& c : kCases) {
    int y = 0, m = 0, d = 0;
    // Ends the test on a failure, since the three results are only worth comparing after a return
    // of 0.
    ASSERT_EQ(tamrel_make_next_publish_day(c.y, c.m, c.d, c.publish, &y, &m, &d), 0);
    // Puts a date into one number, 2027-01-01 becoming 20270101, so that a single comparison
    // covers year, month and day.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.ey * 10000 + c.em * 100 + c.ed) << c.y << "-" << c.m << "-" << c.d;
  }
  int y = 0, m = 0, d = 0;
  EXPECT_EQ(tamrel_make_next_publish_day(2023, 2, 29, 5, &y, &m, &d), -1);
  // 7 is past the last weekday, which is 6 when counted from Sunday as 0.
  EXPECT_EQ(tamrel_make_next_publish_day(2027, 1, 1, 7, &y, &m, &d), -1);
}

TEST(MakeDates, AListOnALeapDay) {
  Net net;
  net.put(net.master, "z1", kZone1);
  ASSERT_EQ(make({"--date", "2024-02-29", net.config("composite")}).status, 0);
  const std::string list = read_bytes((net.out / "NODELIST.060").string());
  EXPECT_EQ(list.rfind(";A TestNet Nodelist for Thursday, February 29, 2024 -- Day number 060 : ", 0), 0u) << list;
  // The same day in a common year is turned down by the command itself with status 2, and not only
  // by the date functions.
  EXPECT_EQ(make({"--date", "2023-02-29", net.config("composite")}).status, 2);
}

}  // namespace

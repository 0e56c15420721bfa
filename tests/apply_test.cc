// tamrel-apply in-process over generated weeks and small fixtures: the new
// list byte for byte, every way a diff or its inputs can be wrong (nothing
// written, nothing touched), and lists and diffs inside ZIP archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if TAMREL_TEST_ZIP
#include "archives.h"
#endif

#include "capture.h"
#include "frontend/apply_command.h"
#include "frontend/check_command.h"
#include "frontend/companion.h"
#include "nodelist_gen.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::read_bytes;
using tamrel::testing::TempDir;
using tamrel::testing::Week;

Captured apply(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-apply");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_apply(static_cast<int>(args.size()), args.data(), out, err);
  });
}

unsigned header_value(const std::string& list) {
  const std::string first = list.substr(0, list.find('\r'));
  return static_cast<unsigned>(std::stoul(first.substr(first.rfind(' ') + 1)));
}

TEST(ApplyCommand, TurnsLastWeeksListIntoThisWeeksByteForByte) {
  const TempDir dir;
  // Sizes past the 64 KiB read chunk put lines across chunk boundaries.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Week w = tamrel::testing::make_week(seed, seed == 3 ? 400000 : 40000);
    const std::string old_path = dir.write("NODELIST.338", w.old_list);
    const std::string diff_path = dir.write("NODEDIFF.345", w.diff);
    const std::string new_path = (dir.path() / "NODELIST.345").string();
    fs::remove(new_path);
    // Without -o the new list is named from the diff, beside the old one.
    const Captured r = apply({old_path.c_str(), diff_path.c_str()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, new_path + ": OK " + std::to_string(header_value(w.new_list)) + "\n");
    EXPECT_EQ(read_bytes(new_path), w.new_list);
    EXPECT_EQ(read_bytes(old_path), w.old_list);
    EXPECT_EQ(read_bytes(diff_path), w.diff);
  }
}

std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(ApplyCommand, RefusesEveryBrokenInputAndWritesNothing) {
  const Week w = tamrel::testing::make_week(5, 20000);
  const std::string diff_body = w.diff.substr(0, w.diff.size() - 1);  // without its 0x1A
  const std::string last_c = diff_body.substr(diff_body.rfind("\r\nC") + 2);
  struct Case {
    const char* name;
    std::string old_list;
    std::string diff;
    int status;
    std::string message;  // a part of what standard error says
  };
  const std::string added = w.diff.substr(w.diff.find("New_System"), 10);
  const TempDir dir;
  const Case cases[] = {
      {"another list's diff", w.old_list, replace_once(w.diff, "Day number 338", "Day number 331"), 3,
       "is not a diff of"},
      {"a damaged added line", w.old_list, replace_once(w.diff, "New_System", "New_Systen"), 1,
       "diff applied to " + (dir.path() / "old").string() + ": the result does not match its header: header "},
      {"a damaged old list", replace_once(w.old_list, "System_", "Systen_"), w.diff, 1,
       "the result does not match its header"},
      {"an unknown command", w.old_list, replace_once(w.diff, "\r\nD1\r\n", "\r\nX1\r\n"), 2,
       ": line 2: not a command"},
      {"a count of 0", w.old_list, replace_once(w.diff, "\r\nD1\r\n", "\r\nD0\r\n"), 2, ": line 2: a count of 0"},
      {"no count", w.old_list, replace_once(w.diff, "\r\nD1\r\n", "\r\nD\r\n"), 2, ": line 2: a command without a count"},
      {"an oversized count", w.old_list, replace_once(w.diff, "\r\nD1\r\n", "\r\nD1234567890\r\n"), 2,
       ": line 2: a count too large"},
      {"a C past the old list", w.old_list, diff_body + "C5\r\n\x1A", 2, "runs past the end of the old list"},
      {"a D past the old list", w.old_list, diff_body + "D1\r\n", 2, "this D runs past the end of the old list"},
      {"a diff that ends inside an A block", w.old_list, diff_body + "A3\r\nonly one line\r\n", 2,
       "the diff ends inside this A block"},
      {"a diff that stops early", w.old_list, diff_body.substr(0, diff_body.size() - last_c.size()), 1,
       "the result does not match its header"},
      {"an empty diff", w.old_list, "", 3, "is not a diff of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_path = dir.write("old", c.old_list);
    const std::string diff_path = dir.write("diff", c.diff);
    const std::string new_path = dir.write("new", "last week's result, to be kept");
    const Captured r = apply({"-o", new_path.c_str(), old_path.c_str(), diff_path.c_str()});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_bytes(new_path), "last week's result, to be kept");
    EXPECT_EQ(read_bytes(old_path), c.old_list);
    EXPECT_EQ(read_bytes(diff_path), c.diff);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
        << "a temporary file was left behind";
  }
}

TEST(ApplyCommand, NeverWritesOverAnInputAndSaysWhatItNeeds) {
  const Week w = tamrel::testing::make_week(6, 5000);
  const TempDir dir;
  const std::string old_path = dir.write("NODELIST.338", w.old_list);
  const std::string diff_path = dir.write("diff.txt", w.diff);
  Captured r = apply({"-o", old_path.c_str(), old_path.c_str(), diff_path.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is an input"), std::string::npos) << r.err;
  EXPECT_EQ(read_bytes(old_path), w.old_list);
  // No NODEDIFF name to take the day from: ask for -o.
  r = apply({old_path.c_str(), diff_path.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("name it with -o NEW"), std::string::npos) << r.err;
  r = apply({old_path.c_str()});
  EXPECT_EQ(r.status, 2);
  r = apply({"-o"});
  EXPECT_EQ(r.status, 2);
  r = apply({"-o", (dir.path() / "no such folder" / "x").string().c_str(), old_path.c_str(), diff_path.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  r = apply({old_path.c_str(), (dir.path() / "missing").string().c_str(), "-o", "x"});
  EXPECT_EQ(r.status, 2);
}

TEST(ApplyCommand, CarriesLinesLongerThanAnyReadWhole) {
  // A 200 KB comment line in the old list, copied, and one in the diff,
  // added: both span several reads.
  Week w = tamrel::testing::make_week(4, 10000);
  const std::string long_line = ";S " + std::string(200000, 'x') + "\r\n";
  const auto body_of = [](const std::string& list) {
    return list.substr(list.find('\n') + 1, list.size() - list.find('\n') - 2);
  };
  const std::string old_body = long_line + body_of(w.old_list);
  const std::string new_body = long_line + body_of(w.new_list) + long_line;
  const std::string old_list = tamrel::testing::header_line(338, tamrel::testing::crc_by_definition(old_body)) + old_body + "\x1A";
  const std::string new_list = tamrel::testing::header_line(345, tamrel::testing::crc_by_definition(new_body)) + new_body + "\x1A";
  // The generated diff's commands, shifted by the one line put in front.
  std::string diff = old_list.substr(0, old_list.find('\n') + 1) + "D1\r\nA1\r\n" +
                     new_list.substr(0, new_list.find('\n') + 1) + "C1\r\n";
  const std::string generated = w.diff.substr(0, w.diff.size() - 1);
  std::size_t at = generated.find('\n') + 1;          // past the old header
  at = generated.find('\n', at) + 1;                   // past D1
  at = generated.find('\n', at) + 1;                   // past A1
  at = generated.find('\n', at) + 1;                   // past the new header
  diff += generated.substr(at) + "A1\r\n" + long_line + "\x1A";
  const TempDir dir;
  const std::string old_path = dir.write("old", old_list);
  const std::string diff_path = dir.write("diff", diff);
  const std::string new_path = (dir.path() / "new").string();
  const Captured r = apply({"-o", new_path.c_str(), old_path.c_str(), diff_path.c_str()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(new_path), new_list);
}

TEST(ApplyCommand, NamesTheNewListAfterTheDiff) {
  const std::string header = ";A Net Nodelist for Friday -- Day number 345 : 12345";
  EXPECT_EQ(tamrel::frontend::default_new_name("lists/NODELIST.338", "in/NODEDIFF.345", ""), "lists/NODELIST.345");
  EXPECT_EQ(tamrel::frontend::default_new_name("nodelist.338", "nodediff.345", ""), "nodelist.345");
  EXPECT_EQ(tamrel::frontend::default_new_name("a/NODELIST.Z38", "b/NODEDIFF.Z45", header), "a/NODELIST.345");
  EXPECT_EQ(tamrel::frontend::default_new_name("NODELIST.360", "NODEDIFF.A05",
                                               ";A Net Nodelist -- Day number 5 : 00001"),
            "NODELIST.005");
  EXPECT_EQ(tamrel::frontend::default_new_name("x", "NODEDIFF.Z45", ";A no day here : 1"), "");
  EXPECT_EQ(tamrel::frontend::default_new_name("x", "diff.345", header), "");
}

#if TAMREL_TEST_ZIP
using tamrel::testing::write_zip;

TEST(ApplyCommand, TakesListsAndDiffsFromZipArchivesByTheirContent) {
  const Week w = tamrel::testing::make_week(8, 30000);
  const Week earlier = tamrel::testing::make_week(9, 30000, 331);
  const TempDir dir;
  const std::string plain_old = dir.write("NODELIST.338", w.old_list);
  const std::string plain_diff = dir.write("NODEDIFF.345", w.diff);
  const auto path = [&](const char* name) { return (dir.path() / name).string(); };
  write_zip(path("NODEDIFF.Z45"), {{"NODEDIFF.345", w.diff}});
  // A list beside a stale diff; two lists of different weeks.
  write_zip(path("NODELIST.Z38"), {{"NODEDIFF.338", earlier.diff}, {"NODELIST.338", w.old_list}});
  write_zip(path("TWO.ZIP"), {{"NODELIST.331", earlier.old_list}, {"NODELIST.338", w.old_list}});
  struct Case {
    const char* name;
    std::string old_list, diff;
  };
  const Case cases[] = {
      {"a packed diff", plain_old, path("NODEDIFF.Z45")},
      {"a packed list beside a stale diff", path("NODELIST.Z38"), plain_diff},
      {"both packed", path("NODELIST.Z38"), path("NODEDIFF.Z45")},
      {"two lists of different weeks", path("TWO.ZIP"), path("NODEDIFF.Z45")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("NODELIST.345"));
    const Captured r = apply({c.old_list.c_str(), c.diff.c_str()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path("NODELIST.345") + ": OK " + std::to_string(header_value(w.new_list)) + "\n");
    EXPECT_EQ(read_bytes(path("NODELIST.345")), w.new_list);
  }

  // No list that this diff edits, one of a wrong kind, and two that fit but differ.
  write_zip(path("OTHER.ZIP"), {{"NODELIST.331", earlier.old_list}});
  Captured r = apply({path("OTHER.ZIP").c_str(), plain_diff.c_str(), "-o", "unused"});
  EXPECT_EQ(r.status, 3) << r.err;
  write_zip(path("DIFFS.ZIP"), {{"NODEDIFF.345", w.diff}});
  r = apply({path("DIFFS.ZIP").c_str(), plain_diff.c_str(), "-o", "unused"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("holds no nodelist"), std::string::npos) << r.err;
  write_zip(path("CLASH.ZIP"), {{"A.338", w.old_list}, {"B.338", replace_once(w.old_list, "System_", "Systen_")}});
  r = apply({path("CLASH.ZIP").c_str(), plain_diff.c_str(), "-o", "unused"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("more than one member fits, and they differ: A.338, B.338"), std::string::npos) << r.err;
  // A compressed list where the diff goes: what it holds, in words.
  dir.write("LIST.gz", tamrel::testing::pack(tamrel::testing::Packing::kGzip, {{"NODELIST.338", w.old_list}}));
  r = apply({plain_old.c_str(), path("LIST.gz").c_str(), "-o", "unused"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(": the archive holds no nodediff, only a nodelist\n"), std::string::npos) << r.err;
  // More diffs than are weighed: said so, not taken for no diff at all.
  tamrel::testing::Members many;
  for (int i = 0; i < 4097; ++i) many.emplace_back(std::to_string(i) + ".345", w.diff.substr(0, w.diff.find('\n', w.diff.find('\n') + 1) + 1));
  write_zip(path("MANY.ZIP"), many);
  r = apply({plain_old.c_str(), path("MANY.ZIP").c_str(), "-o", "unused"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(": the archive holds more than 4096 nodediffs, more than are weighed; refused"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(path("unused")));
}

TEST(ApplyCommand, RefusesEmptyAndDamagedArchivesClearly) {
  const Week w = tamrel::testing::make_week(10, 5000);
  const TempDir dir;
  const auto path = [&](const char* name) { return (dir.path() / name).string(); };
  const std::string plain_old = dir.write("NODELIST.338", w.old_list);
  write_zip(path("EMPTY.ZIP"), {});
  write_zip(path("GOOD.ZIP"), {{"NODEDIFF.345", w.diff}});
  std::string damaged = read_bytes(path("GOOD.ZIP"));
  for (std::size_t i = 60; i < damaged.size() - 40; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  dir.write("DAMAGED.ZIP", damaged);
  for (const char* archive : {"EMPTY.ZIP", "DAMAGED.ZIP"}) {
    SCOPED_TRACE(archive);
    const Captured r = apply({plain_old.c_str(), path(archive).c_str(), "-o", path("NEW").c_str()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("tamrel-apply: " + path(archive) + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(path("NEW")));
  }
}

TEST(CheckCommand, ChecksEveryListInAnArchive) {
  const Week w = tamrel::testing::make_week(11, 5000);
  const TempDir dir;
  const std::string zip = (dir.path() / "NODELIST.Z45").string();
  write_zip(zip, {{"NODEDIFF.345", w.diff}, {"NODELIST.345", w.new_list}, {"NODELIST.338", w.old_list}});
  const std::vector<const char*> plain = {"tamrel-check", zip.c_str()};
  Captured r = capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_check(2, plain.data(), out, err);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, zip + ":NODELIST.345: OK " + std::to_string(header_value(w.new_list)) + "\n" + zip +
                       ":NODELIST.338: OK " + std::to_string(header_value(w.old_list)) + "\n");
  const std::vector<const char*> json = {"tamrel-check", "--json", zip.c_str()};
  r = capture([&](std::FILE* out, std::FILE* err) { return tamrel::frontend::run_check(3, json.data(), out, err); });
  // The diff beside the lists is skipped, and says so in JSON only.
  const std::string file = "{\"file\":" + tamrel::frontend::json_string(zip) + ",\"member\":";
  EXPECT_EQ(r.out.rfind(file + "\"NODEDIFF.345\",\"status\":\"skipped\"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n" + file + "\"NODELIST.345\",\"status\":\"ok\""), std::string::npos) << r.out;
  const std::string empty = (dir.path() / "EMPTY.ZIP").string();
  write_zip(empty, {});
  const std::vector<const char*> none = {"tamrel-check", empty.c_str()};
  r = capture([&](std::FILE* out, std::FILE* err) { return tamrel::frontend::run_check(2, none.data(), out, err); });
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the archive is empty"), std::string::npos) << r.err;
}
#endif

}  // namespace

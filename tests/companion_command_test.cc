// tamrel-check and tamrel-stamp in-process, over small fixture lists made
// here: what each prints, the status, and what stamping does to the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "capture.h"
#include "frontend/check_command.h"
#include "frontend/companion.h"
#include "frontend/stamp_command.h"
#include "reference_crc.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::crc_by_definition;
using tamrel::testing::read_bytes;
using tamrel::testing::TempDir;

const std::string kBody =
    "Zone,9,Lantern_Zone,Nowhere,Zone_Coordinator,-Unpublished-,300,CM,IBN\r\n"
    ",1,First_Node,Somewhere,Sysop_One,-Unpublished-,300,CM\r\n";
const unsigned kGood = crc_by_definition(kBody);  // 5 digits, as it happens

std::string header(const std::string& field) {
  return ";A LanternNet Nodelist for Friday -- Day number 345 : " + field + "\r\n";
}

std::string lf_only(std::string s) {
  for (std::size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

Captured check(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-check");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_check(static_cast<int>(args.size()), args.data(), out, err);
  });
}

Captured stamp(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-stamp");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_stamp(static_cast<int>(args.size()), args.data(), out, err);
  });
}

TEST(CheckCommand, SaysOneLinePerFileAndReturnsTheWorstStatus) {
  const TempDir dir;
  const std::string good = std::to_string(kGood);
  struct Case {
    const char* name;
    std::string contents;  // empty: the file does not exist
    std::string line;
    int status;
  };
  const Case cases[] = {
      {"ok", header(good) + kBody + "\x1A", ": OK " + good + "\n", 0},
      {"failed", header("00001") + kBody, ": FAILED header 1, body " + good + "\n", 1},
      {"converted", lf_only(header(good) + kBody),
       ": FAILED header " + good + ", body " + std::to_string(crc_by_definition(lf_only(kBody))) +
           ", matches with CR LF line ends\n",
       1},
      {"no crc", ";A no field\r\n" + kBody, ": NO CRC body " + good + "\n", 1},
      {"empty", "", "", 2},
  };
  std::vector<std::string> paths;
  std::string all_lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        c.contents.empty() ? (dir.path() / c.name).string() : dir.write(c.name, c.contents);
    paths.push_back(path);
    const Captured r = check({path.c_str()});
    EXPECT_EQ(r.status, c.status);
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("tamrel-check: " + path + ": ", 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.out, path + c.line);
      EXPECT_EQ(r.err, "");
      all_lines += path + c.line;
    }
  }
  // All at once: in order, the unreadable one on standard error, status 2.
  std::vector<const char*> args;
  for (const auto& p : paths) args.push_back(p.c_str());
  Captured r = check(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, all_lines);
  // Without the unreadable one the worst is 1; --quiet drops the OK line;
  // --status drops every line.
  args.pop_back();
  r = check(args);
  EXPECT_EQ(r.status, 1);
  args.push_back("--quiet");
  r = check(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, all_lines.substr(all_lines.find('\n') + 1));
  args.back() = "--status";
  r = check(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(check({paths[0].c_str()}).status, 0);
}

TEST(CheckCommand, JsonLinesCarryEveryFieldAndAreValidWhateverThePath) {
  const TempDir dir;
  const std::string ok = dir.write("ok", header(std::to_string(kGood)) + kBody);
  const std::string nocrc = dir.write("nocrc", ";A none\n" + kBody);
  const std::string missing = (dir.path() / "missing").string();
  const Captured r = check({"--json", ok.c_str(), nocrc.c_str(), missing.c_str()});
  EXPECT_EQ(r.status, 2);
  const std::string g = std::to_string(kGood);
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "{\"file\":" + tamrel::frontend::json_string(ok) + ",\"status\":\"ok\",\"header\":" +
                      g + ",\"body\":" + g + ",\"crlf_body\":" + g + ",\"error\":null}");
  std::getline(lines, line);
  EXPECT_EQ(line, "{\"file\":" + tamrel::frontend::json_string(nocrc) +
                      ",\"status\":\"no-crc\",\"header\":null,\"body\":" + g + ",\"crlf_body\":" + g +
                      ",\"error\":null}");
  std::getline(lines, line);
  EXPECT_NE(line.find("\"status\":\"error\",\"header\":null,\"body\":null,\"crlf_body\":null,"
                      "\"error\":\""),
            std::string::npos)
      << line;

  const struct {
    std::string in, out;
  } strings[] = {
      {"plain.txt", "\"plain.txt\""},
      {"quote\" back\\slash", "\"quote\\\" back\\\\slash\""},
      {"tab\tnl\ncr\r\x01\x7f", "\"tab\\u0009nl\\u000acr\\u000d\\u0001\\u007f\""},
      {"\xC3\xBC\xC3\x9F \xE8\x8A\x82 \xF0\x9F\x98\x80", "\"\xC3\xBC\xC3\x9F \xE8\x8A\x82 \xF0\x9F\x98\x80\""},
      {"latin1 \xE9!", "\"latin1 \xEF\xBF\xBD!\""},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD, surrogate "
                                                    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut \xE8\x8A", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& s : strings) EXPECT_EQ(tamrel::frontend::json_string(s.in), s.out);
}

TEST(CheckCommand, ReadsItsCommandLineAsUsersExpect) {
  const TempDir dir;
  const std::string ok = header(std::to_string(kGood)) + kBody;
  // A file named like an option, after --.
  const fs::path odd = dir.path() / "--quiet";
  dir.write("--quiet", ok);
  const std::string odd_name = odd.string();
  Captured r = check({"--", odd_name.c_str()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, odd_name + ": OK " + std::to_string(kGood) + "\n");

  r = check({});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no FILE"), std::string::npos);
  r = check({"--bogus", odd_name.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tamrel-check: unknown option '--bogus'\nTry 'tamrel-check --help' for more information.\n");
  r = check({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: tamrel-check [OPTION]... FILE...\n", 0), 0u);
  r = check({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("tamrel-check (tamrel) 1.0\n", 0), 0u);
}

struct StampCase {
  const char* name;
  std::string field;  // as it stands in the header
};

TEST(StampCommand, ReplacesOnlyTheDigitsWithFiveAndKeepsEveryOtherByte) {
  const TempDir dir;
  const std::string good = std::to_string(kGood);
  char padded[8];
  std::snprintf(padded, sizeof padded, "%05u", kGood);
  const std::string tail = "\x1A" "after the mark\r\n";
  const StampCase cases[] = {
      {"five digits", "00001"}, {"one digit", "7"}, {"three digits", "123"},
      {"trailing blanks", "65535  "},
      // Five digits no CRC can be: a placeholder, replaced as any value is.
      {"placeholder", "99999"},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = header(c.field) + kBody + tail;
    const std::string path = dir.write(c.name, before);
    const Captured r = stamp({path.c_str()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, path + ": stamped " + good + "\n");
    EXPECT_EQ(r.err, "");
    std::string digits = c.field;
    const std::string blanks = digits.substr(digits.find_last_not_of(' ') + 1);
    EXPECT_EQ(read_bytes(path), header(padded + blanks) + kBody + tail);
    EXPECT_EQ(check({path.c_str()}).status, 0);
  }
  const auto left = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  EXPECT_EQ(left, static_cast<long>(std::size(cases))) << "a temporary file was left behind";
}

TEST(StampCommand, LeavesAnAlreadyRightFileUnwritten) {
  const TempDir dir;
  char padded[8];
  std::snprintf(padded, sizeof padded, "%05u", kGood);
  const std::string path = dir.write("right", header(padded) + kBody);
  const auto mtime = fs::last_write_time(path);
#ifndef _WIN32
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
#endif
  const Captured r = stamp({path.c_str()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, path + ": already " + std::to_string(kGood) + "\n");
  EXPECT_EQ(fs::last_write_time(path), mtime);
#ifndef _WIN32
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
#endif
  // The same value written with fewer digits is not "already": it gets five.
  const std::string short_field = dir.write("short", header(std::to_string(kGood % 1000)) + kBody);
  const std::string three = dir.write("three", header("0") + kBody);
  EXPECT_EQ(stamp({three.c_str()}).out, three + ": stamped " + std::to_string(kGood) + "\n");
}

TEST(StampCommand, RefusesWhatItCannotStampAndTouchesNothing) {
  const TempDir dir;
  const std::string no_field = ";A no field here\r\n" + kBody;
  const std::string nofield = dir.write("nofield", no_field);
  const std::string stale = dir.write("stale", header("00001") + kBody);
  const std::string missing = (dir.path() / "missing").string();

  Captured r = stamp({nofield.c_str()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tamrel-stamp: " + nofield + ": the first line has no CRC field\n");
  EXPECT_EQ(read_bytes(nofield), no_field);

  // The others are still stamped; the highest status applies.
  r = stamp({missing.c_str(), nofield.c_str(), stale.c_str(), "-"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, stale + ": stamped " + std::to_string(kGood) + "\n");
  EXPECT_NE(r.err.find("tamrel-stamp: " + missing + ": "), std::string::npos);
  EXPECT_NE(r.err.find("tamrel-stamp: -: standard input cannot be stamped"), std::string::npos);
  EXPECT_EQ(stamp({dir.path().string().c_str()}).status, 2);  // a folder
  EXPECT_EQ(stamp({}).status, 2);
  EXPECT_EQ(stamp({"--quiet", stale.c_str()}).status, 2);
}

TEST(StampCommand, StampsAFileNamedAsLongAsTheFileSystemAllows) {
  // The temporary name beside it is short: it cannot make the name too long.
  const TempDir dir;
  const std::string path = dir.write(std::string(250, 'n'), header("00001") + kBody);
  const Captured r = stamp({path.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(check({path.c_str()}).status, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

#ifndef _WIN32
TEST(StampCommand, FollowsASymbolicLinkAndKeepsThePermissions) {
  const TempDir dir;
  const std::string target = dir.write("target", header("00001") + kBody);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string link = (dir.path() / "link").string();
  ASSERT_EQ(::symlink("target", link.c_str()), 0);
  const Captured r = stamp({link.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(check({target.c_str()}).status, 0);
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(StampCommand, AFolderThatRefusesNewFilesLeavesTheOriginal) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder; see the file-size case in cli tests";
  const TempDir dir;
  const std::string contents = header("00001") + kBody;
  const std::string path = dir.write("list", contents);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const Captured r = stamp({path.c_str()});
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_bytes(path), contents);
}
#endif

}  // namespace

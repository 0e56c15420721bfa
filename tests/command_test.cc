// The front end in-process: the run-time revision check, the usage text and
// the result line, with the streams captured in temporary files.
#include "frontend/command.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "temp_dir.h"

namespace {

using tamrel::testing::TempDir;

using Outcome = tamrel::testing::Captured;

Outcome run(std::vector<const char*> args, unsigned revision = UINT_MAX) {
  return tamrel::testing::capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_command(static_cast<int>(args.size()), args.data(), revision,
                                         out, err);
  });
}

const char kUsage[] =
    "Tamrel 1.0 -- Nodelist CRC Check Utility\n"
    "\n"
    "Usage: tamrel nodelist-file\n"
    "\n"
    "Tamrel calculates the real crc16 that is expected\n"
    "for a given file. This is useful when editing or\n"
    "creating nodelists manually.\n";

std::string too_old(unsigned revision) {
  return "Version " + std::to_string(revision) +
         " of emx.dll is too old, aborting!\n"
         "Remove all but the latest emx runtime dlls\n"
         "from directories in your LIBPATH!";
}

TEST(Command, RefusesARuntimeOfRevision49OrLessBeforeLookingAtArguments) {
  TempDir dir;
  const std::string file = dir.write("n", "h\nabc");
  for (unsigned revision : {49u, 0u}) {
    for (const auto& args : {std::vector<const char*>{"tamrel"},
                             std::vector<const char*>{"tamrel", file.c_str()}}) {
      const Outcome o = run(args, revision);
      EXPECT_EQ(o.status, 9);
      EXPECT_EQ(o.err, too_old(revision));
      EXPECT_EQ(o.out, "");
    }
  }
}

TEST(Command, RunsNormallyFromRevision50Up) {
  TempDir dir;
  const std::string file = dir.write("n", "h\nabc");
  for (unsigned revision : {50u, UINT_MAX}) {
    const Outcome o = run({"tamrel", file.c_str()}, revision);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "crc16=40406\n");
    EXPECT_EQ(o.err, "");
  }
}

TEST(Command, PrintsUsageWithoutAnArgument) {
  const Outcome o = run({"tamrel"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, kUsage);
  EXPECT_EQ(o.out, "");
}

TEST(Command, FailsSilentlyOnAFileItCannotRead) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  const Outcome o = run({"tamrel", missing.c_str()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
}

TEST(Command, PrintsTheValueInPlainDecimal) {
  // Bodies chosen for their values: small, zero, the top of the range and
  // values with the sign bit of a 16-bit integer set.
  struct Case {
    std::string body;
    const char* line;
  };
  const Case cases[] = {
      {"", "crc16=0\n"},
      {"\x6C\xFA", "crc16=18\n"},
      {"\x84\xCF", "crc16=65535\n"},
      {"\x88\x10", "crc16=32768\n"},
      {"abc", "crc16=40406\n"},
  };
  TempDir dir;
  int serial = 0;
  for (const Case& c : cases) {
    const std::string file = dir.write(std::to_string(serial++), "header\r\n" + c.body);
    const Outcome o = run({"tamrel", file.c_str(), "ignored", "--also-ignored"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.line);
    EXPECT_EQ(o.err, "");
  }
}

}  // namespace

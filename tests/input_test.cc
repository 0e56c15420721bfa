// Operands as users really hand them over: archives of every format,
// distribution packs holding more than lists, nested archives, names that
// could forge an output line, and the one reading of the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/documents.h"
#include "capture.h"
#include "frontend/apply_command.h"
#include "frontend/check_command.h"
#include "frontend/command.h"
#include "frontend/companion.h"
#include "frontend/stamp_command.h"
#include "nodelist_gen.h"
#include "temp_dir.h"
#if TAMREL_TEST_ZIP
#include "archives.h"
#endif

namespace {

using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::TempDir;
using tamrel::testing::Week;

Captured check(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-check");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_check(static_cast<int>(args.size()), args.data(), out, err);
  });
}

Captured apply(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-apply");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_apply(static_cast<int>(args.size()), args.data(), out, err);
  });
}

std::string header_value(const std::string& list) {
  const std::string first = list.substr(0, list.find('\r'));
  return std::to_string(std::stoul(first.substr(first.rfind(' ') + 1)));
}

TEST(Companion, NamesThatCouldForgeALineAreEscaped) {
  const struct {
    const char* name;
    const char* shown;
    bool escaped;
  } cases[] = {
      {"NODELIST.345", "NODELIST.345", false},
      {"a\nb: OK 1", "a\\nb: OK 1", true},
#ifdef _WIN32
      {"C:\\FIDO\\NODELIST", "C:\\FIDO\\NODELIST", false},  // a path, not a name to escape
      {"C:\\FIDO\\a\nb", "C:\\\\FIDO\\\\a\\nb", true},
#else
      {"C:\\FIDO\\NODELIST", "C:\\\\FIDO\\\\NODELIST", true},
#endif
      {"tab\there\r", "tab\\there\\r", true},
      {"bell\a", "bell\\x07", true},
      {"Zürich", "Zürich", false},
      // C1: as UTF-8, and as a byte no valid sequence holds; a valid
      // sequence whose last byte is 0x9B is no control, nor is Latin-1.
      {"csi\xC2\x9B" "2J", "csi\\xc2\\x9b2J", true},
      {"csi\x9B" "2J", "csi\\x9b2J", true},
      {"nel\xC2\x85\xC2\xA0", "nel\\xc2\\x85\xC2\xA0", true},
      {"Kraków Śląsk \xC5\x9B", "Kraków Śląsk \xC5\x9B", false},
      {"caf\xE9", "caf\xE9", false},
  };
  for (const auto& c : cases) {
    bool escaped;
    EXPECT_EQ(tamrel::frontend::shown_name(c.name, &escaped), c.shown);
    EXPECT_EQ(escaped, c.escaped) << c.name;
  }
#ifndef _WIN32  // Windows names hold no control characters
  const TempDir dir;
  const Week w = tamrel::testing::make_week(3, 2000);
  const std::string forged = dir.write("a\nb: OK 1", w.new_list);
  const Captured r = check({forged.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  // One line, marked as escaped: no second line can pass for a result.
  bool escaped;
  EXPECT_EQ(r.out, "\\" + tamrel::frontend::shown_name(forged, &escaped) + ": OK " + header_value(w.new_list) + "\n");
#endif
}

TEST(Companion, OneReadingOfTheCommandLine) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(4, 2000);
  const std::string old_list = dir.write("NODELIST.338", w.old_list);
  const std::string diff = dir.write("NODEDIFF.345", w.diff);
  const std::string out_path = (dir.path() / "OUT").string();
  const std::string joined = "-o" + out_path;
  const std::string long_form = "--output=" + out_path;
  // A value in each of its forms, anywhere among the operands.
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"-o", out_path.c_str(), old_list.c_str(), diff.c_str()},
        std::vector<const char*>{old_list.c_str(), joined.c_str(), diff.c_str()},
        std::vector<const char*>{old_list.c_str(), diff.c_str(), long_form.c_str()},
        std::vector<const char*>{old_list.c_str(), "--output", out_path.c_str(), diff.c_str()}}) {
    std::remove(out_path.c_str());
    const Captured r = apply(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out_path + ": OK " + header_value(w.new_list) + "\n");
  }
  const struct {
    std::vector<const char*> args;
    const char* message;
  } refused[] = {
      {{old_list.c_str(), diff.c_str(), "--output="}, "option '--output' needs a value that is not empty"},
      {{old_list.c_str(), diff.c_str(), "-o"}, "option '-o' needs a value"},
      {{"-x", old_list.c_str(), diff.c_str()}, "unknown option '-x'"},
      {{"--frobnicate=1", old_list.c_str(), diff.c_str()}, "unknown option '--frobnicate'"},
      {{"--version=2", old_list.c_str(), diff.c_str()}, "option '--version' takes no value"},
  };
  for (const auto& c : refused) {
    const Captured r = apply(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("tamrel-apply: ") + c.message + "\nTry 'tamrel-apply --help' for more information.\n");
  }
  // Bundled short options; "--" makes what follows an operand.
  dir.write("-q", w.new_list);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const Captured quiet = check({"-qs", "--", "-q"});
  const Captured r = check({"--json", "--", "-q"});
  std::filesystem::current_path(was);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\"file\":\"-q\",\"status\":\"ok\"", 0), 0u) << r.out;
}

TEST(Companion, EachCommandDescribesItself) {
  using Command = int (*)(int, const char* const*, std::FILE*, std::FILE*);
  const struct {
    const char* name;
    Command run;
    const char* purpose;
  } commands[] = {{"tamrel-check", tamrel::frontend::run_check, "Check that each nodelist"},
                  {"tamrel-stamp", tamrel::frontend::run_stamp, "Write the CRC-16"},
                  {"tamrel-apply", tamrel::frontend::run_apply, "Apply the nodediff"}};
  for (const auto& c : commands) {
    const char* args[] = {c.name, "--version"};
    const Captured r = capture([&](std::FILE* out, std::FILE* err) { return c.run(2, args, out, err); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string(c.name) + " (tamrel) ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(std::string("\n") + c.purpose), std::string::npos) << r.out;
  }
}

TEST(CheckCommand, ANodediffIsRefusedAsOneWhetherNamedOrPacked) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(5, 3000);
  const std::string diff = dir.write("NODEDIFF.345", w.diff);
  Captured r = check({diff.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tamrel-check: " + diff + ": is a nodediff, not a nodelist; apply it with tamrel-apply\n");
#if TAMREL_TEST_ZIP
  using tamrel::testing::pack;
  using tamrel::testing::Packing;
  const std::string zip = dir.write("NODEDIFF.Z45", pack(Packing::kZip, {{"NODEDIFF.345", w.diff}}));
  r = check({zip.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamrel-check: " + zip +
                       ":NODEDIFF.345: is a nodediff, not a nodelist; apply it with tamrel-apply\n");
  const std::string docs =
      dir.write("DOCS.ZIP", pack(Packing::kZip, {{"FILE_ID.DIZ", "LanternNet weekly\r\n"}, {"README", "hi\n"},
                                                 {"WEEK.DIZ", "LanternNet nodelist, week : 50\r\n"}}));
  r = check({docs.c_str()});
  EXPECT_EQ(r.status, 2);
  // A first line ending in what reads as a CRC field is still no header
  // unless it is a comment.
  EXPECT_EQ(r.err, "tamrel-check: " + docs +
                       ": the archive holds no nodelist, only FILE_ID.DIZ (other), README (other), WEEK.DIZ (other)\n");
  // A compressed single file is judged as the file itself would be.
  const std::string text = dir.write("TEXT.GZ", pack(Packing::kGzip, {{"TEXT", "a note\r\n"}}));
  r = check({text.c_str()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, text + ": NO CRC body 0\n");
  // However many documents come before it, a diff is told as one.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 20; ++i) many.push_back({"README" + std::to_string(i), "hi\n"});
  many.push_back({"NODEDIFF.345", w.diff});
  const std::string late = dir.write("LATE.ZIP", pack(Packing::kZip, many));
  r = check({late.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("tamrel-check: " + late + ":NODEDIFF.345: is a nodediff, not a nodelist; apply it with tamrel-apply\n"),
            std::string::npos)
      << r.err;
#endif
}

TEST(CheckCommand, FormatsNoArchiveLibraryReadsAreNamed) {
  const TempDir dir;
  const struct {
    const char* bytes;
    std::size_t size;
    const char* format;
  } cases[] = {{"\x1A\x08NODELIST.345\0\0\0", 16, "ARC"}, {"\x60\xEA\x26\x00\x1E\x06\x01\x00", 8, "ARJ"}};
  for (const auto& c : cases) {
    const std::string path = dir.write(std::string("LIST.") + c.format, std::string(c.bytes, c.size));
    const Captured r = check({path.c_str()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamrel-check: " + path + ": an " + c.format +
                         " archive, which cannot be read here; unpack it first\n");
  }
}

// A block of zeros is how an empty tar ends, and how any file may open: a
// list behind it is still a list, with the CRC tamrel gives it, read plain,
// compressed or packed.
TEST(CheckCommand, ZerosBeforeAListMakeNoArchive) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(14, 2000);
  const std::string crc = header_value(w.new_list);
  const std::string zeroed = std::string(1024, '\0') + w.new_list;
  const struct {
    std::string name;
    std::string bytes;
    bool plain;
    const char* member;
  } cases[] = {
      {"511 zeros", zeroed.substr(513), true, nullptr},
      {"512 zeros", zeroed.substr(512), true, nullptr},
      {"1024 zeros", zeroed, true, nullptr},
#if TAMREL_TEST_ZIP
      {"gzip", tamrel::testing::pack(tamrel::testing::Packing::kGzip, {{"NODELIST.345", zeroed}}), false, nullptr},
      {"ZIP", tamrel::testing::pack(tamrel::testing::Packing::kZip, {{"NODELIST.345", zeroed}}), false,
       "NODELIST.345"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("zeros", c.bytes);
    if (c.plain) {
      const char* args[] = {"tamrel", path.c_str()};
      const Captured own = capture([&](std::FILE* out, std::FILE* err) {
        return tamrel::frontend::run_command(2, args, tamrel::frontend::kOldestRuntimeRevision, out, err);
      });
      EXPECT_EQ(own.out, "crc16=" + crc + "\n");
    }
    const Captured r = check({path.c_str()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tamrel::frontend::document_name(path, c.member) + ": OK " + crc + "\n");
  }
}

#if TAMREL_TEST_ZIP
using tamrel::testing::pack;
using tamrel::testing::Packing;

TEST(CheckCommand, ReadsEveryArchiveFormatByItsContent) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(6, 20000);
  const std::string ok = ": OK " + header_value(w.new_list) + "\n";
  const struct {
    Packing packing;
    const char* name;
    bool single;  // a compressed single file: the operand is the list
  } cases[] = {{Packing::kZip, "zip", false},   {Packing::kSevenZip, "7z", false},
               {Packing::kTar, "tar", false},   {Packing::kLha, "lha", false},
               {Packing::kGzip, "gzip", true},
#ifndef _WIN32  // the Windows build's libarchive has zlib and no other compressor
               {Packing::kBzip2, "bzip2", true}, {Packing::kLz4, "lz4", true}
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Named so that nothing but the content can tell the format.
    const std::string path =
        dir.write(std::string("pack-") + c.name, pack(c.packing, {{"NODELIST.345", w.new_list},
                                                                  {"FILE_ID.DIZ", "LanternNet weekly list\r\n"}}));
    const Captured r = check({path.c_str()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + (c.single ? "" : ":NODELIST.345") + ok);
  }
}

TEST(CheckCommand, AnInfopackIsCheckedForItsListsAndNothingElse) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(7, 20000);
  const std::string inner = pack(Packing::kZip, {{"NODELIST.345", w.new_list}});
  const std::string infopack = dir.write(
      "LANTERN.ZIP",
      pack(Packing::kZip, {{"FILE_ID.DIZ", "LanternNet infopack, week 50\r\n"},
                           {"LANTERN.ANS", "\x1B[1;33m  LanternNet  \x1B[0m\r\n\x1A"},
                           {"NODELIST.345", w.new_list},
                           {"LANTERN.Z45", inner},
                           {"NETINFO.TXT", "How to join LanternNet\r\n\r\nWrite to the coordinator.\r\n"},
                           {"ECHOLIST.NA", ";\r\nLANTERN.GENERAL General chat\r\n"},
                           {"NODEDIFF.338", tamrel::testing::make_week(8, 3000, 331).diff}}));
  const std::string ok = ": OK " + header_value(w.new_list) + "\n";
  Captured r = check({infopack.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, infopack + ":NODELIST.345" + ok + infopack + ":LANTERN.Z45:NODELIST.345" + ok);
  EXPECT_EQ(r.err, "");
  r = check({"--json", infopack.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t skipped = 0;
  for (std::size_t at = r.out.find("\"status\":\"skipped\""); at != std::string::npos;
       at = r.out.find("\"status\":\"skipped\"", at + 1))
    ++skipped;
  EXPECT_EQ(skipped, 5u) << r.out;
}

// An archive inside an archive, larger than the buffers the two readers
// are handed bytes in: the inner one is read from the outer member as it
// comes, and neither may write over what the other still reads.
TEST(CheckCommand, ALargeArchiveInsideAnArchiveIsReadWhole) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(13, 300000);
  const std::string ok = ": OK " + header_value(w.new_list) + "\n";
  const struct {
    const char* name;
    Packing outer, inner;
  } cases[] = {{"tar in tar", Packing::kTar, Packing::kTar},
               {"tar in ZIP", Packing::kZip, Packing::kTar},
               {"ZIP in tar", Packing::kTar, Packing::kZip}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(
        "OUTER", pack(c.outer, {{"INNER", pack(c.inner, {{"NODELIST.345", w.new_list}})}}));
    const Captured r = check({path.c_str()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path + ":INNER:NODELIST.345" + ok);
  }
}

TEST(CheckCommand, ADamagedArchiveIsSaidToBeOneAndNamesCannotForgeMessages) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(10, 20000);
  // A compressed list cut short is a damaged archive, not a list that fails.
  const std::string cut = dir.write("cut.gz", pack(Packing::kGzip, {{"NODELIST.345", w.new_list}}).substr(0, 100));
  Captured r = check({cut.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tamrel-check: " + cut + ": damaged archive", 0), 0u) << r.err;
  // A member's name that holds line ends stays on its message's one line.
  const std::string evil = dir.write(
      "evil.zip", pack(Packing::kZip, {{"x\ntamrel-check: NODELIST.345: OK 1\ny", "just text\r\n"}}));
  r = check({evil.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamrel-check: " + evil +
                       ": the archive holds no nodelist, only x\\ntamrel-check: NODELIST.345: OK 1\\ny (other)\n");
}

TEST(CheckCommand, ADamagedArchiveInsideIsNamedAndTheMembersAfterItAreStillChecked) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(12, 20000);
  const std::string inner = pack(Packing::kZip, {{"NODELIST.345", w.new_list}});
  const std::string pack_path = dir.write(
      "PACK.ZIP", pack(Packing::kZip, {{"BROKEN.Z45", inner.substr(0, 200)},
                                       {"FILE_ID.DIZ", "A week's pack\r\n"},
                                       {"NODELIST.345", w.new_list}}));
  Captured r = check({pack_path.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, pack_path + ":NODELIST.345: OK " + header_value(w.new_list) + "\n");
  EXPECT_EQ(r.err.rfind("tamrel-check: " + pack_path + ":BROKEN.Z45: damaged archive", 0), 0u) << r.err;
  // Pairing needs every member: the damage fails the operand, named.
  const std::string diff = dir.write("NODEDIFF.345", w.diff);
  const std::string out_path = (dir.path() / "NEW").string();
  r = apply({"-o", out_path.c_str(), pack_path.c_str(), diff.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tamrel-apply: " + pack_path + ": BROKEN.Z45: damaged archive", 0), 0u) << r.err;
  // 7-Zip is read by seeking, which a member cannot be: said so, not
  // called damage.
  const std::string seven = dir.write(
      "SEVEN.ZIP", pack(Packing::kZip, {{"INNER.7Z", pack(Packing::kSevenZip, {{"NODELIST.345", w.new_list}})},
                                        {"NODELIST.345", w.new_list}}));
  r = check({seven.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, seven + ":NODELIST.345: OK " + header_value(w.new_list) + "\n");
  EXPECT_EQ(r.err, "tamrel-check: " + seven +
                       ":INNER.7Z: a 7-Zip archive inside an archive, which cannot be read here; unpack it first\n");
  // An infopack's older formats are named when no list is read from the
  // pack, to be unpacked by other means; beside a list they change nothing.
  const std::string arj_member = std::string("\x60\xEA\x1E\x00\x1E\x07\x01\x00", 8) + "pack";
  const std::string arj = dir.write("INFO.ZIP", pack(Packing::kZip, {{"NODELIST.J45", arj_member}}));
  r = check({arj.c_str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamrel-check: " + arj +
                       ": the archive holds no nodelist, only NODELIST.J45 (an ARJ archive, which cannot be read "
                       "here; unpack it first)\n");
  const std::string both =
      dir.write("BOTH.ZIP", pack(Packing::kZip, {{"NODELIST.J45", arj_member}, {"NODELIST.345", w.new_list}}));
  r = check({both.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, both + ":NODELIST.345: OK " + header_value(w.new_list) + "\n");
}

// What a walk reads, member by member, and how it ended.
std::string walk(tamrel_input* input) {
  std::string seen;
  tamrel_document d;
  for (int r; (r = tamrel_input_next(input, &d)) != 0;) {
    if (r < 0) return seen + "failed: " + tamrel_input_error(input);
    std::size_t bytes = 0;
    unsigned char buffer[4096];
    long n;
    while ((n = tamrel_input_read(input, buffer, sizeof buffer)) > 0) bytes += static_cast<std::size_t>(n);
    seen += std::string(d.member ? d.member : "") + " " + std::to_string(bytes) + "\n";
    if (n < 0) return seen + "failed: " + tamrel_input_error(input);
  }
  return seen;
}

TEST(Documents, AWalkThatFailedInsideAMemberIsTheSameWalkAgain) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(14, 3000000);
  // Damage well past the first bytes read to classify the member, whose
  // size comes only after its data.
  std::string zip = pack(Packing::kZipStreamed, {{"NODELIST.345", w.new_list}, {"NODELIST.346", w.new_list}});
  for (std::size_t i = zip.size() / 3; i < zip.size() / 3 + 64; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x55);
  const std::string path = dir.write("DAMAGED.ZIP", zip);
  tamrel_input* input = nullptr;
  ASSERT_EQ(tamrel_input_open(path.c_str(), TAMREL_INPUT_REREAD, nullptr, &input), 0);
  const std::string first = walk(input);
  ASSERT_EQ(tamrel_input_restart(input), 0);
  const std::string second = walk(input);
  tamrel_input_close(input);
  EXPECT_EQ(first.rfind("NODELIST.345 ", 0), 0u) << first;
  EXPECT_NE(first.find("failed: damaged archive"), std::string::npos) << first;
  EXPECT_EQ(second, first);
}

TEST(ApplyCommand, PairsArchivedMembersWhoseFirstLineIsLong) {
  const TempDir dir;
  const Week w = tamrel::testing::make_week(9, 20000);
  // A header of 10 KiB: a network's long title.
  const std::string title = ";A " + std::string(10000, 'L') + " ";
  const auto lengthen = [&](std::string& s) { s.insert(0, title); };
  std::string old_list = w.old_list, diff = w.diff;
  // Both the old list's header and its copy in the diff's first line grow
  // alike; the body and so the CRCs stay.
  lengthen(old_list);
  lengthen(diff);
  const std::string old_zip = dir.write("NODELIST.Z38", pack(Packing::kZip, {{"NODELIST.338", old_list},
                                                                             {"NODELIST.331", w.new_list}}));
  const std::string diff_7z = dir.write("NODEDIFF.Z45", pack(Packing::kSevenZip, {{"NODEDIFF.345", diff}}));
  const std::string out = (dir.path() / "NEW").string();
  const Captured r = apply({"-o", out.c_str(), old_zip.c_str(), diff_7z.c_str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out + ": OK " + header_value(w.new_list) + "\n");
  EXPECT_EQ(tamrel::testing::read_bytes(out), w.new_list);
}
#endif

}  // namespace

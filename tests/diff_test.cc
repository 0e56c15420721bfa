// The nodediff maker: every diff it makes, applied by the applier, gives
// back the new list byte for byte; it is as short as a diff can be; it has
// the standard's form; lists that do not check out are refused with nothing
// written; and the ZIP it writes is what tamrel-apply takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if TAMREL_TEST_ZIP
#include <fstream>
#include <iterator>

#include "archives.h"
// After archives.h, whose namespace would take libarchive's archive for
// this one.
#include "archive/zip_writer.h"
#endif

#include "capture.h"
#include "frontend/apply_command.h"
#include "frontend/diff_command.h"
#include "nodelist/apply.h"
#include "nodelist/diff.h"
#include "nodelist/diff_script.h"
#include "nodelist_gen.h"
#include "reference_crc.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::read_bytes;
using tamrel::testing::TempDir;
using tamrel::testing::Week;

// A list from its body lines, stamped; with or without the final 0x1A.
std::string stamped(int day, const std::vector<std::string>& body, bool end_mark = true,
                    const char* eol = "\r\n") {
  // The CRC is taken over the body alone; the header and the end mark do not enter it.
  std::string header = tamrel::testing::header_line(day, tamrel::testing::crc_by_definition(tamrel::testing::join(body)));
  // Swaps the two characters of the header's line end for eol. As the header is outside the CRC,
  // the value in it stays right.
  header.replace(header.size() - 2, 2, eol);
  return header + tamrel::testing::join(body) + (end_mark ? "\x1A" : "");
}

// The output callback for nodelist_make_diff: context is the std::string to fill, and the pieces
// are joined in the order they arrive.
int append(void* context, const void* data, std::size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  return 0;
}

// A string read as a stream. It points to the bytes without owning them, so they must outlive the
// reading; at counts what has been handed out, so a second pass needs a fresh Memory.
struct Memory {
  const std::string* bytes;
  std::size_t at = 0;
};

// Hands out the next piece, at most capacity bytes, and moves on. With 100 bytes and a capacity of
// 64 the calls return 64, 36 and then 0, which is the end of the input.
long read_memory(void* context, unsigned char* buffer, std::size_t capacity) {
  auto* m = static_cast<Memory*>(context);
  const std::size_t n = std::min(capacity, m->bytes->size() - m->at);
  std::memcpy(buffer, m->bytes->data() + m->at, n);
  m->at += n;
  return static_cast<long>(n);
}

// Does what append does, but takes unsigned char data as the applier's sink does; the parameter
// types of a function pointer must match, so append cannot stand in for it.
int append_sink(void* context, const unsigned char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return 0;
}

// What the applier makes of old_list and diff.
std::string applied(const std::string& old_list, const std::string& diff) {
  Memory old_source{&old_list}, diff_source{&diff};
  std::string out;
  const auto r = tamrel::nodelist::apply_diff({read_memory, &old_source}, {read_memory, &diff_source},
                                              {append_sink, &out});
  // kMismatch passes too, because the coarse-split test applies diffs between lists whose first
  // lines carry no CRC. The callers judge the result by comparing the returned bytes.
  EXPECT_TRUE(r.status == tamrel::nodelist::ApplyStatus::kOk || r.status == tamrel::nodelist::ApplyStatus::kMismatch)
      << static_cast<int>(r.status) << " " << (r.message ? r.message : "");
  return out;
}

// Without a 0x1A, find returns npos and substr then gives the whole list, so lists with and
// without the mark can both be passed. The mark itself is left out.
std::string up_to_mark(const std::string& list) { return list.substr(0, list.find('\x1A')); }

// Each line keeps its line end, so joining them gives the text back, and a line ending in LF
// differs from the same line ending in CR LF. A last piece without LF counts as a line; empty text
// has none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Lines added plus deleted by the shortest script, from the longest common
// subsequence by dynamic programming: slow, plain, independent.
std::size_t shortest_edit(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // lcs[i][j] is the length of the longest common subsequence of a from line i and b from line j.
  // The extra row and column stay zero and stand for an empty rest.
  std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  // Runs from the end because a cell needs those at i + 1 and j + 1. The test comes before the
  // decrement, so the body sees index 0 and the unsigned counter does not wrap inside it.
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  // A common line is neither deleted nor added, and it is counted once in each list. With 3 and 4
  // lines of which 2 are common, 3 + 4 - 4 = 3: one deleted, two added.
  return a.size() + b.size() - 2 * lcs[0][0];
}

// The diff's form: the old first line, then commands alone on their lines
// (no letter twice in a row), every line but added ones ending as eol, the
// A blocks holding exactly their lines, no 0x1A. Returns added + deleted.
std::size_t check_form(const std::string& diff, const std::string& old_list, const std::string& eol) {
  EXPECT_EQ(diff.find('\x1A'), std::string::npos);
  const std::vector<std::string> lines = lines_of(diff);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return 0;
  // Needs an old list with at least one line before its end mark.
  const std::string old_first = lines_of(up_to_mark(old_list))[0];
  const std::string content = old_first.substr(0, old_first.find_last_not_of("\r\n") + 1);
  // The text is the old list's but the line end is the caller's eol, which round_trip takes from
  // the new list. The two differ when the new list was converted to LF.
  EXPECT_EQ(lines[0], content + eol);
  std::size_t edits = 0;
  // Zero is no command letter, so the first command passes the check for two alike in a row.
  char last = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // The shortest command is a letter and one digit before the line end.
    EXPECT_GE(l.size(), eol.size() + 2) << "line " << i + 1;
    EXPECT_EQ(l.substr(l.size() - eol.size()), eol) << "line " << i + 1;
    // What stands between the letter and the line end. For D12 with CR LF the line has 5
    // characters, so 5 - 1 - 2 = 2 are taken: 12.
    const std::string count = l.substr(1, l.size() - 1 - eol.size());
    EXPECT_TRUE(l[0] == 'A' || l[0] == 'C' || l[0] == 'D') << l;
    EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << l;
    // Rules out leading zeros and a count of zero together.
    EXPECT_NE(count[0], '0') << l;
    // Two commands of one letter in a row could have been written as one with the sum of their
    // counts.
    EXPECT_NE(l[0], last) << "line " << i + 1 << ": two " << l[0] << " in a row";
    last = l[0];
    const std::size_t n = std::stoul(count);
    // Copied lines cost nothing in an edit script, so the sum can be compared with shortest_edit.
    if (l[0] != 'C') edits += n;
    // Steps over the added lines, which may look like commands themselves. For A2 at index 5 the
    // text is at 6 and 7; i becomes 7 and the loop goes on at 8.
    if (l[0] == 'A') i += n;
  }
  return edits;
}

// Makes the diff through the C entry point and checks everything about it.
std::string round_trip(const std::string& old_list, const std::string& new_list) {
  // The checks build on each other: the reported size, the list rebuilt by the applier, the form
  // of the commands, the counts against the two lists, the length against the shortest script, and
  // at last a second run that must give the same bytes. The diff is returned for further checks by
  // the caller.
  std::string diff;
  nodelist_diff_info info{};
  const int status = nodelist_make_diff(old_list.data(), old_list.size(), new_list.data(), new_list.size(), append,
                                        &diff, &info);
  EXPECT_EQ(status, NODELIST_DIFF_OK);
  // A refused pair has no diff to examine, and the checks below would add failures that say
  // nothing new.
  if (status != NODELIST_DIFF_OK) return diff;
  EXPECT_EQ(info.diff_size, diff.size());
  // The applier ends its output with one 0x1A whatever the new list had, so a list without the
  // mark, or with bytes behind it, is compared in this form.
  EXPECT_EQ(applied(old_list, diff), up_to_mark(new_list) + "\x1A");
  const std::string first = new_list.substr(0, new_list.find('\n') + 1);
  // The first line of the new list decides the line end expected in the diff: CR LF if a CR stands
  // before its LF, otherwise LF.
  const std::string eol = first.size() >= 2 && first[first.size() - 2] == '\r' ? "\r\n" : "\n";
  const std::size_t edits = check_form(diff, old_list, eol);
  EXPECT_EQ(edits, info.added + info.deleted);
  const auto a = lines_of(up_to_mark(old_list)), b = lines_of(up_to_mark(new_list));
  // Each old line is either copied or deleted, and each new line either copied or added. The
  // header lines count as well, since a and b hold the lists from their first line on.
  EXPECT_EQ(info.copied + info.deleted, a.size());
  EXPECT_EQ(info.copied + info.added, b.size());
  // The table of shortest_edit has about one cell for each pair of lines, so it is built for up to
  // four million pairs, such as 2000 lines against 2000. Longer lists skip this check.
  if (a.size() * b.size() <= 4000000) {
    EXPECT_EQ(edits, shortest_edit(a, b));
  }
  std::string again;
  // Passes no info this time, which also shows that the caller may leave it out.
  nodelist_make_diff(old_list.data(), old_list.size(), new_list.data(), new_list.size(), append, &again, nullptr);
  EXPECT_EQ(again, diff) << "not deterministic";
  return diff;
}

// Takes off the header line, so the list must have one: erasing the first element of an empty
// vector is undefined.
std::vector<std::string> body_of(const std::string& list) {
  auto lines = lines_of(up_to_mark(list));
  lines.erase(lines.begin());
  return lines;
}

TEST(Diff, RebuildsGeneratedWeeksAndIsNoLongerThanTheirOwnScript) {
  // Sizes past the applier's 64 KiB chunk put lines across its reads.
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    const Week w = tamrel::testing::make_week(seed, seed == 4 ? 300000 : 20000, 338, seed == 2 ? 300 : 30);
    const std::string diff = round_trip(w.old_list, w.new_list);
    // The generator writes a correct script of its own; a shortest one
    // cannot be longer.
    EXPECT_LE(lines_of(diff).size(), lines_of(up_to_mark(w.diff)).size());
  }
}

TEST(Diff, RebuildsEveryShapeOfChange) {
  // The seed is fixed, and the standard lays down the sequence of mt19937, so a failing case can
  // be run again.
  std::mt19937 rng(7);
  const std::vector<std::string> body = tamrel::testing::make_body(rng, 6000);
  // Applies the change to a copy, so that each case starts from the same body and differs from it
  // in one way.
  auto with = [&](auto change) {
    std::vector<std::string> b = body;
    change(b);
    return b;
  };
  // With a character put before each line, no line equals its old form, and the script can hardly
  // copy anything.
  std::vector<std::string> everything;
  for (const auto& l : body) everything.push_back("X" + l);
  std::vector<std::string> lf_body;
  // Cuts the two characters CR LF off each line and adds LF. The text stays the same, but to the
  // diff each of these lines is a changed one.
  for (const auto& l : body) lf_body.push_back(l.substr(0, l.size() - 2) + "\n");
  // Longer than three of the applier's 64 KiB chunks, so this one line has to be put together from
  // several reads.
  const std::string long_line = std::string(200000, 'L') + "\r\n";
  struct Case {
    const char* name;
    std::string old_list, new_list;
  };
  // Beyond edits in the middle, the table takes the borders: changes at the first and last line,
  // bodies that are empty on one side, lists lacking the 0x1A or the last line end, and bytes
  // behind the mark, which must not reach the rebuilt list. A last line without a line end goes
  // with a list that has no mark, since up_to_mark cuts there.
  const Case cases[] = {
      {"identical bodies", stamped(338, body), stamped(345, body)},
      {"identical lists", stamped(338, body), stamped(338, body)},
      {"first body line changed", stamped(338, body), stamped(345, with([](auto& b) { b[0] = ";S changed\r\n"; }))},
      {"last line changed", stamped(338, body), stamped(345, with([](auto& b) { b.back() = ";E The end\r\n"; }))},
      {"line added at the end", stamped(338, body), stamped(345, with([](auto& b) { b.push_back(";E more\r\n"); }))},
      {"first lines deleted", stamped(338, body), stamped(345, with([](auto& b) { b.erase(b.begin(), b.begin() + 3); }))},
      {"everything changed", stamped(338, body), stamped(345, everything)},
      {"nothing in common, empty new body", stamped(338, body), stamped(345, {})},
      {"empty old body", stamped(338, {}), stamped(345, body)},
      {"order reversed", stamped(338, body), stamped(345, with([](auto& b) { std::reverse(b.begin(), b.end()); }))},
      {"new list without 0x1A", stamped(338, body), stamped(345, with([](auto& b) { b[5] = ";\r\n"; }), false)},
      {"old list without 0x1A", stamped(338, body, false), stamped(345, body)},
      {"new last line without line end", stamped(338, body),
       stamped(345, with([](auto& b) { b.back().resize(b.back().size() - 2); }), false)},
      {"both last lines without line end, equal", stamped(338, with([](auto& b) { b.back() = ";E"; }), false),
       stamped(345, with([](auto& b) { b.back() = ";E"; }), false)},
      {"long lines", stamped(338, with([&](auto& b) { b.insert(b.begin() + 9, long_line); })),
       stamped(345, with([&](auto& b) { b.insert(b.begin() + 20, "M" + long_line); }))},
      {"line ends converted to LF", stamped(338, body), stamped(345, lf_body, true, "\n")},
      {"bytes after the 0x1A", stamped(338, body) + "junk\r\n", stamped(345, with([](auto& b) { b.pop_back(); })) + "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    round_trip(c.old_list, c.new_list);
  }
}

// Small lists over few distinct lines have many shortest scripts and long
// common runs cut everywhere: the search's own corner cases.
TEST(Diff, IsShortestOnRandomSmallLists) {
  std::mt19937 rng(11);
  // Six different lines in lists of up to 39 mean many repeats, so that equal lines can be paired
  // in many ways.
  const char* const pool[] = {";\r\n", ";A\r\n", ",1,A\r\n", ",2,B\r\n", ",3,C\r\n", "Host,5\r\n"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> a, b;
    // n is drawn once, in the loop's initialiser; drawing it in the condition would take a new
    // random number on each pass. It runs from 0 to 39, so empty bodies occur too.
    for (std::size_t i = 0, n = rng() % 40; i < n; ++i) a.push_back(pool[rng() % 6]);
    for (std::size_t i = 0, n = rng() % 40; i < n; ++i) b.push_back(pool[rng() % 6]);
    // With the header there are at most 40 lines a side, far below the limit in round_trip, so the
    // comparison with the shortest script is made in each round.
    round_trip(stamped(338, a), stamped(345, b));
  }
}

// Past the cost bound the script may be longer, never wrong.
TEST(Diff, CoarseSplitsStillRebuildTheList) {
  std::mt19937 rng(13);
  // Records whether the bound was reached in some round. Without the check at the end, the test
  // could pass on exact scripts alone.
  bool some_coarse = false;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // The first line of a matches no line of b, whose lines are single digits. b may also be
    // empty.
    std::string a = ";old\r\n", b;
    for (std::size_t i = 0, n = rng() % 300; i < n; ++i) a += std::to_string(rng() % 8) + "\r\n";
    for (std::size_t i = 0, n = rng() % 300; i < n; ++i) b += std::to_string(rng() % 8) + "\r\n";
    tamrel::nodelist::DiffBytes diff;
    tamrel::nodelist::DiffCounts counts;
    // Goes to the script maker itself because nodelist_make_diff refuses lists without a CRC
    // field. The last argument, the cost bound, runs from 1 to 4 over the rounds, low enough to be
    // passed soon.
    ASSERT_TRUE(tamrel::nodelist::make_diff_script(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                                                   reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                                                   &diff, &counts, 1 + round % 4));
    // Copies the bytes out before the buffer is released: the caller owns diff.data and gives it
    // back with free.
    const std::string d(reinterpret_cast<const char*>(diff.data), diff.size);
    std::free(diff.data);
    some_coarse = some_coarse || counts.coarse;
    EXPECT_EQ(applied(a, d), b + "\x1A");
    // A coarse script may be longer than the shortest, so this is a lower bound and not an
    // equality; a smaller sum would mean that the counts are wrong.
    EXPECT_GE(counts.added + counts.deleted, shortest_edit(lines_of(a), lines_of(b)));
  }
  EXPECT_TRUE(some_coarse);
}

TEST(Diff, RefusesListsThatDoNotMatchTheirHeaders) {
  const Week w = tamrel::testing::make_week(5, 5000);
  std::string broken_new = w.new_list;
  // Flips the lowest bit of the fifth body byte. A CRC detects any single changed bit, so the list
  // is certain to disagree with its header, which is left as it was.
  broken_new[broken_new.find('\n') + 5] ^= 1;
  std::string broken_old = w.old_list;
  broken_old[broken_old.find('\n') + 5] ^= 1;
  const std::string no_field = ";A no field here\r\n" + body_of(w.new_list)[0] + "\x1A";
  struct Case {
    const char* name;
    // These are references, so the lists used in the table must outlive it. The string made from
    // the empty literal does as well, because a temporary bound in brace initialisation lives as
    // long as the object initialised.
    const std::string& old_list;
    const std::string& new_list;
    int status;
  };
  const Case cases[] = {
      {"new list edited", w.old_list, broken_new, NODELIST_DIFF_NEW_UNCHECKED},
      {"new list without a CRC field", w.old_list, no_field, NODELIST_DIFF_NEW_UNCHECKED},
      {"old list edited", broken_old, w.new_list, NODELIST_DIFF_OLD_UNCHECKED},
      {"old list empty", "", w.new_list, NODELIST_DIFF_OLD_UNCHECKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string diff;
    nodelist_diff_info info{};
    EXPECT_EQ(nodelist_make_diff(c.old_list.data(), c.old_list.size(), c.new_list.data(), c.new_list.size(), append,
                                 &diff, &info),
              c.status);
    // The callback must not have been given part of a diff before the refusal.
    EXPECT_EQ(diff, "");
  }
  // The checks are tamrel-check's, odd lists included.
  const std::string odd[] = {"", ";A : 12", ";A : 0\x1A : 5\r\nbody\x1A", ";A : 7\nx\ny", ";A: 123 \r\n\x1A\x1A",
                             w.new_list, broken_new, no_field};
  for (const std::string& list : odd) {
    SCOPED_TRACE(list.substr(0, 20));
    nodelist_diff_info info{};
    std::string diff;
    // The status is not looked at, since odd lists are refused here. The point is that info
    // carries the result of the old list's check even then.
    nodelist_make_diff(list.data(), list.size(), w.new_list.data(), w.new_list.size(), append, &diff, &info);
    nodelist_check_result expected{};
    // The same list goes through the checker by itself, and its answer is the measure for the
    // three fields below.
    ASSERT_EQ(nodelist_check_memory(list.data(), list.size(), &expected), 0);
    EXPECT_EQ(info.old_check.has_header_crc, expected.has_header_crc);
    EXPECT_EQ(info.old_check.header_crc, expected.header_crc);
    EXPECT_EQ(info.old_check.body_crc, expected.body_crc);
  }
  // A null pointer with a size of 1 is a wrong call, told apart from an empty list, which is a
  // list that does not check out.
  EXPECT_EQ(nodelist_make_diff(nullptr, 1, w.new_list.data(), w.new_list.size(), append, nullptr, nullptr),
            NODELIST_DIFF_BAD_ARGUMENT);
}

// As in the other command tests, argv[0] is put in front and the strings pointed to must live
// until the call returns.
Captured run(std::vector<const char*> args) {
  args.insert(args.begin(), "tamrel-diff");
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_diff(static_cast<int>(args.size()), args.data(), out, err);
  });
}

TEST(DiffCommand, WritesTheDiffToStandardOutputOrAFile) {
  const Week w = tamrel::testing::make_week(6, 30000);
  const TempDir dir;
  const std::string old_path = dir.write("NODELIST.338", w.old_list);
  const std::string new_path = dir.write("NODELIST.345", w.new_list);
  const Captured to_out = run({old_path.c_str(), new_path.c_str()});
  ASSERT_EQ(to_out.status, 0) << to_out.err;
  EXPECT_EQ(to_out.err, "");
  // The comparison takes in the end mark: the applier writes a 0x1A at the end, so the generated
  // list must end with one.
  EXPECT_EQ(applied(w.old_list, to_out.out), w.new_list);
  const std::string diff_path = (dir.path() / "NODEDIFF.345").string();
  const Captured to_file = run({"-o", diff_path.c_str(), old_path.c_str(), new_path.c_str()});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  // Both ways of output must give the same bytes, with no line ends translated on the way to the
  // file.
  EXPECT_EQ(read_bytes(diff_path), to_out.out);
  // What tamrel-apply makes of it, as a user would run it.
  const std::string rebuilt = (dir.path() / "REBUILT").string();
  const Captured apply = capture([&](std::FILE* out, std::FILE* err) {
    const char* args[] = {"tamrel-apply", "-o", rebuilt.c_str(), old_path.c_str(), diff_path.c_str()};
    return tamrel::frontend::run_apply(5, args, out, err);
  });
  EXPECT_EQ(apply.status, 0) << apply.err;
  EXPECT_EQ(read_bytes(rebuilt), w.new_list);
  EXPECT_EQ(read_bytes(old_path), w.old_list);
  EXPECT_EQ(read_bytes(new_path), w.new_list);
}

TEST(DiffCommand, RefusesAnUnstampedNewListAndWritesNothing) {
  const Week w = tamrel::testing::make_week(7, 5000);
  std::string edited = w.new_list;
  // Changes one bit in the third byte of the body and leaves the header, so the list looks like
  // one edited after it was stamped.
  edited[edited.find('\n') + 3] ^= 1;
  const TempDir dir;
  const std::string old_path = dir.write("NODELIST.338", w.old_list);
  const std::string new_path = dir.write("NODELIST.345", edited);
  const std::string diff_path = (dir.path() / "NODEDIFF.345").string();
  // The refusal has to come before any output, whether that is standard output or the file named
  // with -o.
  for (const bool to_file : {false, true}) {
    SCOPED_TRACE(to_file);
    const Captured r = to_file ? run({"-o", diff_path.c_str(), old_path.c_str(), new_path.c_str()})
                               : run({old_path.c_str(), new_path.c_str()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(new_path + ": does not match its header"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stamp it first"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(diff_path));
  }
  // An old list that does not check out is named too, without the advice.
  const Captured r = run({new_path.c_str(), old_path.c_str()});
  EXPECT_EQ(r.status, 1);
  // The header number comes from the body before the edit, because the edited list still carries
  // the old field; the body number comes from the edited bytes. The whole text is compared, which
  // shows that the advice to stamp is absent.
  EXPECT_EQ(r.err, "tamrel-diff: " + new_path + ": does not match its header: header " +
                       std::to_string(tamrel::testing::crc_by_definition(tamrel::testing::join(body_of(w.new_list)))) +
                       ", body " + std::to_string(tamrel::testing::crc_by_definition(tamrel::testing::join(body_of(edited)))) +
                       "\n");
  // A list that only lost its CRs is told so, not sent to be stamped.
  std::string lf;
  // Drops each CR, as a transfer in text mode can do. The header's value then fits the body again
  // once CR LF line ends are put back, and that is how the command can tell this from an edit.
  for (const char c : w.new_list)
    if (c != '\r') lf += c;
  const std::string lf_path = dir.write("LF.345", lf);
  const Captured converted = run({old_path.c_str(), lf_path.c_str()});
  EXPECT_EQ(converted.status, 1);
  EXPECT_NE(converted.err.find(lf_path + ": does not match its header"), std::string::npos) << converted.err;
  EXPECT_NE(converted.err.find(", matches with CR LF line ends; give its lines back their CR LF ends\n"),
            std::string::npos)
      << converted.err;
  // Stamping would replace a value that is right for the CR LF form with one for the converted
  // bytes.
  EXPECT_EQ(converted.err.find("stamp it first"), std::string::npos) << converted.err;
}

TEST(DiffCommand, AnswersUsageErrorsAndUnreadableInputsWithStatus2) {
  const Week w = tamrel::testing::make_week(8, 3000);
  const TempDir dir;
  const std::string old_path = dir.write("NODELIST.338", w.old_list);
  const std::string new_path = dir.write("NODELIST.345", w.new_list);
  const std::string diff_path = dir.write("NODEDIFF.345", w.diff);
  const std::string missing = (dir.path() / "missing").string();
  struct Case {
    const char* name;
    std::vector<const char*> args;
    std::string err_has;
  };
  // The argument vectors hold pointers into the path strings above, which must therefore stay
  // alive and unchanged while the table is in use.
  const Case cases[] = {
      {"one operand", {old_path.c_str()}, "name OLDLIST and NEWLIST"},
      {"three operands", {old_path.c_str(), old_path.c_str(), old_path.c_str()}, "name OLDLIST and NEWLIST"},
      {"unknown option", {"--frobnicate", old_path.c_str(), old_path.c_str()}, "unknown option '--frobnicate'"},
      {"-o without a file", {old_path.c_str(), old_path.c_str(), "-o"}, "needs a value"},
      {"missing input", {old_path.c_str(), missing.c_str()}, missing + ": "},
      {"output is an input", {"-o", old_path.c_str(), old_path.c_str(), old_path.c_str()}, "is an input"},
      {"both from standard input", {"-", "-"}, "only one list"},
      {"a nodediff for a list", {old_path.c_str(), diff_path.c_str()}, diff_path + ": is a nodediff, not a nodelist"},
#ifndef _WIN32
      {"output is no regular file", {"-o", "/dev/null", old_path.c_str(), new_path.c_str()},
       "/dev/null: not a regular file; the diff must go to one"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Captured r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
  // One case names this list as the output too, so the command must refuse before it opens the
  // output for writing.
  EXPECT_EQ(read_bytes(old_path), w.old_list);
}

// A day below 100 is padded to three digits, 45 becoming 045, as file name endings need it. Four
// digits, or 400 and 000, which are no days of a year, give the empty string, the same answer as a
// header without a day.
TEST(DiffCommand, HeaderDayReadsTheDayNumber) {
  EXPECT_EQ(tamrel::frontend::header_day(";A Net Nodelist for Friday -- Day number 45 : 00001"), "045");
  EXPECT_EQ(tamrel::frontend::header_day(";A Day number 345 : 1"), "345");
  EXPECT_EQ(tamrel::frontend::header_day(";A Day number 3456 : 1"), "");
  EXPECT_EQ(tamrel::frontend::header_day(";A Day number 400 : 1"), "");
  EXPECT_EQ(tamrel::frontend::header_day(";A Day number 000 : 1"), "");
  EXPECT_EQ(tamrel::frontend::header_day(";A no day : 1"), "");
}

#if TAMREL_TEST_ZIP
// The names and contents of an archive's members.
tamrel::testing::Members members_of(const std::string& path) {
  // Binary mode matters on Windows, where reading as text would turn CR LF into LF and end at a
  // 0x1A.
  std::ifstream in(path, std::ios::binary);
  return tamrel::testing::unpack(std::string(std::istreambuf_iterator<char>(in), {}));
}

#if TAMREL_TEST_ZIP_WRITE
TEST(DiffCommand, WritesTheDistributedZipThatTamrelApplyReads) {
  const Week w = tamrel::testing::make_week(9, 100000, 331);  // to day 338
  const TempDir dir;
  const std::string old_path = dir.write("NODELIST.331", w.old_list);
  const std::string new_path = dir.write("NODELIST.338", w.new_list);
  const Captured plain = run({old_path.c_str(), new_path.c_str()});
  ASSERT_EQ(plain.status, 0) << plain.err;

  // Without -o: NODEDIFF.Z38 in the current folder.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process. It is put back right after the run, before an
  // assertion can leave the test.
  fs::current_path(dir.path());
  const Captured zipped = run({"--zip", old_path.c_str(), new_path.c_str()});
  fs::current_path(before);
  ASSERT_EQ(zipped.status, 0) << zipped.err;
  // The archive's name has Z and the last two digits of the day, 338 giving Z38, while the member
  // inside keeps all three.
  const std::string zip_path = (dir.path() / "NODEDIFF.Z38").string();
  ASSERT_TRUE(fs::exists(zip_path));
  const auto members = members_of(zip_path);
  // An assertion that ends the test, because the lines below read members[0].
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].first, "NODEDIFF.338");
  EXPECT_EQ(members[0].second, plain.out);

  // The same lists give the same archive, byte for byte, wherever it is made.
  const std::string again = (dir.path() / "AGAIN.ZIP").string();
#ifdef _WIN32
  // ZIP time stamps hold a local time without its zone. With the zone moved between the runs, a
  // stamp that depended on it would make the archives differ.
  _putenv_s("TZ", "NZST-12NZDT");
  const Captured second = run({"--zip", "-o", again.c_str(), old_path.c_str(), new_path.c_str()});
  // On Windows an empty value removes the variable from the environment.
  _putenv_s("TZ", "");
#else
  setenv("TZ", "Pacific/Auckland", 1);
  const Captured second = run({"--zip", "-o", again.c_str(), old_path.c_str(), new_path.c_str()});
  unsetenv("TZ");
#endif
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(read_bytes(again), read_bytes(zip_path));

  const std::string rebuilt = (dir.path() / "REBUILT").string();
  const Captured apply = capture([&](std::FILE* out, std::FILE* err) {
    const char* args[] = {"tamrel-apply", "-o", rebuilt.c_str(), old_path.c_str(), zip_path.c_str()};
    return tamrel::frontend::run_apply(5, args, out, err);
  });
  EXPECT_EQ(apply.status, 0) << apply.err;
  EXPECT_EQ(read_bytes(rebuilt), w.new_list);
}

// The one member of a ZIP archive, read through libarchive to its end,
// where the reader checks the size and CRC-32 the archive gives.
std::pair<std::string, std::string> only_member(const std::string& zip) {
  // Failures come back as text in the name. The caller compares the name, so a broken archive
  // fails there and shows its reason.
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  std::pair<std::string, std::string> member;
  archive_entry* e = nullptr;
  if (archive_read_open_memory(a, zip.data(), zip.size()) == ARCHIVE_OK &&
      archive_read_next_header(a, &e) == ARCHIVE_OK) {
    member.first = archive_entry_pathname(e);
    char chunk[65536];
    la_ssize_t n;
    while ((n = archive_read_data(a, chunk, sizeof chunk)) > 0) member.second.append(chunk, static_cast<std::size_t>(n));
    // The loop ends with 0 at the end of the data and with a negative number on an error, such as
    // a size or CRC that does not fit. The next header is asked for after a full read, and
    // anything but the end of the archive is reported.
    if (n < 0) member.first = std::string("read error: ") + archive_error_string(a);
    else if (archive_read_next_header(a, &e) != ARCHIVE_EOF) member.first = "more than one member";
  } else {
    member.first = std::string("unreadable: ") + archive_error_string(a);
  }
  archive_read_free(a);
  return member;
}

// A list is deflated in parts of 256 KiB on several threads, each primed
// with the 32 KiB before it: the parts must join into one stream whatever
// the size, around every seam, and the archive must not depend on how many
// threads made it.
TEST(ZipWriter, PartsJoinIntoOneArchiveWhateverTheThreads) {
  constexpr std::size_t kPart = std::size_t{256} << 10;
  const Week w = tamrel::testing::make_week(3, 1200000, 331);
  // The sizes lie around the seams: nothing, one byte, less than a part, a part of 262144 bytes
  // less one, exact and plus one, a second part as long as the 32 KiB window, and four full parts
  // with a short fifth of 777 bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{40000}, kPart - 1, kPart, kPart + 1,
                                 kPart + 32768, 4 * kPart + 777}) {
    SCOPED_TRACE(size);
    // Lines that repeat far apart, so that matches reach across the seams.
    const std::string bytes = w.new_list.substr(0, size);
    // substr quietly returns less when the list is too short, and the larger sizes would then test
    // something else.
    ASSERT_EQ(bytes.size(), size);
    std::string alone, three, every;
    // make_zip returns its error as text, empty on success. The last argument, the number of
    // threads, is the one thing that differs between the three calls.
    ASSERT_EQ(tamrel::archive::make_zip("NODELIST.338", bytes, &alone, 4, 1), "");
    ASSERT_EQ(tamrel::archive::make_zip("NODELIST.338", bytes, &three, 4, 3), "");
    ASSERT_EQ(tamrel::archive::make_zip("NODELIST.338", bytes, &every, 4, 0), "");
    const auto member = only_member(alone);
    EXPECT_EQ(member.first, "NODELIST.338");
    // Compared inside EXPECT_TRUE so that a failure prints the size and not up to a megabyte of
    // list.
    EXPECT_TRUE(member.second == bytes) << member.second.size() << " bytes back";
    EXPECT_TRUE(three == alone && every == alone);
    // Deflated, not stored: the seams cost a few bytes, not the dictionary.
    if (size > kPart) {
      // The limit for the smallest of these sizes, 262145, is 87381 bytes. A stored member would
      // be longer than the list itself.
      EXPECT_LT(alone.size(), size / 3);
    }
  }
}
#endif  // TAMREL_TEST_ZIP_WRITE
#endif  // TAMREL_TEST_ZIP

}  // namespace

// tamrel-update in-process over a generated run of weekly editions that
// crosses the year end and holds a same-day reissue: the chain found by
// contents among plain and archived files with any names and distractors,
// a missing week, a full list that bridges it, a bad diff, a failed write,
// a dry run; and the header reading the chain's choices rest on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if TAMREL_TEST_ZIP
#include "archives.h"
#endif

#include "capture.h"
#include "frontend/update_command.h"
#include "nodelist/diff.h"
#include "nodelist/update.h"
#include "nodelist_gen.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::capture;
using tamrel::testing::Captured;
using tamrel::testing::Edition;
using tamrel::testing::read_bytes;
using tamrel::testing::TempDir;

Captured update(std::vector<std::string> args) {
  std::vector<const char*> argv = {"tamrel-update"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return capture([&](std::FILE* out, std::FILE* err) {
    return tamrel::frontend::run_update(static_cast<int>(argv.size()), argv.data(), out, err);
  });
}

// Every file under root with its bytes: what a run may not touch.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    files[fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : "")] =
        e.is_regular_file() ? read_bytes(e.path().string()) : std::string();
  return files;
}

// An archive of these members where archives can be written; else the
// members as plain files beside it (the chain must not care).
void pack(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
#if TAMREL_TEST_ZIP
  tamrel::testing::write_zip(path.string(), members);
#else
  // The last member (the list or diff) takes the archive's name; the others
  // lie beside it.
  for (std::size_t i = 0; i < members.size(); ++i) {
    const fs::path where = i + 1 == members.size() ? path : path.parent_path() / (path.filename().string() + "." + members[i].first);
    std::ofstream out(where, std::ios::binary);
    out << members[i].second;
  }
#endif
}

// Open descriptors of this process, where the system shows them: a run
// must leave none behind.
std::size_t open_files() {
#ifdef __linux__
  std::size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
  return n;
#else
  return 0;
#endif
}

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The list with one entry's byte changed: its header no longer matches.
std::string spoiled(std::string list) {
  list[list.find("System_", list.find('\n') + 1)] = 'X';
  return list;
}

// The diff that turns from into to.
std::string diff_of(const std::string& from, const std::string& to) {
  std::string diff;
  const auto write = [](void* context, const void* data, std::size_t size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
    return 0;
  };
  EXPECT_EQ(nodelist_make_diff(from.data(), from.size(), to.data(), to.size(), write, &diff, nullptr),
            NODELIST_DIFF_OK);
  return diff;
}

// Editions 0 to 7: days 337, 344, 351, 351 again (a reissue), 358, 365,
// then 007 and 014 of the next year.
const std::vector<Edition>& editions() {
  static const std::vector<Edition> e = tamrel::testing::make_editions(21, 20000, 7, 2026, 337, 2);
  return e;
}

// The material for catching up from edition 1 (NODELIST.344) to edition 7,
// with distractors: the diff already applied, last year's diff of the same
// two-digit number, a FILE_ID.DIZ, another zone's diff.
struct Material {
  TempDir dir;
  fs::path list_folder, in, extra;
  std::string list;
  // What each case changes: which diff of which edition to leave out or
  // spoil, which full lists to add.
  explicit Material(const std::function<void(Material&)>& change = {}) {
    list_folder = dir.path() / "lists";
    in = dir.path() / "in";
    extra = dir.path() / "extra";
    for (const auto& f : {list_folder, in, extra}) fs::create_directories(f);
    list = (list_folder / "NODELIST.344").string();
    put(list, editions()[1].list);
    diffs = {{"nodediff.351", false}, {"NODEDIFF.Z51", true}, {"NodeDiff.358", false},
             {"nodediff.z65", true},  {"NODEDIFF.007", false}, {"NODEDIFF.Z14", true}};
    for (std::size_t i = 0; i < diffs.size(); ++i) diff_bytes.push_back(editions()[i + 2].diff);
    if (change) change(*this);
    for (std::size_t i = 0; i < diffs.size(); ++i) {
      if (diff_bytes[i].empty()) continue;
      const fs::path folder = i == 5 ? extra : in;  // the last comes as a file operand
      if (diffs[i].second)
        pack(folder / diffs[i].first, {{"FILE_ID.DIZ", "Weekly nodediff\r\n"}, {"NODEDIFF.x", diff_bytes[i]}});
      else
        put(folder / diffs[i].first, diff_bytes[i]);
    }
    put(in / "NODEDIFF.344", editions()[1].diff);
    const auto last_year = tamrel::testing::make_editions(5, 20000, 5, 2025, 337);
    pack(in / "NODEDIFF.Z07", {{"NODEDIFF.007", last_year[4].diff}});
    put(in / "FILE_ID.DIZ", "LanternNet weekly nodediff\r\n");
    const auto zone2 = tamrel::testing::make_editions(9, 5000, 2, 2026, 358, -1, "LanternNet Zone 2");
    put(in / "zone2.dif", zone2[1].diff);
  }
  std::vector<std::pair<std::string, bool>> diffs;  // name, packed
  std::vector<std::string> diff_bytes;              // empty: left out

  std::vector<std::string> args() const { return {list, in.string(), (extra / "NODEDIFF.Z14").string()}; }
  std::string result(const char* name) const { return (list_folder / name).string(); }
};

struct Case {
  const char* name;
  std::function<void(Material&)> change;
  int status;
  const char* written;  // the file name, null for none
  int edition;          // the edition it holds
  std::vector<const char*> out_has, err_has;
};

TEST(UpdateCommand, FollowsTheChainByContentAndStopsWhereItMust) {
#if !TAMREL_TEST_ZIP
  GTEST_SKIP() << "its sources are archives, which this build does not read";
#endif
  const Case cases[] = {
      {"five weeks and a reissue, across the year end", {}, 0, "NODELIST.014", 7,
       {"NODELIST.351: nodediff.351 applied, CRC ", "NODELIST.007: NODEDIFF.007 applied",
        "NODELIST.014: NODEDIFF.Z14", "written to "},
       {}},
      {"a missing week", [](Material& m) { m.diff_bytes[3].clear(); }, 3, "NODELIST.358", 4,
       {"NODELIST.358: NodeDiff.358 applied"},
       {"NODELIST.358 (;A LanternNet Nodelist for Thursday, December 24, 2026 -- Day number 358 : ",
        "no diff for it was found"}},
      {"a missing week bridged by a newer full list",
       [](Material& m) {
         m.diff_bytes[3].clear();
         pack(m.in / "nodelist.z07", {{"NODELIST.007", editions()[6].list}});
       },
       0, "NODELIST.014", 7, {"NODELIST.007: full list nodelist.z07:NODELIST.007 taken"}, {}},
      {"a corrupt diff in the middle",
       [](Material& m) {
         std::string& d = m.diff_bytes[3];
         const auto at = d.find("System_", d.find('\n') + 1);
         d[at] = 'X';
       },
       1, "NODELIST.358", 4, {}, {"nodediff.z65", "does not match its header", "the last good list is "}},
      {"a corrupt diff gone round by a newer full list",
       [](Material& m) {
         m.diff_bytes[3] = spoiled(m.diff_bytes[3]);
         pack(m.in / "nodelist.z07", {{"NODELIST.007", editions()[6].list}});
       },
       0, "NODELIST.014", 7, {"NODELIST.007: full list nodelist.z07:NODELIST.007 taken"}, {}},
      {"a corrupt newest full list: the one before it is taken, the bad one named",
       [](Material& m) {
         for (std::size_t i = 3; i < m.diff_bytes.size(); ++i) m.diff_bytes[i].clear();
         put(m.in / "NODELIST.365", editions()[5].list);
         put(m.in / "NODELIST.007", spoiled(editions()[6].list));
       },
       1, "NODELIST.365", 5, {"NODELIST.365: full list NODELIST.365 taken"},
       {"NODELIST.007: does not match its header", "the last good list is "}},
      {"a same-day reissue told apart by its contents",
       [](Material& m) {
         // The lists of both issues of day 351 instead of their diffs: only
         // the reissue is continued by a diff. The first issue comes first
         // by name.
         m.diff_bytes[0].clear();
         m.diff_bytes[1].clear();
         put(m.in / "NODELIST.351", editions()[2].list);
         put(m.in / "reissue.351", editions()[3].list);
       },
       0, "NODELIST.014", 7, {"NODELIST.351: full list reissue.351 taken"}, {}},
      {"the reissue of the list's own day",
       [](Material& m) {
         put(m.list, editions()[2].list);
         m.diff_bytes[0].clear();
         m.diff_bytes[1].clear();
         put(m.in / "reissue.351", editions()[3].list);
       },
       0, "NODELIST.014", 7, {"NODELIST.351: full list reissue.351 taken"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Material m(c.change);
    const auto before = snapshot(m.dir.path());
    const std::size_t files = open_files();
    const Captured r = update(m.args());
    EXPECT_EQ(open_files(), files);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const char* s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    for (const char* s : c.err_has) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    auto after = snapshot(m.dir.path());
    const std::string written = std::string("lists/") + c.written;
    ASSERT_EQ(after.count(written), 1u) << r.out << r.err;
    EXPECT_TRUE(after[written] == editions()[static_cast<std::size_t>(c.edition)].list);
    after.erase(written);
    EXPECT_TRUE(after == before) << "something else was touched";
  }
}

TEST(UpdateCommand, WritesNothingOnADryRunOrWhenTheResultCannotBeWritten) {
#if !TAMREL_TEST_ZIP
  GTEST_SKIP() << "its sources are archives, which this build does not read";
#endif
  Material m;
  auto before = snapshot(m.dir.path());
  Captured r = update({"--dry-run", "--keep", "1", m.list, m.in.string(), (m.extra / "NODEDIFF.Z14").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("NODELIST.014: NODEDIFF.Z14:NODEDIFF.x applied"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("would be written to "), std::string::npos) << r.out;
  // The list it starts from is what --keep 1 would remove once the new
  // one is written: the dry run says so too.
  EXPECT_NE(r.out.find("NODELIST.344: would be removed"), std::string::npos) << r.out;
  EXPECT_TRUE(snapshot(m.dir.path()) == before);

  // A folder where the new list should go: the write fails, the chain's
  // work is lost but nothing of the user's, and no temporary file is left.
  fs::create_directories(m.list_folder / "NODELIST.014");
  before = snapshot(m.dir.path());
  r = update(m.args());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("NODELIST.014: cannot write"), std::string::npos) << r.err;
  EXPECT_TRUE(snapshot(m.dir.path()) == before);
}

TEST(UpdateCommand, NamesTheResultAsTheListIsNamed) {
  struct Naming {
    const char* list;    // as stored in the list's folder
    const char* member;  // the list's name in an archive named so; null for none
    const char* result;
  };
  const Naming cases[] = {
      {"NODELIST.344", nullptr, "NODELIST.014"},
      {"tqwnet.344", nullptr, "tqwnet.014"},
      {"nodelist.344", nullptr, "nodelist.014"},
      {"NODELIST.Z44", "NODELIST.344", "NODELIST.014"},
      // A member named without a day: the archive's own name is the list's.
      {"LANTERN.344", "NODELIST", "LANTERN.014"},
  };
  for (const Naming& c : cases) {
    SCOPED_TRACE(c.list);
    Material m;
    fs::remove(m.list);
    const fs::path list = m.list_folder / c.list;
    if (c.member != nullptr)
      pack(list, {{"FILE_ID.DIZ", "LanternNet\r\n"}, {c.member, editions()[1].list}});
    else
      put(list, editions()[1].list);
    const Captured r = update({list.string(), m.in.string(), (m.extra / "NODEDIFF.Z14").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes((m.list_folder / c.result).string()), editions()[7].list);
  }
}

TEST(UpdateCommand, WritesEveryWeekWithAllAndKeepsTheNewestOfTheNetwork) {
  Material m;
  // An older list of the network and another network's list: only the first
  // may go. Last in the year by number, the December lists are the oldest.
  put(m.list_folder / "NODELIST.337", editions()[0].list);
  const auto other = tamrel::testing::make_editions(3, 5000, 1, 2026, 300, -1, "OtherNet");
  put(m.list_folder / "NODELIST.300", other[0].list);
  const fs::path out = m.dir.path() / "out";
  fs::create_directories(out);
  fs::copy_file(m.list_folder / "NODELIST.337", out / "NODELIST.337");
  fs::copy_file(m.list_folder / "NODELIST.300", out / "NODELIST.300");
  const std::vector<std::string> args = {"--all", "--keep", "2", "-o", out.string(), m.list, m.in.string(),
                                         (m.extra / "NODEDIFF.Z14").string()};
  // What a dry run says it would remove is what the run removes, the
  // weeks --all writes on the way among them.
  std::vector<std::string> dry_args = args;
  dry_args.insert(dry_args.begin(), "--dry-run");
  const Captured dry = update(dry_args);
  EXPECT_EQ(dry.status, 0) << dry.err;
  const Captured r = update(args);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto removals = [](const std::string& text, const std::string& said) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      if (text.compare(at, end - at, "") != 0 && text.substr(at, end - at).find(said) != std::string::npos)
        lines.push_back(text.substr(at, text.find(':', at) - at));
    return lines;
  };
  EXPECT_EQ(removals(dry.out, ": would be removed"), removals(r.out, ": removed")) << dry.out << r.out;
  EXPECT_FALSE(removals(r.out, ": removed").empty()) << r.out;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"NODELIST.007", "NODELIST.014", "NODELIST.300"})) << r.out;
  EXPECT_EQ(read_bytes((out / "NODELIST.007").string()), editions()[6].list);
  EXPECT_NE(r.out.find("NODELIST.337: removed"), std::string::npos) << r.out;
  // The list's own folder is not the one cleaned.
  EXPECT_TRUE(fs::exists(m.list));
}

TEST(UpdateCommand, SaysSoWhenTheListIsAlreadyTheNewest) {
  Material m;
  put(m.list, editions()[7].list);
  // A diff that leads back a week is no step forward.
  put(m.in / "back.dif", diff_of(editions()[7].list, editions()[6].list));
  const auto before = snapshot(m.dir.path());
  const Captured r = update(m.args());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, m.list + ": up to date\n");
  EXPECT_TRUE(snapshot(m.dir.path()) == before);
}

TEST(UpdateCommand, RefusesWhatCannotBeUsed) {
  Material m;
  EXPECT_EQ(update({}).status, 2);
  EXPECT_EQ(update({"--keep", "0", m.list}).status, 2);
  EXPECT_EQ(update({"--keep", "x", m.list}).status, 2);
  EXPECT_EQ(update({(m.dir.path() / "missing").string()}).status, 2);
  const Captured r = update({"-o", (m.dir.path() / "nowhere").string(), m.list});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
}

TEST(UpdateLibrary, ReadsTheEditionWhateverTheWording) {
  struct Header {
    const char* line;
    int found;
    tamrel_edition edition;
  };
  const Header cases[] = {
      {";A FidoNet Nodelist for Friday, July 3, 1987 -- Day number 184 : 15943", 1, {1987, 7, 3, 184}},
      {";A Friday, July 25, 1986 -- Day number 206 : 27712", 1, {1986, 7, 25, 206}},
      {";A tqwNet Nodelist for Fri, Jan 2, 2026 -- Day Number 002 : 00001", 1, {2026, 1, 2, 2}},
      {";A LanternNet Nodelist for Friday, day 338 of 2026 -- Day number 338 : 12345", 0, {0, 0, 0, 338}},
      {";A Nodelist : 12345", 0, {0, 0, 0, -1}},
  };
  for (const Header& c : cases) {
    SCOPED_TRACE(c.line);
    tamrel_edition e;
    EXPECT_EQ(tamrel_edition_parse(c.line, std::strlen(c.line), &e), c.found);
    EXPECT_EQ(e.year, c.edition.year);
    EXPECT_EQ(e.month, c.edition.month);
    EXPECT_EQ(e.day, c.edition.day);
    EXPECT_EQ(e.day_number, c.edition.day_number);
  }
  // The date decides before the day number: January comes after December.
  const tamrel_edition december{2026, 12, 31, 365}, january{2027, 1, 7, 7};
  EXPECT_GT(tamrel_edition_compare(&january, &december), 0);
  const char a[] = ";A FidoNet Nodelist for Friday, July 3, 1987 -- Day number 184 : 15943";
  const char b[] = ";A FidoNet Nodelist for Friday, July 10, 1987 -- Day number 191 : 00001";
  const char c[] = ";A FidoNet Zone 2 Nodelist for Friday, July 10, 1987 -- Day number 191 : 00001";
  EXPECT_EQ(tamrel_same_network(a, sizeof a - 1, b, sizeof b - 1), 1);
  EXPECT_EQ(tamrel_same_network(a, sizeof a - 1, c, sizeof c - 1), 0);
  // The day a list is named by: its day number, else its date's day.
  const tamrel_edition days[] = {{2026, 7, 3, 184}, {2024, 3, 1, -1}, {2026, 3, 1, -1},
                                 {0, 0, 0, -1},      {2026, 1, 2, 0},  {2026, 13, 1, -1}};
  const int expected[] = {184, 61, 60, -1, 0, -1};
  for (std::size_t i = 0; i < std::size(days); ++i) EXPECT_EQ(tamrel_edition_day(&days[i]), expected[i]) << i;
}

// What --keep removes: lists of the network named as the new one is, in any
// case, past the newest kept; never the one just written, even behind a
// newer one; never another network's list or a file that is no list; and
// for a dry run, the lists it would write count, over files of their names.
TEST(UpdateLibrary, ChoosesWhatKeepingTheNewestRemoves) {
  const TempDir dir;
  const fs::path folder = dir.path();
  const auto& e = editions();
  put(folder / "NODELIST.337", e[0].list);
  put(folder / "nodelist.344", e[1].list);
  put(folder / "NODELIST.351", e[2].list);
  put(folder / "NODELIST.358", e[4].list);  // e[3] reissues e[2]'s day
  put(folder / "OTHER.337", e[0].list);
  put(folder / "NODELIST.001", "not a list\r\n");
  const auto other = tamrel::testing::make_editions(1, 5000, 1, 2026, 300, -1, "OtherNet");
  put(folder / "NODELIST.300", other[0].list);
  const std::string header = e[2].list.substr(0, e[2].list.find('\r'));
  const auto choose = [&](const std::string& newest, long keep, const std::vector<tamrel_update_planned>& planned) {
    std::vector<std::string> chosen;
    const int r = tamrel_update_choose_removals(
        folder.string().c_str(), (folder / newest).string().c_str(), header.data(), header.size(), keep,
        planned.data(), planned.size(), planned.empty() ? 1 : 0,
        [](void* context, const char* path) {
          static_cast<std::vector<std::string>*>(context)->push_back(fs::path(path).filename().string());
        },
        &chosen);
    EXPECT_EQ(r, 0);
    return chosen;
  };
  // NODELIST.351 just written, behind the newer NODELIST.358.
  EXPECT_EQ(choose("NODELIST.351", 1, {}), (std::vector<std::string>{"nodelist.344", "NODELIST.337"}));
  EXPECT_EQ(choose("NODELIST.358", 3, {}), (std::vector<std::string>{"NODELIST.337"}));
  // A dry run that would write day 365 over a stale copy of day 337.
  put(folder / "NODELIST.365", e[0].list);
  const std::string planned_path = (folder / "NODELIST.365").string();
  const std::string planned_header = e[5].list.substr(0, e[5].list.find('\r'));
  EXPECT_EQ(choose("NODELIST.365", 2, {{planned_path.c_str(), planned_header.data(), planned_header.size()}}),
            (std::vector<std::string>{"NODELIST.351", "nodelist.344", "NODELIST.337"}));  // 358 and 365 kept
  // Lists of one date: the run's own is kept first, then the one named for
  // its day, then by name, whatever order the folder lists them in; and a
  // dry run says what the run then removes.
  const fs::path same = folder / "same";
  fs::create_directories(same);
  put(same / "NODELIST.350", e[3].list);  // the reissue of e[2]'s day, 351
  put(same / "NODELIST.351", e[3].list);
  put(same / "NODELIST.344", e[1].list);
  const std::string own = (same / "NODELIST.352").string();
  const std::string own_header = e[2].list.substr(0, e[2].list.find('\r'));
  const std::vector<tamrel_update_planned> run = {{own.c_str(), own_header.data(), own_header.size()}};
  const auto removals = [&](long keep, int written) {
    std::vector<std::string> chosen;
    EXPECT_EQ(tamrel_update_choose_removals(
                  same.string().c_str(), own.c_str(), own_header.data(), own_header.size(), keep, run.data(),
                  run.size(), written,
                  [](void* context, const char* path) {
                    static_cast<std::vector<std::string>*>(context)->push_back(fs::path(path).filename().string());
                  },
                  &chosen),
              0);
    return chosen;
  };
  const std::vector<std::string> after_one = {"NODELIST.351", "NODELIST.350", "NODELIST.344"};
  const std::vector<std::string> after_two = {"NODELIST.350", "NODELIST.344"};
  EXPECT_EQ(removals(1, 0), after_one);
  EXPECT_EQ(removals(2, 0), after_two);
  put(own, e[2].list);
  EXPECT_EQ(removals(1, 1), after_one);
  EXPECT_EQ(removals(2, 1), after_two);
  EXPECT_EQ(tamrel_update_choose_removals((folder / "missing").string().c_str(), "x", "", 0, 1, nullptr, 0, 1,
                                          [](void*, const char*) {}, nullptr),
            ENOENT);
  // A name the run wrote the list of another date under is taken; the
  // same date's reissue may take it again, as may any list another name.
  const auto first_line = [](const std::string& list) { return list.substr(0, list.find('\r')); };
  const std::string h0 = first_line(e[0].list), h2 = first_line(e[2].list), h3 = first_line(e[3].list);
  const std::vector<tamrel_update_planned> wrote = {{"d/NODELIST.337", h0.data(), h0.size()},
                                                    {"d/NODELIST.351", h2.data(), h2.size()}};
  const struct {
    const char* path;
    const std::string& header;
    int taken;
  } names[] = {{"d/NODELIST.337", h2, 1}, {"d/NODELIST.351", h3, 0}, {"d/NODELIST.351", h0, 1},
               {"d/NODELIST.358", h0, 0}, {"NODELIST.337", h2, 0}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.path);
    EXPECT_EQ(tamrel_update_name_taken(wrote.data(), wrote.size(), n.path, n.header.data(), n.header.size()), n.taken);
  }
  EXPECT_EQ(tamrel_update_name_taken(nullptr, 1, "x", "", 0), -1);
}

#if TAMREL_TEST_ZIP
TEST(UpdateCommand, NeitherJunkNorTooMuchMaterialPassesForUpToDate) {
  // Junk whose first lines end as a CRC field does, sorted before the real
  // diffs: it is no material of this network and must not crowd them out.
  {
    Material m;
    std::vector<std::pair<std::string, std::string>> junk;
    for (int i = 0; i < 100001; ++i) junk.emplace_back(std::to_string(i) + ".j", "x : 1\r\n");
    pack(m.in / "000junk.zip", junk);
    const Captured r = update(m.args());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("NODELIST.014: NODEDIFF.Z14"), std::string::npos) << r.out;
  }
  // As many documents of the network itself are more than is looked at:
  // the update stops and names the source instead of choosing from part.
  {
    Material m;
    const std::string header = editions()[1].list.substr(0, editions()[1].list.find('\n') + 1);
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 100001; ++i) many.emplace_back(std::to_string(i) + ".l", header);
    pack(m.in / "000many.zip", many);
    const auto before = snapshot(m.dir.path());
    const Captured r = update(m.args());
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("000many.zip"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("more than 100000"), std::string::npos) << r.err;
    EXPECT_TRUE(snapshot(m.dir.path()) == before);
  }
}
#endif

// A LanternNet list of that day whose header matches this body.
std::string list_of(int year, int day, const std::string& body) {
  const std::string covered = body.substr(0, body.find('\x1a'));
  return tamrel::testing::dated_header("LanternNet", year, day, tamrel::testing::crc_by_definition(covered)) + body;
}

std::string body_of(const std::string& list) { return list.substr(list.find('\n') + 1); }

TEST(UpdateCommand, TakesNoFullListThatIsNoneOrACutDownOne) {
  // Only a full list leads on (the diffs are left out): the one each case
  // puts in, dated as edition 6.
  const std::string body = body_of(editions()[6].list);
  const std::string few = body.substr(0, body.find("\r\n,", body.size() / 10) + 2) + "\x1a";
  const struct {
    const char* name;
    std::string body;
    const char* option;  // or null
    bool diffs_first;    // the week's diffs lead to the list it would replace
    int status;
    const char* says;  // on standard error, or on standard output for status 0
  } cases[] = {
      {"NUL bytes", std::string(4096, '\0'), nullptr, false, 1, "holds NUL bytes: it is no nodelist"},
      {"comments only", ";S nothing here\r\n\x1a", nullptr, false, 1, "holds no entries: it is no nodelist"},
      {"a tenth of the entries", few, nullptr, false, 1, "fewer than half the "},
      {"a tenth of the entries after two diffs", few, nullptr, true, 1, "fewer than half the "},
      {"a tenth of the entries, forced", few, "--force", false, 0, "full list NODELIST.007 taken"},
      {"all the entries", body, nullptr, false, 0, "full list NODELIST.007 taken"},
      {"all the entries after two diffs", body, nullptr, true, 0, "full list NODELIST.007 taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Material m([&](Material& mm) {
      for (std::size_t i = c.diffs_first ? 2 : 0; i < mm.diff_bytes.size(); ++i) mm.diff_bytes[i].clear();
    });
    put(m.in / "NODELIST.007", list_of(2027, 7, c.body));
    std::vector<std::string> args = {m.list, m.in.string()};
    if (c.option != nullptr) args.insert(args.begin(), c.option);
    const Captured r = update(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ(fs::exists(m.list_folder / "NODELIST.007"), c.status == 0);
  }
}

TEST(UpdateCommand, AllWritesNoTwoDatesUnderOneName) {
  // After the weeks up to day 014 of 2027, a diff to day 351 of 2027: its
  // name is that of the list of day 351 of 2026 the run wrote.
  Material m;
  const std::string later = list_of(2027, 351, body_of(editions()[7].list));
  put(m.in / "later.dif", diff_of(editions()[7].list, later));  // no name the weeks use, in any case
  const fs::path out = m.dir.path() / "out";
  fs::create_directories(out);
  std::vector<std::string> args = m.args();
  args.insert(args.begin(), {"--all", "-o", out.string()});
  const Captured r = update(args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("NODELIST.351: not written: this run wrote the list of another date under that name"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_bytes((out / "NODELIST.351").string()), editions()[3].list);
  EXPECT_EQ(read_bytes((out / "NODELIST.014").string()), editions()[7].list);
}

}  // namespace

namespace {

// The chain starts only from a list that is one and matches its header.
TEST(UpdateCommand, RefusesToStartFromWhatIsNoGoodList) {
  const TempDir dir;
  const tamrel::testing::Week w = tamrel::testing::make_week(12, 3000);
  std::string wrong = w.old_list;
  wrong[wrong.find("\r\n") + 5] ^= 1;  // a body byte: the header no longer matches
  std::string lf = w.old_list;  // converted to LF line ends on the way
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  const struct {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
  } cases[] = {
      {"NODELIST.338", wrong, 1, "does not match its header"},
      {"LF.338", lf, 1, "does not match its header: header "},
      {"NODEDIFF.345", w.diff, 2, "is a nodediff, not a nodelist"},
      {"EMPTY.338", "", 1, "no CRC field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.bytes);
    const Captured r = update({path});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("matches with CR LF line ends; give its lines back their CR LF ends") != std::string::npos,
              c.bytes == lf)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

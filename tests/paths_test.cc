// A path's folder and last part as the commands split them: on Windows
// either slash separates and a drive's colon ends a folder part; elsewhere
// only '/' does.
#include <gtest/gtest.h>

#include <string>

#include "platform/arguments.h"
#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

using namespace tamrel::platform;

TEST(Paths, FolderAndNameAreSplitAsTheSystemNamesFiles) {
  const struct {
    std::string path, folder, prefix, base;
  } cases[] = {
      {"NODELIST.338", ".", "", "NODELIST.338"},
      {"lists/NODELIST.338", "lists", "lists/", "NODELIST.338"},
      {"/NODELIST.338", "/", "/", "NODELIST.338"},
#ifdef _WIN32
      {"lists\\NODELIST.338", "lists", "lists\\", "NODELIST.338"},
      {"Z:NODELIST.338", "Z:", "Z:", "NODELIST.338"},
      {"Z:\\NODELIST.338", "Z:\\", "Z:\\", "NODELIST.338"},
      {"Z:/lists\\NODELIST.338", "Z:/lists", "Z:/lists\\", "NODELIST.338"},
#else
      {"lists\\NODELIST.338", ".", "", "lists\\NODELIST.338"},
      {"Z:NODELIST.338", ".", "", "Z:NODELIST.338"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folder_of(c.path), c.folder);
    EXPECT_EQ(folder_prefix(c.path), c.prefix);
    EXPECT_EQ(base_name(c.path), c.base);
  }
}

TEST(Paths, ANameJoinsAFolder) {
  const struct {
    std::string folder, joined;
  } cases[] = {
      {"", "N"},        {".", "N"},         {"lists", "lists/N"}, {"lists/", "lists/N"},
#ifdef _WIN32
      {"Y:", "Y:N"},    {"Y:\\", "Y:\\N"}, {"lists\\", "lists\\N"},
#else
      {"lists\\", "lists\\/N"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.folder, "N"), c.joined) << c.folder;
}

#ifdef _WIN32
// The command line is split as the system splits it, argument for
// argument, and what was quoted is known: a quoted wildcard is no pattern.
TEST(CommandLine, SplitsAsTheSystemDoesAndKnowsWhatWasQuoted) {
  const struct {
    const wchar_t* line;
    std::vector<bool> quoted;
  } cases[] = {
      {L"prog *.NL", {false, false}},
      {L"prog \"*.NL\" x", {false, true, false}},
      {L"\"C:\\Program Files\\prog.exe\" a\\\\\"b c\" d", {false, true, false}},
      {L"prog a\\\"b *.NL", {false, false, false}},
      // "" within quotes is a quote and ends them: then c" opens again.
      {L"prog \"a\"\"b c\" *.NL", {false, true, true}},
      {L"prog  \t a\\b  ", {false, false}},
  };
  for (const auto& c : cases) {
    int count = 0;
    LPWSTR* system = ::CommandLineToArgvW(c.line, &count);
    ASSERT_NE(system, nullptr);
    const auto mine = tamrel::platform::split_command_line(c.line);
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(count)) << testing::PrintToString(std::wstring(c.line));
    for (int i = 1; i < count; ++i) EXPECT_EQ(mine[static_cast<std::size_t>(i)].first, std::wstring(system[i])) << i;
    ::LocalFree(system);
    std::vector<bool> quoted;
    for (const auto& argument : mine) quoted.push_back(argument.second);
    EXPECT_EQ(quoted, c.quoted);
  }
}
#endif

}  // namespace

// A path's folder and last part as the commands split them: on Windows
// either slash separates and a drive's colon ends a folder part; elsewhere
// only '/' does.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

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

}  // namespace

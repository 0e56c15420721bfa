// The libarchive that the Windows build links in (built from Debian's source
// with zlib and nothing else): each archive kind the commands meet is
// written in memory, then read back by name, from standard input redirected
// from the file, and from standard input as a pipe.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace {

using tamrel::testing::TempDir;

struct Entry {
  std::string name;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

// Text past the readers' 10 KiB blocks and the pipe's buffer, and not so
// regular that deflate makes nothing of it.
std::string text(unsigned seed, std::size_t lines) {
  std::string out;
  unsigned x = seed;
  for (std::size_t i = 0; i < lines; ++i) {
    x = x * 1103515245u + 12345u;
    out += ",1" + std::to_string(x % 10000) + ",Sysop_" + std::to_string(x >> 16) +
           ",Somewhere,Nobody,-Unpublished-,300,CM,XA\r\n";
  }
  return out;
}

struct Kind {
  const char* name;
  int format;
  int filter;  // ARCHIVE_FILTER_NONE or ARCHIVE_FILTER_GZIP
  const char* options;
  std::vector<Entry> entries;
  bool streams;  // readable from a pipe; 7z keeps its index at the end
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

const std::vector<Entry> two_files = {{"NODELIST.345", text(1, 6000)}, {"NODEDIFF.352", text(2, 300)}};

const Kind kinds[] = {
    {"zip_deflate", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, "zip:compression=deflate", two_files, true},
    {"zip_store", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, "zip:compression=store", two_files, true},
    {"tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_NONE, nullptr, two_files, true},
    {"tar_gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP, nullptr, two_files, true},
    // One file gzipped on its own: the raw format names its only entry "data".
    {"gzip", ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, nullptr, {{"data", text(3, 6000)}}, true},
    {"7z_deflate", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, "7zip:compression=deflate", two_files, false},
    {"7z_store", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, "7zip:compression=store", two_files, false},
};

std::string write_archive(const Kind& kind) {
  archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format(a, kind.format), ARCHIVE_OK) << archive_error_string(a);
  if (kind.filter != ARCHIVE_FILTER_NONE) {
    EXPECT_EQ(archive_write_add_filter(a, kind.filter), ARCHIVE_OK) << archive_error_string(a);
  }
  if (kind.options) {
    EXPECT_EQ(archive_write_set_options(a, kind.options), ARCHIVE_OK) << archive_error_string(a);
  }
  std::string buffer(1 << 22, '\0');
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const Entry& e : kind.entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    EXPECT_EQ(archive_write_data(a, e.bytes.data(), e.bytes.size()), static_cast<la_ssize_t>(e.bytes.size()));
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

// Every entry and its bytes, or the reader's complaint. Only the formats
// asked for: with all of them, mtree takes a gzipped list for its own text;
// and only gzip among the filters, since the others, lacking their
// libraries here, would start an external program.
std::pair<std::vector<Entry>, std::string> read_all(const std::function<int(archive*)>& open) {
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_raw(a);
  std::vector<Entry> entries;
  std::string error;
  if (open(a) != ARCHIVE_OK) {
    error = archive_error_string(a);
  } else {
    archive_entry* entry;
    int status;
    while ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
      Entry e{archive_entry_pathname(entry), {}};
      char block[8192];
      la_ssize_t n;
      while ((n = archive_read_data(a, block, sizeof block)) > 0) e.bytes.append(block, static_cast<std::size_t>(n));
      if (n < 0) {
        error = archive_error_string(a);
        break;
      }
      entries.push_back(std::move(e));
    }
    if (status != ARCHIVE_EOF && error.empty()) error = archive_error_string(a);
  }
  archive_read_free(a);
  return {entries, error};
}

// Runs read with standard input taken from fd, then gives the old one back.
template <typename Read>
auto with_stdin(int fd, Read read) {
  const int saved = ::_dup(0);
  EXPECT_EQ(::_dup2(fd, 0), 0);
  ::_close(fd);
  auto result = read();
  ::_dup2(saved, 0);
  ::_close(saved);
  return result;
}

class StaticLibarchive : public ::testing::TestWithParam<Kind> {};

TEST_P(StaticLibarchive, ReadsByNameFromRedirectedStdinAndFromAPipe) {
  const Kind& kind = GetParam();
  const std::string bytes = write_archive(kind);
  ASSERT_FALSE(bytes.empty());
  const TempDir dir;
  const std::string path = dir.write("archive", bytes);

  const auto by_name = read_all([&](archive* a) { return archive_read_open_filename(a, path.c_str(), 10240); });
  EXPECT_EQ(by_name.second, "");
  EXPECT_TRUE(by_name.first == kind.entries) << "by name";

  const int file = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(file, 0);
  const auto redirected =
      with_stdin(file, [] { return read_all([](archive* a) { return archive_read_open_fd(a, 0, 10240); }); });
  EXPECT_EQ(redirected.second, "");
  EXPECT_TRUE(redirected.first == kind.entries) << "standard input from the file";

  int ends[2];
  ASSERT_EQ(::_pipe(ends, 4096, _O_BINARY), 0);
  std::thread writer([&bytes, in = ends[1]] {
    for (std::size_t at = 0; at < bytes.size();) {
      const int n = ::_write(in, bytes.data() + at, static_cast<unsigned>(std::min<std::size_t>(bytes.size() - at, 4096)));
      if (n <= 0) break;  // the reader gave up
      at += static_cast<std::size_t>(n);
    }
    ::_close(in);
  });
  const auto piped =
      with_stdin(ends[0], [] { return read_all([](archive* a) { return archive_read_open_fd(a, 0, 10240); }); });
  writer.join();
  if (kind.streams) {
    EXPECT_EQ(piped.second, "");
    EXPECT_TRUE(piped.first == kind.entries) << "standard input from a pipe";
  } else {
    EXPECT_NE(piped.second, "") << "standard input from a pipe";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StaticLibarchive, ::testing::ValuesIn(kinds),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace

// A scratch folder for fixture files, removed with everything in it when the
// test ends.
#ifndef TAMREL_TESTS_TEMP_DIR_H
#define TAMREL_TESTS_TEMP_DIR_H

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <process.h>
#define TAMREL_TEST_PID ::_getpid()
#else
#include <unistd.h>
#define TAMREL_TEST_PID ::getpid()
#endif

namespace tamrel::testing {

// A file's bytes exactly as stored.
inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> serial{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("tamrel-" + std::string(info ? info->name() : "test") + "-" +
             std::to_string(TAMREL_TEST_PID) + "-" + std::to_string(serial++) + "-" +
             std::to_string(std::random_device{}()));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  // Writes bytes exactly as given to a file in the folder; returns its path.
  std::string write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << file;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tamrel::testing

#endif

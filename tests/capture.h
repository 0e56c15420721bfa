// Runs a front end in-process with its two streams captured in temporary
// files, and hands back what it wrote and the status it returned.
#ifndef TAMREL_TESTS_CAPTURE_H
#define TAMREL_TESTS_CAPTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "temp_dir.h"

namespace tamrel::testing {

struct Captured {
  int status;
  std::string out;
  std::string err;
};

inline std::string slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// run(out, err) returns the exit status. The streams are files of our own
// naming: the Windows C library's tmpfile() makes its names from a counter
// that starts alike in every process, so tests running side by side collide
// and get no file.
template <typename Run>
Captured capture(Run run) {
  static std::atomic<unsigned> serial{0};
  const auto name = [](const char* which) {
    return std::filesystem::temp_directory_path() /
           ("tamrel-capture-" + std::to_string(TAMREL_TEST_PID) + "-" + std::to_string(serial++) +
            "-" + std::to_string(std::random_device{}()) + "." + which);
  };
  const std::filesystem::path out_path = name("out");
  const std::filesystem::path err_path = name("err");
  std::FILE* out = std::fopen(out_path.string().c_str(), "w+b");
  std::FILE* err = std::fopen(err_path.string().c_str(), "w+b");
  Captured c{-1, {}, {}};
  if (out != nullptr && err != nullptr) {
    c.status = run(out, err);
    c.out = slurp(out);
    c.err = slurp(err);
  } else {
    ADD_FAILURE() << "no file for the streams";
    if (out) std::fclose(out);
    if (err) std::fclose(err);
  }
  std::error_code ignored;
  std::filesystem::remove(out_path, ignored);
  std::filesystem::remove(err_path, ignored);
  return c;
}

}  // namespace tamrel::testing

#endif

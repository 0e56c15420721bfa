// Runs a front end in-process with its two streams captured in temporary
// files, and hands back what it wrote and the status it returned.
#ifndef TAMREL_TESTS_CAPTURE_H
#define TAMREL_TESTS_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

// run(out, err) returns the exit status.
template <typename Run>
Captured capture(Run run) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    ADD_FAILURE() << "no temporary file for the streams";
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    return {-1, {}, {}};
  }
  Captured c;
  c.status = run(out, err);
  c.out = slurp(out);
  c.err = slurp(err);
  return c;
}

}  // namespace tamrel::testing

#endif

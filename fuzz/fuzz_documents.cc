// Any bytes as an operand: plain text, a damaged archive, an archive inside
// an archive. Walking its documents and reading each must end, never crash,
// and give the same documents, byte for byte, when walked again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nodelist/inputs.h"

namespace {

struct Walk {
  std::vector<std::string> names;
  std::vector<std::string> bytes;
  bool failed = false;
};

Walk walk(tamrel_input* input) {
  Walk w;
  tamrel_document d;
  for (int r; (r = tamrel_input_next(input, &d)) != 0;) {
    if (r < 0) {
      w.failed = true;
      break;
    }
    if (d.first_line_length > 0 && d.first_line == nullptr) std::abort();
    w.names.push_back(d.member ? d.member : "");
    std::string bytes;
    unsigned char buffer[4096];
    long n;
    while ((n = tamrel_input_read(input, buffer, sizeof buffer)) > 0) bytes.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
    w.bytes.push_back(bytes);
    if (n < 0) {
      w.failed = true;
      break;
    }
  }
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "fuzz-documents-" + std::to_string(::getpid());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  tamrel_input* input = nullptr;
  if (tamrel_open_nodelists(path.c_str(), TAMREL_INPUT_REREAD, &input) != 0) std::abort();
  const Walk first = walk(input);
  if (tamrel_input_restart(input) != 0) std::abort();
  const Walk second = walk(input);
  tamrel_input_close(input);
  std::remove(path.c_str());
  if (first.names != second.names || first.bytes != second.bytes || first.failed != second.failed) std::abort();
  return 0;
}

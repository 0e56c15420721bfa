// Writes a generated week to a folder, for the benchmark and for anyone who
// wants realistic files: NODELIST.338, NODELIST.345 and NODEDIFF.345.
// Usage: nodelist_gen FOLDER BYTES [SEED [PER_MILLE_OF_LINES_CHANGED]]
// With --editions, N weekly editions from day 330 of 2026 on, across the
// year end: NODELIST.nnn and (but for the first) NODEDIFF.nnn of each.
// Usage: nodelist_gen --editions FOLDER BYTES N [SEED]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nodelist_gen.h"

namespace {

bool write(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int editions(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: nodelist_gen --editions FOLDER BYTES N [SEED]\n");
    return 2;
  }
  const std::string folder = argv[2];
  const auto bytes = static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10));
  const int count = std::atoi(argv[4]);
  const auto seed = argc > 5 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)) : 1u;
  for (const auto& e : tamrel::testing::make_editions(seed, bytes, count, 2026, 330)) {
    char day[8];
    std::snprintf(day, sizeof day, "%03d", e.day);
    if (!write(folder + "/NODELIST." + day, e.list) || (!e.diff.empty() && !write(folder + "/NODEDIFF." + day, e.diff))) {
      std::perror(folder.c_str());
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--editions") return editions(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: nodelist_gen FOLDER BYTES [SEED [PER_MILLE]]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const auto bytes = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  const auto seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u;
  const auto per_mille = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 30u;
  const tamrel::testing::Week w = tamrel::testing::make_week(seed, bytes, 338, per_mille);
  if (!write(folder + "/NODELIST.338", w.old_list) || !write(folder + "/NODELIST.345", w.new_list) ||
      !write(folder + "/NODEDIFF.345", w.diff)) {
    std::perror(folder.c_str());
    return 1;
  }
  return 0;
}

// Realistic test data for the diff tests and the benchmark: a synthetic
// nodelist (zones, regions, hosts, hubs and nodes with flags; CR LF line
// ends; a final 0x1A; the right CRC in its header), next week's list made
// from it by random additions, deletions and changes, and the nodediff
// between them in the standard's format. CRCs come from the bit-by-bit
// definition, not from the code under test.
#ifndef TAMREL_TESTS_NODELIST_GEN_H
#define TAMREL_TESTS_NODELIST_GEN_H

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reference_crc.h"

namespace tamrel::testing {

struct Week {
  std::string old_list;  // NODELIST.<old_day>
  std::string new_list;  // NODELIST.<old_day + 7>
  std::string diff;      // NODEDIFF.<old_day + 7>
};

inline std::string header_line(int day, std::uint16_t crc) {
  static const char* const kDays[] = {"Friday"};
  char line[128];
  std::snprintf(line, sizeof line, ";A LanternNet Nodelist for %s, day %d of 2026 -- Day number %03d : %05u\r\n",
                kDays[0], day, day, static_cast<unsigned>(crc));
  return line;
}

// The lines of a list's body, each with its CR LF, about `bytes` long.
inline std::vector<std::string> make_body(std::mt19937& rng, std::size_t bytes) {
  static const char* const kFlags[] = {"CM", "XA", "IBN", "ITN", "INA:host.example.net", "MO", "LO", "V34"};
  static const char* const kPlaces[] = {"Ashford_XX", "Kelmore_XX", "Orrin_Falls_XX", "Greywater_XX", "Tidewell_XX"};
  std::vector<std::string> lines = {";A\r\n", ";S Synthetic nodelist for tests: every entry is invented.\r\n", ";A\r\n"};
  std::size_t size = 0;
  int zone = 1, region = 10, net = 100, node = 1;
  auto entry = [&](const std::string& keyword, int number) {
    std::string s = keyword + "," + std::to_string(number) + ",System_" + std::to_string(rng() % 100000) + "," +
                    kPlaces[rng() % 5] + ",Sysop_" + std::to_string(rng() % 10000) + ",-Unpublished-,300";
    for (unsigned f = 0, n = static_cast<unsigned>(rng() % 4) + 1; f < n; ++f) s += std::string(",") + kFlags[rng() % 8];
    return s + "\r\n";
  };
  while (size < bytes) {
    std::string line;
    const auto roll = static_cast<unsigned>(rng() % 100);
    if (roll == 0) {
      line = entry("Zone", ++zone);
    } else if (roll < 3) {
      line = entry("Region", ++region);
    } else if (roll < 8) {
      line = entry("Host", ++net);
      node = 1;
    } else if (roll < 12) {
      line = entry("Hub", node++ * 10);
    } else if (roll < 14) {
      line = ";\r\n";
    } else {
      line = entry(roll < 16 ? "Pvt" : roll < 17 ? "Down" : "", node++);
    }
    size += line.size();
    lines.push_back(std::move(line));
  }
  lines.push_back(";E End of list\r\n");
  return lines;
}

inline std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

inline std::string whole_list(int day, const std::vector<std::string>& body) {
  const std::string b = join(body);
  return header_line(day, crc_by_definition(b)) + b + "\x1A";
}

// A week of changes to a list of about `bytes`, with its diff: the old
// header dropped and the new one added, then C, D and A runs down the list,
// ending with a C of the rest. per_mille of the old lines are touched: a
// sixth of them get a new node before them, a third are deleted, half are
// changed.
inline Week make_week(unsigned seed, std::size_t bytes, int old_day = 338, unsigned per_mille = 30) {
  std::mt19937 rng(seed);
  const std::vector<std::string> old_body = make_body(rng, bytes);
  std::vector<std::string> new_body;
  struct Op {
    char letter;
    std::vector<std::string> lines;  // for A
    std::uint32_t count;
  };
  std::vector<Op> ops;
  auto push = [&](char letter, const std::string* added) {
    if (ops.empty() || ops.back().letter != letter) ops.push_back({letter, {}, 0});
    ++ops.back().count;
    if (added) ops.back().lines.push_back(*added);
  };
  std::mt19937 changes(seed * 7919u + 1);
  for (std::size_t i = 0; i < old_body.size(); ++i) {
    const auto roll = static_cast<unsigned>(changes() % 1000);
    if (roll < per_mille / 6) {  // a new node before this line
      const std::string added = ",9" + std::to_string(changes() % 1000) + ",New_System,Tidewell_XX,New_Sysop,-Unpublished-,300,CM\r\n";
      push('A', &added);
      new_body.push_back(added);
      push('C', nullptr);
      new_body.push_back(old_body[i]);
    } else if (roll < per_mille / 2 && i + 1 < old_body.size()) {  // gone
      push('D', nullptr);
    } else if (roll < per_mille && i + 1 < old_body.size()) {  // changed
      std::string changed = old_body[i];
      changed.insert(changed.size() - 2, ",CHG" + std::to_string(changes() % 100));
      push('D', nullptr);
      push('A', &changed);
      new_body.push_back(changed);
    } else {
      push('C', nullptr);
      new_body.push_back(old_body[i]);
    }
  }
  Week w;
  w.old_list = whole_list(old_day, old_body);
  w.new_list = whole_list(old_day + 7, new_body);
  const std::string old_header = w.old_list.substr(0, w.old_list.find('\n') + 1);
  const std::string new_header = w.new_list.substr(0, w.new_list.find('\n') + 1);
  w.diff = old_header + "D1\r\nA1\r\n" + new_header;
  for (const Op& op : ops) {
    w.diff += op.letter + std::to_string(op.count) + "\r\n";
    for (const auto& l : op.lines) w.diff += l;
  }
  w.diff += "\x1A";
  return w;
}

}  // namespace tamrel::testing

#endif

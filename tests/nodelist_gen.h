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
  // The first zone and net are opened before any node, as the standard has
  // every node belong to a net above it.
  std::vector<std::string> lines = {
      ";A\r\n", ";S Synthetic nodelist for tests: every entry is invented.\r\n", ";A\r\n",
      "Zone,1,Synthetic_Zone,Ashford_XX,Zone_Coordinator,-Unpublished-,300,CM\r\n",
      "Host,100,Synthetic_Net,Ashford_XX,Net_Coordinator,-Unpublished-,300,CM\r\n"};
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
      line = entry("Hub", node++);  // a hub is numbered among the net's nodes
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

// Whether a line opens a zone, region or net: deleting one would put its
// nodes into the net above, beside nodes of the same numbers.
inline bool opens_net(const std::string& line) {
  return line.rfind("Zone,", 0) == 0 || line.rfind("Region,", 0) == 0 || line.rfind("Host,", 0) == 0;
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

// Next week's body from this week's, by random additions, deletions and
// changes, and the C, D and A runs that make it (each with its CR LF).
// per_mille of the old lines are touched: a sixth of them get a new node
// before them, a third are deleted, half are changed.
inline std::string evolve(const std::vector<std::string>& old_body, std::mt19937& changes,
                          std::vector<std::string>* new_body, unsigned per_mille = 30) {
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
  int added_number = 9000;  // new nodes get numbers no old one has
  for (std::size_t i = 0; i < old_body.size(); ++i) {
    const auto roll = static_cast<unsigned>(changes() % 1000);
    if (roll < per_mille / 6) {  // a new node before this line
      // Built by appends: GCC 12 warns falsely (-Wrestrict) on the chain of +.
      std::string added = ",";
      added += std::to_string(added_number++);
      added += ",New_System,Tidewell_XX,New_Sysop,-Unpublished-,300,CM\r\n";
      push('A', &added);
      new_body->push_back(added);
      push('C', nullptr);
      new_body->push_back(old_body[i]);
    } else if (roll < per_mille / 2 && i + 1 < old_body.size() && !opens_net(old_body[i])) {  // gone
      push('D', nullptr);
    } else if (roll < per_mille && i + 1 < old_body.size()) {  // changed
      std::string changed = old_body[i];
      // Marked with a user flag, which the standard leaves free.
      changed.insert(changed.size() - 2, ",U,CHG" + std::to_string(changes() % 100));
      push('D', nullptr);
      push('A', &changed);
      new_body->push_back(changed);
    } else {
      push('C', nullptr);
      new_body->push_back(old_body[i]);
    }
  }
  std::string text;
  for (const Op& op : ops) {
    text += op.letter + std::to_string(op.count) + "\r\n";
    for (const auto& l : op.lines) text += l;
  }
  return text;
}

// A week of changes to a list of about `bytes`, with its diff: the old
// header dropped and the new one added, then C, D and A runs down the list,
// ending with a C of the rest.
inline Week make_week(unsigned seed, std::size_t bytes, int old_day = 338, unsigned per_mille = 30) {
  std::mt19937 rng(seed);
  const std::vector<std::string> old_body = make_body(rng, bytes);
  std::vector<std::string> new_body;
  std::mt19937 changes(seed * 7919u + 1);
  const std::string ops = evolve(old_body, changes, &new_body, per_mille);
  Week w;
  w.old_list = whole_list(old_day, old_body);
  w.new_list = whole_list(old_day + 7, new_body);
  const std::string old_header = w.old_list.substr(0, w.old_list.find('\n') + 1);
  const std::string new_header = w.new_list.substr(0, w.new_list.find('\n') + 1);
  w.diff = old_header + "D1\r\nA1\r\n" + new_header + ops + "\x1A";
  return w;
}

// Weekly editions with real dates, as networks publish them: each one's
// header names its week day, date and day number, and each but the first
// comes with the diff from the edition before it.
struct Edition {
  int year;
  int day;          // of the year
  bool reissue;     // a second list for the same day
  std::string list;
  std::string diff;  // from the edition before; empty for the first
};

inline bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

inline std::string dated_header(const std::string& network, int year, int day, std::uint16_t crc) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  static const char* const kWeekDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  int month = 0, left = day;
  for (;; ++month) {
    static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int length = kLength[month] + (month == 1 && leap_year(year) ? 1 : 0);
    if (left <= length) break;
    left -= length;
  }
  // Days since Sunday, January 1, 2023.
  long days = day - 1;
  for (int y = 2023; y < year; ++y) days += leap_year(y) ? 366 : 365;
  char line[160];
  std::snprintf(line, sizeof line, ";A %s Nodelist for %s, %s %d, %d -- Day number %03d : %05u\r\n",
                network.c_str(), kWeekDays[days % 7], kMonths[month], left, year, day, static_cast<unsigned>(crc));
  return line;
}

inline std::string dated_list(const std::string& network, int year, int day, const std::vector<std::string>& body) {
  const std::string b = join(body);
  return dated_header(network, year, day, crc_by_definition(b)) + b + "\x1A";
}

// `weeks` editions of a list of about `bytes`, a week apart from day
// first_day of first_year (and so across the year end when they run past
// it); with reissue_after >= 0, edition reissue_after is followed by a
// reissue of the same day, with a diff to it and one from it.
inline std::vector<Edition> make_editions(unsigned seed, std::size_t bytes, int weeks, int first_year, int first_day,
                                          int reissue_after = -1, const std::string& network = "LanternNet") {
  std::mt19937 rng(seed);
  std::vector<std::string> body = make_body(rng, bytes);
  std::vector<Edition> out;
  int year = first_year, day = first_day;
  out.push_back({year, day, false, dated_list(network, year, day, body), {}});
  std::mt19937 changes(seed * 7919u + 1);
  const std::size_t total = static_cast<std::size_t>(weeks) + (reissue_after >= 0 ? 1 : 0);
  while (out.size() < total) {
    const bool reissue = reissue_after >= 0 && out.size() == static_cast<std::size_t>(reissue_after) + 1;
    if (!reissue) {
      day += 7;
      if (day > (leap_year(year) ? 366 : 365)) {
        day -= leap_year(year) ? 366 : 365;
        ++year;
      }
    }
    std::vector<std::string> next;
    const std::string ops = evolve(body, changes, &next);
    body = std::move(next);
    Edition e{year, day, reissue, dated_list(network, year, day, body), {}};
    const std::string& old_list = out.back().list;
    e.diff = old_list.substr(0, old_list.find('\n') + 1) + "D1\r\nA1\r\n" + e.list.substr(0, e.list.find('\n') + 1) +
             ops + "\x1A";
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tamrel::testing

#endif

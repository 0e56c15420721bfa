// Hierarchy and numbers: zones, regions and nets, the nodes under them, a
// Boss line and its points, and every address listed once.
#include "nodelist/lint/linter.h"

#include <cstdio>

namespace tamrel::nodelist::lint {

void Linter::boss(const View fields[], std::size_t count, std::size_t n) {
  if (count < 2) {
    error(n + 1, kBoss, "a Boss line needs the address: Boss,zone:net/node");
    return;
  }
  const View a = fields[1];
  long parts[3] = {-1, -1, -1};
  std::size_t k = 0, i = 0;
  const char seps[] = {':', '/'};
  for (; k < 3; ++k) {
    std::size_t e = i;
    while (e < a.n && is_digit(a.p[e])) ++e;
    parts[k] = decimal({a.p + i, e - i, 0});
    if (parts[k] < 0 || parts[k] > kMaxNumber) break;
    if (k < 2) {
      if (e >= a.n || a.p[e] != seps[k]) break;
      i = e + 1;
    } else if (e != a.n) {
      parts[k] = -1;
    }
  }
  if (k < 3 || parts[2] < 0 || parts[0] < 1) {
    Quote q(a);
    error(a.at + 1, kBoss, "'%s' is not an address zone:net/node", q.text);
    in_points_ = false;
    return;
  }
  if (count > 2) {
    // Empty fields after the address (a trailing comma) trip no reader.
    bool empty = true;
    for (std::size_t j = 2; j < count && empty; ++j) empty = fields[j].n == 0;
    if (empty)
      warning(fields[2].at, kBoss, "a Boss line holds only the address: no comma after it");
    else
      error(fields[2].at, kBoss, "a Boss line holds only the address");
  }
  boss_seen_ = true;
  in_points_ = true;
  boss_[0] = parts[0];
  boss_[1] = parts[1];
  boss_[2] = parts[2];
  const std::uint64_t key = kBossTag | static_cast<std::uint64_t>(parts[0]) << 30 |
                            static_cast<std::uint64_t>(parts[1]) << 15 | static_cast<std::uint64_t>(parts[2]);
  if (const std::uint64_t first = addresses_.open(key, line_, &boss_index_))
    error(a.at + 1, kDuplicateAddress, "Boss %ld:%ld/%ld again (first on line %llu)", parts[0], parts[1],
          parts[2], static_cast<unsigned long long>(first));
}

// Keeps the member in its net; seen before, it is an error naming it (what,
// a format, takes the four numbers).
void Linter::duplicate(std::uint32_t net, long member, View number, const char* what, long a, long b, long c,
                       long d) {
  const std::uint64_t first = addresses_.add(net, static_cast<std::uint32_t>(member), line_);
  if (first != 0) report_duplicate(first, number, what, a, b, c, d);
}

void Linter::report_duplicate(std::uint64_t first, View number, const char* what, long a, long b, long c,
                              long d) {
  char address[64];
  std::snprintf(address, sizeof address, what, a, b, c, d);
  if (first == AddressBook::kFar)
    error(number.at + 1, kDuplicateAddress, "%s is listed twice", address);
  else
    error(number.at + 1, kDuplicateAddress, "%s is listed twice (first on line %llu)", address,
          static_cast<unsigned long long>(first));
}

void Linter::node_again(std::uint64_t first, View number, long value) {
  if (net_ == kHubsNet)
    report_duplicate(first, number, "node %ld of the hub", value, 0, 0, 0);
  else if (zone_ > 0)
    report_duplicate(first, number, "node %ld:%ld/%ld", zone_, net_, value, 0);
  else
    report_duplicate(first, number, "node %ld/%ld", net_, value, 0, 0);
}

void Linter::place(Keyword keyword, View number, long value) {
  const bool first_entry = !entry_seen_;
  entry_seen_ = true;
  switch (keyword) {
    case Keyword::kZone:
      in_points_ = false;
      zone_ = value;
      net_ = value == 0 ? -1 : value;
      net_index_ = AddressBook::kNone;
      if (value == 0) return;
      zone_line_ = line_;
      if (const std::uint64_t first = addresses_.open(net_key(value, value), line_, &net_index_))
        error(number.at + 1, kDuplicateAddress, "zone %ld is listed twice (first on line %llu)", value,
              static_cast<unsigned long long>(first));
      return;
    case Keyword::kRegion:
    case Keyword::kHost: {
      in_points_ = false;
      net_ = value == 0 ? -1 : value;
      net_index_ = AddressBook::kNone;
      if (value == 0) return;
      const std::uint64_t first = addresses_.open(net_key(zone_, value), line_, &net_index_);
      if (first == 0) return;
      if (keyword == Keyword::kRegion && value == zone_ && first == zone_line_) {
        // Published lists number a zone's own region like the zone; every
        // reader copes, so it is noted, not failed.
        warning(number.at + 1, kDuplicateAddress,
                "region %ld is numbered like its zone: %ld:%ld/0 is listed twice (first on line %llu)", value,
                zone_, value, static_cast<unsigned long long>(first));
        return;
      }
      char what[64];
      if (zone_ > 0)
        std::snprintf(what, sizeof what, "%s %ld:%ld", keyword == Keyword::kRegion ? "region" : "net", zone_, value);
      else
        std::snprintf(what, sizeof what, "%s %ld", keyword == Keyword::kRegion ? "region" : "net", value);
      error(number.at + 1, kDuplicateAddress, "%s is listed twice (first on line %llu)", what,
            static_cast<unsigned long long>(first));
      return;
    }
    case Keyword::kPoint:
    case Keyword::kNode:
    case Keyword::kPvt:
    case Keyword::kHold:
    case Keyword::kDown:
    case Keyword::kUnknown:
    case Keyword::kHub:
      break;
    case Keyword::kBoss:
      return;
  }
  if (in_points_) {
    if (keyword == Keyword::kHub) {
      error(1, kHierarchy, "a Hub among the points of a Boss");
      return;
    }
    if (value == 0) return;
    duplicate(boss_index_, value, number, "point %ld:%ld/%ld.%ld", boss_[0], boss_[1], boss_[2], value);
    return;
  }
  if (keyword == Keyword::kPoint) {
    error(1, kHierarchy, "a Point entry outside the points of a Boss line");
    return;
  }
  if (net_ == 0) {
    // A hub's own segment opens with its Hub line, under no Host line: its
    // net is its coordinator's to know, and its nodes are one net's.
    if (keyword != Keyword::kHub || !first_entry) {
      error(1, kHierarchy, "a node before any Zone, Region or Host line: it belongs to no net");
      return;
    }
    net_ = kHubsNet;
    addresses_.open(net_key(0, 0), line_, &net_index_);
  }
  if (value == 0) return;
  if (net_ == kHubsNet)
    duplicate(net_index_, value, number, "node %ld of the hub", value, 0, 0, 0);
  else if (zone_ > 0)
    duplicate(net_index_, value, number, "node %ld:%ld/%ld", zone_, net_, value, 0);
  else
    duplicate(net_index_, value, number, "node %ld/%ld", net_, value, 0, 0);
}

}  // namespace tamrel::nodelist::lint

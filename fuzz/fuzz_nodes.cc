// Any bytes as a list for tamrel-nodes: every entry described, its internet
// endpoints found and written as JSON, CSV and a binkp mailer's line. The
// flags and fields are the network's, so each record must stay one record:
// JSON on one line and valid UTF-8, a CSV row of its thirteen fields, a
// mailer line of printable bytes; and the JSON written through a callback
// the same as into a buffer of the room it asked for. The input's first
// line is also tried as an address pattern, as a user could type anything.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nodelist/entry_reader.h"
#include "nodelist/nodes.h"

namespace {

void append(void* context, const char* data, std::size_t size) {
  static_cast<std::string*>(context)->append(data, size);
}

// Whether s is UTF-8 as RFC 3629 has it (no overlong form, no surrogate,
// nothing past U+10FFFF) with no byte below 0x20.
bool utf8_text(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return false;
    const std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (n > 2) {
      const auto second = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
          (c == 0xF4 && second > 0x8F))
        return false;
    }
    i += n;
  }
  return true;
}

// Whether the hosts of a mailer line, HOST[:PORT] joined by ';', are each
// a name's characters or a bracketed IPv6 address, and a port of digits.
bool mailer_hosts(const std::string& hosts) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(hosts.find(';', at), hosts.size());
    std::string one = hosts.substr(at, end - at);
    if (one.empty()) return false;
    if (one.front() == '[') {
      const std::size_t close = one.find(']');
      if (close == std::string::npos || close == 1) return false;
      for (std::size_t k = 1; k < close; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(one[k])) && one[k] != ':' && one[k] != '.') return false;
      one = one.substr(close + 1);
      if (!one.empty() && one.front() != ':') return false;
    } else {
      const std::size_t colon = std::min(one.find(':'), one.size());
      for (std::size_t k = 0; k < colon; ++k)
        if (!std::isalnum(static_cast<unsigned char>(one[k])) && one[k] != '-' && one[k] != '.' && one[k] != '_')
          return false;
      if (colon == 0) return false;
      one = one.substr(colon);
    }
    if (!one.empty() && (one.size() < 2 || one.find_first_not_of("0123456789", 1) != std::string::npos)) return false;
    if (end == hosts.size()) return true;
    at = end + 1;
  }
}

// The fields of one RFC 4180 row ended by CR LF, or -1 when it is not one.
int csv_fields(const std::string& row) {
  if (row.size() < 2 || row.compare(row.size() - 2, 2, "\r\n") != 0) return -1;
  int fields = 1;
  bool quoted = false;
  for (std::size_t i = 0; i + 2 < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < row.size() - 2 && row[i + 1] == '"')
          ++i;
        else
          quoted = false;
      }
    } else if (c == '"') {
      if (i > 0 && row[i - 1] != ',') return -1;
      quoted = true;
    } else if (c == ',') {
      ++fields;
    } else if (c == '\r' || c == '\n') {
      return -1;
    }
  }
  return quoted ? -1 : fields;
}

// context: the selection to try each node on, or null.
int take(void* context, const nodelist_line* line) {
  const auto* selection = static_cast<const tamrel_nodes_selection*>(context);
  tamrel_node node;
  if (tamrel_nodes_describe(line, 2, &node) != 1) return 0;
  tamrel_nodes_find_endpoints(&node);
  if (node.endpoint_count > TAMREL_NODES_MAX_ENDPOINTS) std::abort();
  for (std::size_t k = 0; k < node.endpoint_count; ++k) {
    const tamrel_endpoint& e = node.endpoint[k];
    if (e.protocol == nullptr || e.host.length == 0 || e.port == 0 || e.port > 65535) std::abort();
  }
  if (selection != nullptr) (void)tamrel_nodes_selected(selection, &node);

  std::string json;
  tamrel_nodes_write_json(&node, "LIST", append, &json);
  const std::size_t room = tamrel_nodes_json_room(&node, "LIST");
  std::string buffer(room, '\0');
  const std::size_t written = tamrel_nodes_json(&node, "LIST", buffer.data());
  if (written > room || buffer.compare(0, written, json) != 0 || written != json.size()) std::abort();
  if (json.size() < 14 || json.compare(0, 12, "{\"address\":\"") != 0 || json.compare(json.size() - 2, 2, "}\n") != 0 ||
      !utf8_text(json.substr(0, json.size() - 1)))
    std::abort();

  std::string csv;
  tamrel_nodes_write_csv(&node, append, &csv);
  if (csv_fields(csv) != 13) std::abort();

  std::string binkd;
  if (tamrel_nodes_write_binkd(&node, "fidonet", append, &binkd) == 1) {
    // node ADDRESS HOSTS -: four words, whatever the flags held, and hosts
    // that are hosts.
    if (binkd.compare(0, 5, "node ") != 0 || binkd.size() < 9 || binkd.compare(binkd.size() - 3, 3, " -\n") != 0 ||
        std::count(binkd.begin(), binkd.end(), ' ') != 3)
      std::abort();
    // One host each binkp endpoint: none smuggled in by a ';'.
    const std::size_t from = binkd.find(' ', 5) + 1;
    const std::string mailer = binkd.substr(from, binkd.size() - 3 - from);
    std::size_t binkp = 0;
    for (std::size_t k = 0; k < node.endpoint_count; ++k) binkp += std::strcmp(node.endpoint[k].protocol, "binkp") == 0;
    if (!mailer_hosts(mailer) || static_cast<std::size_t>(std::count(mailer.begin(), mailer.end(), ';')) + 1 != binkp)
      std::abort();
    for (std::size_t i = 0; i + 1 < binkd.size(); ++i)
      if (static_cast<unsigned char>(binkd[i]) < 0x21 && binkd[i] != ' ') std::abort();
  } else if (!binkd.empty()) {
    std::abort();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line, up to 64 bytes, as an address pattern.
  std::size_t n = 0;
  while (n < size && n < 64 && data[n] != '\n' && data[n] != 0) ++n;
  const std::string pattern(reinterpret_cast<const char*>(data), n);
  tamrel_nodes_selection* selection = tamrel_nodes_selection_new();
  if (selection == nullptr) std::abort();
  const char* why = nullptr;
  const bool taken = tamrel_nodes_select_address(selection, pattern.c_str(), &why) == 0;
  if (!taken && (why == nullptr || why[0] == '\0')) std::abort();
  nodelist_read_memory(data, size, take, taken ? selection : nullptr);
  tamrel_nodes_selection_free(selection);
  return 0;
}

#include "nodelist/nodes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "nodelist/utf8.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TAMREL_NODES_SSE2 1
#else
#define TAMREL_NODES_SSE2 0
#endif

using tamrel::nodelist::utf8_sequence;
using tamrel::nodelist::view;

namespace {

nodelist_text text_of(std::string_view s) { return {s.data(), s.size()}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A decimal number of 1 to 5 digits up to max, or -1.
long number(std::string_view s, long max) {
  if (s.empty() || s.size() > 5) return -1;
  long v = 0;
  for (const char c : s) {
    if (!is_digit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v <= max ? v : -1;
}

struct Protocol {
  const char* flag;
  const char* name;
  unsigned port;
};
// The flags that name a session endpoint. IFT lends its host to them but
// is no mailer's session.
constexpr Protocol kProtocols[] = {
    {"IBN", "binkp", 24554}, {"IFC", "ifcico", 60179}, {"ITN", "telnet", 23}, {"IVM", "vmodem", 3141}};

// The flag's name (before its first colon) and value (after it).
std::string_view flag_name(std::string_view flag) { return flag.substr(0, flag.find(':')); }
std::string_view flag_value(std::string_view flag) {
  const std::size_t colon = flag.find(':');
  return colon == std::string_view::npos ? std::string_view() : flag.substr(colon + 1);
}

bool is_ipv4(std::string_view s) {
  int parts = 0;
  for (std::size_t at = 0; at <= s.size();) {
    const std::size_t dot = std::min(s.find('.', at), s.size());
    const std::string_view part = s.substr(at, dot - at);
    if (part.size() > 3 || number(part, 255) < 0) return false;
    ++parts;
    at = dot + 1;
  }
  return parts == 4;
}

// Letters, digits and hyphens in labels joined by dots, no label starting
// or ending with a hyphen, at least two labels, the last not all digits;
// or a dotted quad.
bool is_host_name(std::string_view s) {
  if (is_ipv4(s)) return true;
  if (s.find('.') == std::string_view::npos) return false;
  std::size_t label = 0;
  bool last_has_letter = false;
  char previous = '.';
  for (const char c : s) {
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
      last_has_letter = false;
      previous = c;
      continue;
    }
    if (!is_alpha(c) && !is_digit(c) && c != '-') return false;
    if (c == '-' && label == 0) return false;
    if (is_alpha(c) || c == '-') last_has_letter = true;
    ++label;
    previous = c;
  }
  return label > 0 && previous != '-' && last_has_letter;
}

bool is_hex(char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Eight groups of up to four hex digits, or fewer with one "::" in their
// place, the last two perhaps a dotted quad. A value with colons that is
// none (h.example.net:24554:extra) is no host: a mailer would be handed it
// in brackets.
bool is_ipv6(std::string_view s) {
  int groups = 0;
  bool gap = false;
  std::size_t at = 0;
  if (s.starts_with("::")) {
    gap = true;
    at = 2;
  } else if (s.empty() || s.front() == ':') {
    return false;
  }
  while (at < s.size()) {
    const std::size_t colon = std::min(s.find(':', at), s.size());
    const std::string_view part = s.substr(at, colon - at);
    if (colon == s.size() && part.find('.') != std::string_view::npos) {
      if (!is_ipv4(part)) return false;
      groups += 2;
      break;
    }
    if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), is_hex)) return false;
    ++groups;
    if (colon == s.size()) break;
    at = colon + 1;
    if (at == s.size()) return false;  // one colon at the end
    if (s[at] == ':') {
      if (gap) return false;
      gap = true;
      ++at;
    }
  }
  return gap ? groups < 8 : groups == 8;
}

// A host as a flag may give it: letters, digits, hyphens, dots and the
// underscores some published names have, starting with a letter or digit.
// The host goes on into a mailer's configuration and a database, so a
// list's entry must not bring in a space, a separator or a comment sign
// ("IBN:h.example.org secret" would hand a binkp mailer a password).
bool is_flag_host(std::string_view s) {
  if (s.empty() || s.size() > 253 || !(is_alpha(s.front()) || is_digit(s.front()))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_'; });
}

// A flag's value as an internet flag writes it: a port, a host, or
// host:port, an IPv6 address in brackets. Returns false when it is none
// of them (a port past 65535, an empty host, a host of other characters).
bool split_value(std::string_view value, std::string_view* host, long* port) {
  *host = {};
  *port = -1;
  if (value.empty()) return true;
  std::string_view port_text;
  if (value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    *host = value.substr(1, close - 1);
    if (!is_ipv6(*host)) return false;
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
      if (port_text.empty()) return false;
    }
  } else if (std::all_of(value.begin(), value.end(), is_digit)) {
    port_text = value;
  } else {
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || value.find(':', colon + 1) != std::string_view::npos) {
      *host = value;  // a host, or an IPv6 address written bare
      if (colon != std::string_view::npos ? !is_ipv6(value) : !is_flag_host(value)) return false;
    } else {
      *host = value.substr(0, colon);
      port_text = value.substr(colon + 1);
      if (!is_flag_host(*host)) return false;
    }
  }
  if (*host == "::") return false;  // the unspecified address reaches nobody
  if (!port_text.empty()) {
    *port = number(port_text, 65535);
    if (*port <= 0) return false;
  }
  return true;
}

struct Flags {
  std::string_view all;
  std::size_t at = 0;
  bool next(std::string_view* flag) {
    nodelist_text t;
    if (tamrel_nodes_next_flag(text_of(all), &at, &t) == 0) return false;
    *flag = view(t);
    return true;
  }
};

// The host a protocol flag without one falls back to, and the port a bare
// IBN takes from INA.
struct Fallback {
  std::string_view host;
  long ina_port = -1;
};

Fallback fallback_of(const nodelist_line* line) {
  std::string_view ina, ip, other;
  long ina_port = -1;
  const std::string_view all = view(line->flags);
  for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
    end = at;
    while (end < all.size() && all[end] != ',') ++end;
    const std::string_view flag = all.substr(at, end - at);
    // Only flags named I.. give a host.
    if (flag.size() < 2 || flag[0] != 'I') continue;
    const std::string_view name = flag_name(flag);
    std::string_view host;
    long port;
    if (!split_value(flag_value(flag), &host, &port) || host.empty()) continue;
    if (name == "INA" && ina.empty()) {
      ina = host;
      ina_port = port;
    } else if (name == "IP" && ip.empty()) {
      ip = host;
    } else if (other.empty() && (name == "IBN" || name == "IFC" || name == "ITN" || name == "IVM" || name == "IFT")) {
      other = host;
    }
  }
  Fallback f;
  f.ina_port = ina.empty() ? -1 : ina_port;
  if (!ina.empty()) f.host = ina;
  else if (!ip.empty()) f.host = ip;
  else if (!other.empty()) f.host = other;
  else if (const std::string_view name = view(line->field[NODELIST_FIELD_NAME]); is_host_name(name) || (is_ipv6(name) && name != "::")) f.host = name;
  return f;
}

void find_endpoints(const nodelist_line* line, tamrel_node* node) {
  node->endpoint_count = 0;
  if (line->flags.length == 0) return;
  bool fallback_known = false;
  Fallback fallback;
  const std::string_view all = view(line->flags);
  // Most flags name no protocol, and every protocol's starts with I: the
  // search goes from one I to the next.
  for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
    const void* i = std::memchr(all.data() + at, 'I', all.size() - at);
    if (i == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(i) - all.data());
    end = at + 1;
    if (at > 0 && all[at - 1] != ',') continue;  // an I within a flag
    while (end < all.size() && all[end] != ',') ++end;
    const std::string_view flag = all.substr(at, end - at);
    if (flag.size() < 3 || (flag.size() > 3 && flag[3] != ':')) continue;
    const std::string_view name = flag.substr(0, 3);
    const Protocol* protocol = nullptr;
    for (const Protocol& p : kProtocols)
      if (name == p.flag) protocol = &p;
    if (protocol == nullptr) continue;
    std::string_view host;
    long port;
    const std::string_view value = flag_value(flag);
    if (!split_value(value, &host, &port)) continue;
    if (host.empty()) {
      if (!fallback_known) {
        fallback = fallback_of(line);
        fallback_known = true;
      }
      host = fallback.host;
      // Live lists mean binkp by a port on INA: it is a bare IBN's.
      if (port < 0 && value.empty() && protocol->port == 24554 && fallback.ina_port > 0 &&
          host.data() != nullptr)
        port = fallback.ina_port;
    }
    if (host.empty() || node->endpoint_count == TAMREL_NODES_MAX_ENDPOINTS) continue;
    tamrel_endpoint& e = node->endpoint[node->endpoint_count++];
    e.protocol = protocol->name;
    e.host = text_of(host);
    e.port = port > 0 ? static_cast<unsigned>(port) : protocol->port;
  }
}

// ---- writing ----

// Two digits at a time: the numbers of every record go through here.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// u in decimal at t; returns the end.
char* put_number(char* t, unsigned long long u) {
  // Nodelist numbers have up to five digits, line numbers a few more.
  std::size_t k = 1u + (u >= 10 ? 1u : 0u) + (u >= 100 ? 1u : 0u) + (u >= 1000 ? 1u : 0u) + (u >= 10000 ? 1u : 0u);
  for (unsigned long long rest = u / 100000; rest > 0; rest /= 10) ++k;
  char* const end = t + k;
  char* at = end;
  while (u >= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (u % 100), 2);
    u /= 100;
  }
  if (u >= 10) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * u, 2);
  } else {
    *--at = static_cast<char>('0' + u);
  }
  return end;
}

// A node's address, as tamrel_nodes_address gives it; at most 4 numbers
// of 20 digits and 3 signs.
char* put_address(char* t, const tamrel_node* node) {
  const auto part = [](long v) { return v < 0 ? 0ull : static_cast<unsigned long long>(v); };
  if (node->zone >= 0) {
    t = put_number(t, part(node->zone));
    *t++ = ':';
  }
  t = put_number(t, part(node->net));
  *t++ = '/';
  t = put_number(t, part(node->node));
  if (node->point > 0) {
    *t++ = '.';
    t = put_number(t, part(node->point));
  }
  return t;
}

template <std::size_t N>
char* put_literal(char* t, const char (&s)[N]) {
  std::memcpy(t, s, N - 1);
  return t + N - 1;
}

// Copies n bytes in blocks of 16: up to 15 bytes past the end of both are
// read and written, so s must have them to read and t room for them.
char* copy_blocks(char* t, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 16) std::memcpy(t + i, s + i, 16);
  return t + n;
}

// A record is gathered whole and handed to the writer in one call, in a
// buffer kept from one record to the next and written through a pointer:
// a record is a few dozen pieces, each a few bytes.
std::string& record_buffer() {
  thread_local std::string store(4096, '\0');
  return store;
}

struct Out {
  tamrel_nodes_write_fn write;
  void* context;
  std::string& store = record_buffer();
  std::size_t n = 0;
  char* reserve(std::size_t k) {
    if (n + k > store.size()) store.resize(std::max(store.size() * 2, n + k));
    return store.data() + n;
  }
  void put(std::string_view s) {
    std::memcpy(reserve(s.size()), s.data(), s.size());
    n += s.size();
  }
  void put(char c) {
    *reserve(1) = c;
    ++n;
  }
  void number(long v) {
    char* at = reserve(24);
    if (v < 0) *at++ = '-';
    const unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    n = static_cast<std::size_t>(put_number(at, u) - store.data());
  }
  void number_or_null(long v) {
    if (v < 0) put("null");
    else number(v);
  }
  void done() { write(context, store.data(), n); }
};


// A JSON string at t, underscores as spaces when asked; returns the end.
// A byte becomes at most six ("\\u001f"): t has room for 6 * size + 2.
char* json_text(char* t, std::string_view s, bool spaces = false) {
  *t++ = '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '_') {
      *t++ = static_cast<char>(c);
      ++i;
    } else if (c == '_') {
      *t++ = spaces ? ' ' : '_';
      ++i;
    } else if (c == '"' || c == '\\') {
      *t++ = '\\';
      *t++ = static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      std::memcpy(t, "\\u00", 4);
      t[4] = hex[c >> 4];
      t[5] = hex[c & 15];
      t += 6;
      ++i;
    } else if (const std::size_t k = utf8_sequence(s, i); k > 0) {
      std::memcpy(t, s.data() + i, k);
      t += k;
      i += k;
    } else {
      std::memcpy(t, "\xEF\xBF\xBD", 3);  // U+FFFD REPLACEMENT CHARACTER
      t += 3;
      ++i;
    }
  }
  *t++ = '"';
  return t;
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
void csv(Out& o, std::string_view s, bool spaces = false) {
  // One pass without branches finds whether to quote; nearly every field
  // is then copied as it is.
  unsigned quote = 0;
  for (const char c : s)
    quote |= static_cast<unsigned>(c == ',') | static_cast<unsigned>(c == '"') | static_cast<unsigned>(c == '\r') |
             static_cast<unsigned>(c == '\n');
  char* const start = o.reserve(2 * s.size() + 2);
  char* t = start;
  const char underscore = spaces ? ' ' : '_';
  if (quote == 0) {
    for (std::size_t i = 0; i < s.size(); ++i) t[i] = s[i] == '_' ? underscore : s[i];
    o.n += s.size();
    return;
  }
  *t++ = '"';
  for (const char c : s) {
    if (c == '"') *t++ = '"';
    *t++ = c == '_' ? underscore : c;
  }
  *t++ = '"';
  o.n += static_cast<std::size_t>(t - start);
}

void address(Out& o, const tamrel_node* node) {
  char b[80];
  o.put(std::string_view(b, tamrel_nodes_address(node, b, sizeof b)));
}

std::string_view field(const tamrel_node* node, int index) { return view(node->line->field[index]); }

// Whether the n bytes at s, n a multiple of 16, are printable ASCII
// without a quote or a backslash: nothing in them to escape.
bool plain_blocks(const char* s, std::size_t n) {
#if TAMREL_NODES_SSE2
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\');
  __m128i bad = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Compared as signed bytes, those from 0x80 up are below the space too.
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)));
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
  }
  return _mm_movemask_epi8(bad) == 0;
#else
  unsigned bad = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned u = static_cast<unsigned char>(s[i]);
    bad |= static_cast<unsigned>(u - 0x20u > 0x5Eu) | static_cast<unsigned>(u == '"') | static_cast<unsigned>(u == '\\');
  }
  return bad == 0;
#endif
}

// The n bytes at s, n a multiple of 16, to t with underscores as spaces.
void space_blocks(char* t, const char* s, std::size_t n) {
#if TAMREL_NODES_SSE2
  const __m128i underscore = _mm_set1_epi8('_'), space = _mm_set1_epi8(' ');
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i is = _mm_cmpeq_epi8(x, underscore);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_or_si128(_mm_andnot_si128(is, x), _mm_and_si128(is, space)));
  }
#else
  for (std::size_t i = 0; i < n; ++i) t[i] = s[i] == '_' ? ' ' : s[i];
#endif
}

// Hands over where each comma-separated piece of the n bytes at s starts
// and its size, empty ones too; s can be read 16 bytes past its end.
template <class Take>
void each_piece(const char* s, std::size_t n, Take take) {
  std::size_t start = 0;
#if TAMREL_NODES_SSE2
  const __m128i comma = _mm_set1_epi8(',');
  for (std::size_t base = 0; base < n; base += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, comma)));
    if (n - base < 16) mask &= (1u << (n - base)) - 1u;
    for (; mask != 0; mask &= mask - 1u) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(mask));
      take(start, at - start);
      start = at + 1;
    }
  }
#else
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != ',') continue;
    take(start, i - start);
    start = i + 1;
  }
#endif
  take(start, n - start);
}

// The list's name as a JSON string: the same for every entry of a list,
// escaped once.
const std::string& list_json(const char* list) {
  thread_local std::string last_list, last_json;
  const std::string_view name = list != nullptr ? list : "";
  if (name != last_list || last_json.empty()) {
    last_json.resize(6 * name.size() + 2);
    last_json.resize(static_cast<std::size_t>(json_text(last_json.data(), name) - last_json.data()));
    last_list.assign(name);
  }
  return last_json;
}

// The most a node's record can take: every byte of a field six, of the
// flags nine (a flag of one byte is four and a comma), the numbers, keys
// and the blocks copy_blocks writes past the end.
std::size_t json_room(const tamrel_node* node, std::size_t list_json_size) {
  const nodelist_line* line = node->line;
  std::size_t room = 512 + list_json_size + 9 * line->flags.length;
  for (const nodelist_text& f : line->field) room += 6 * f.length;
  for (std::size_t i = 0; i < node->endpoint_count; ++i) room += 96 + 6 * node->endpoint[i].host.length;
  return room;
}

char* put_signed(char* t, long v) {
  if (v < 0) {
    *t++ = '-';
    return put_number(t, 0ull - static_cast<unsigned long long>(v));
  }
  return put_number(t, static_cast<unsigned long long>(v));
}

char* put_or_null(char* t, long v) { return v < 0 ? put_literal(t, "null") : put_number(t, static_cast<unsigned long long>(v)); }

// The record of tamrel_nodes_write_json at t, which has json_room bytes.
char* json_record(char* t, const tamrel_node* node, std::string_view list) {
  const nodelist_line* line = node->line;
  t = put_literal(t, "{\"address\":\"");
  if (node->zone >= 0 && node->net >= 0 && node->node >= 0 && node->point >= 0 && node->zone <= 99999 &&
      node->net <= 99999 && node->node <= 99999) {
    // The address's numbers are written once and copied to their keys.
    const char* const zone = t;
    t = put_number(t, static_cast<unsigned long long>(node->zone));
    const std::size_t zone_size = static_cast<std::size_t>(t - zone);
    *t++ = ':';
    const char* const net = t;
    t = put_number(t, static_cast<unsigned long long>(node->net));
    const std::size_t net_size = static_cast<std::size_t>(t - net);
    *t++ = '/';
    const char* const number = t;
    t = put_number(t, static_cast<unsigned long long>(node->node));
    const std::size_t number_size = static_cast<std::size_t>(t - number);
    if (node->point > 0) {
      *t++ = '.';
      t = put_number(t, static_cast<unsigned long long>(node->point));
    }
    const auto again = [&t](const char* digits, std::size_t size) {
      std::memcpy(t, digits, 8);  // at most five digits; what follows is written over
      t += size;
    };
    t = put_literal(t, "\",\"zone\":");
    again(zone, zone_size);
    t = put_literal(t, ",\"region\":");
    t = put_or_null(t, node->region);
    t = put_literal(t, ",\"net\":");
    again(net, net_size);
    t = put_literal(t, ",\"node\":");
    again(number, number_size);
  } else {
    t = put_address(t, node);
    t = put_literal(t, "\",\"zone\":");
    t = put_or_null(t, node->zone);
    t = put_literal(t, ",\"region\":");
    t = put_or_null(t, node->region);
    t = put_literal(t, ",\"net\":");
    t = put_signed(t, node->net);
    t = put_literal(t, ",\"node\":");
    t = put_signed(t, node->node);
  }
  t = put_literal(t, ",\"point\":");
  t = put_signed(t, node->point);

  // Nearly every line is printable ASCII without quotes or backslashes,
  // which is checked once for the whole line: then each field, flag and
  // host is copied as it stands, in blocks, from a copy of the line with
  // room to read past its end (and one with underscores as spaces).
  const char* const text = line->text.data;
  const std::size_t length = line->text.length;
  const auto inside = [&](nodelist_text piece) {
    return piece.data >= text && piece.length <= length &&
           static_cast<std::size_t>(piece.data - text) <= length - piece.length;
  };
  alignas(16) char raw[NODELIST_LINE_KEEP + 32];
  alignas(16) char spaced[NODELIST_LINE_KEEP + 32];
  const std::size_t blocks = (length + 15) & ~static_cast<std::size_t>(15);
  bool plain = text != nullptr && length <= NODELIST_LINE_KEEP && inside(line->flags);
  for (const nodelist_text& f : line->field) plain = plain && inside(f);
  if (plain) {
    std::memcpy(raw, text, length);
    std::memset(raw + length, 'a', 32);  // what the blocks read past the end: plain
    plain = plain_blocks(raw, blocks);
  }
  static constexpr int kFields[] = {NODELIST_FIELD_KEYWORD, NODELIST_FIELD_NAME, NODELIST_FIELD_LOCATION,
                                    NODELIST_FIELD_SYSOP, NODELIST_FIELD_PHONE, NODELIST_FIELD_SPEED};
  // Each key with the quote that opens its value, in 16 bytes to copy whole.
  struct Key {
    char text[16];
    std::size_t size;
  };
  static constexpr Key kKeys[] = {{",\"keyword\":\"", 12}, {",\"name\":\"", 9},  {",\"location\":\"", 13},
                                  {",\"sysop\":\"", 10},   {",\"phone\":\"", 10}, {",\"speed\":\"", 10}};
  if (plain) {
    space_blocks(spaced, raw, blocks + 16);  // the block a copy reads past a field too
    for (std::size_t i = 0; i < 6; ++i) {
      std::memcpy(t, kKeys[i].text, 16);  // the bytes past the key are written over
      t += kKeys[i].size;
      const nodelist_text f = line->field[kFields[i]];
      t = copy_blocks(t, (i >= 1 && i <= 3 ? spaced : raw) + (f.data - text), f.length);
      *t++ = '"';
    }
    t = put_literal(t, ",\"flags\":[");
    const char* const flags = raw + (line->flags.data - text);
    bool first = true;
    each_piece(flags, line->flags.length, [&](std::size_t at, std::size_t size) {
      // An empty flag field (",CM,,XA") is no flag.
      if (size == 0) return;
      if (!first) *t++ = ',';
      *t++ = '"';
      t = copy_blocks(t, flags + at, size);
      *t++ = '"';
      first = false;
    });
  } else {
    for (std::size_t i = 0; i < 6; ++i) {
      std::memcpy(t, kKeys[i].text, kKeys[i].size - 1);
      t += kKeys[i].size - 1;
      t = json_text(t, view(line->field[kFields[i]]), i >= 1 && i <= 3);
    }
    t = put_literal(t, ",\"flags\":[");
    Flags flags{view(line->flags)};
    bool first = true;
    for (std::string_view flag; flags.next(&flag); first = false) {
      if (!first) *t++ = ',';
      t = json_text(t, flag);
    }
  }
  t = put_literal(t, "],\"internet\":[");
  for (std::size_t i = 0; i < node->endpoint_count; ++i) {
    const tamrel_endpoint& e = node->endpoint[i];
    if (i > 0) *t++ = ',';
    t = put_literal(t, "{\"protocol\":\"");
    const std::size_t protocol = std::strlen(e.protocol);
    std::memcpy(t, e.protocol, protocol);
    t += protocol;
    t = put_literal(t, "\",\"host\":");
    if (plain && inside(e.host)) {
      *t++ = '"';
      t = copy_blocks(t, raw + (e.host.data - text), e.host.length);
      *t++ = '"';
    } else {
      t = json_text(t, view(e.host));
    }
    t = put_literal(t, ",\"port\":");
    t = put_number(t, e.port);
    *t++ = '}';
  }
  t = put_literal(t, "],\"list\":");
  std::memcpy(t, list.data(), list.size());
  t += list.size();
  t = put_literal(t, ",\"line\":");
  t = put_number(t, line->line_number);
  return put_literal(t, "}\n");
}

}  // namespace

extern "C" {

int tamrel_nodes_describe(const nodelist_line* line, long default_zone, tamrel_node* node) {
  if (line == nullptr || node == nullptr) return -1;
  // An entry whose number is none stands for no address: not one made of
  // what is known (2:5020/-1), which a lookup or a database would take.
  if (line->kind != NODELIST_LINE_ENTRY || line->place != NODELIST_PLACED || line->value == 0) return 0;
  node->line = line;
  node->zone = line->zone >= 0 ? line->zone : default_zone;
  node->region = line->region > 0 ? line->region : -1;
  node->net = line->net;
  node->node = line->node;
  node->point = line->point;
  node->endpoint_count = 0;
  return 1;
}

void tamrel_nodes_find_endpoints(tamrel_node* node) {
  if (node != nullptr && node->line != nullptr) find_endpoints(node->line, node);
}

int tamrel_nodes_next_flag(nodelist_text flags, size_t* at, nodelist_text* flag) {
  if (at == nullptr || flag == nullptr || flags.data == nullptr || *at >= flags.length) return 0;
  const std::string_view all(flags.data, flags.length);
  // A flag field may be empty (",CM,,XA"): it is no flag.
  while (*at < all.size()) {
    const std::size_t comma = std::min(all.find(',', *at), all.size());
    const std::string_view f = all.substr(*at, comma - *at);
    *at = comma + 1;
    if (!f.empty()) {
      *flag = text_of(f);
      return 1;
    }
  }
  return 0;
}

size_t tamrel_nodes_address(const tamrel_node* node, char* buffer, size_t size) {
  if (node == nullptr || buffer == nullptr || size == 0) return 0;
  char b[96];
  std::size_t n = static_cast<std::size_t>(put_address(b, node) - b);
  n = std::min(n, size - 1);
  std::memcpy(buffer, b, n);
  buffer[n] = '\0';
  return n;
}

int tamrel_nodes_network(const char* header, size_t length, nodelist_text* name) {
  if (header == nullptr || name == nullptr) return 0;
  std::string_view h(header, length);
  if (h.size() < 3 || h[0] != ';' || h[1] != 'A' || h[2] != ' ') return 0;
  h.remove_prefix(3);
  while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
  const std::size_t end = h.find(' ');
  if (end == std::string_view::npos || end == 0) return 0;
  const std::string_view word = h.substr(0, end);
  std::string_view rest = h.substr(end);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // What the list is, as headers write it: "Nodelist" ("NODELIST") or, for
  // a network's points, "Pointlist".
  const auto is_word = [&](std::string_view what) {
    return rest.size() >= what.size() && (rest.size() == what.size() || rest[what.size()] == ' ') &&
           std::equal(what.begin(), what.end(), rest.begin(), [](char a, char b) { return a == lower(b); });
  };
  const int kind = is_word("nodelist") ? TAMREL_NODES_NODELIST : is_word("pointlist") ? TAMREL_NODES_POINTLIST : 0;
  if (kind == 0) return 0;
  if (!std::all_of(word.begin(), word.end(), [](char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '_'; }))
    return 0;
  // A segment compiled below the whole list names its level there
  // (";A Zone Nodelist for ..."), not a network.
  for (const std::string_view level : {"Zone", "Region", "Net", "Host", "Hub"})
    if (word.size() == level.size() &&
        std::equal(word.begin(), word.end(), level.begin(), [](char a, char b) { return lower(a) == lower(b); }))
      return 0;
  *name = text_of(word);
  return kind;
}

int tamrel_nodes_list_kind(const char* header, size_t length) {
  if (header == nullptr) return TAMREL_NODES_NODELIST;
  std::string_view h(header, length);
  if (h.size() < 2 || h[0] != ';' || h[1] != 'A') return TAMREL_NODES_NODELIST;
  h.remove_prefix(2);
  // The words before "for": a network's name or a level and its number,
  // then what the list is (";A Region 70 Pointlist for ...").
  for (int words = 0; words < 8; ++words) {
    while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
    const std::string_view taken = h.substr(0, std::min(h.find_first_of(" \t"), h.size()));
    if (taken.empty()) break;
    h.remove_prefix(taken.size());
    std::string_view word = taken;
    while (!word.empty() && (word.back() == ',' || word.back() == ':')) word.remove_suffix(1);
    const auto is = [&](std::string_view what) {
      return word.size() == what.size() &&
             std::equal(what.begin(), what.end(), word.begin(), [](char a, char b) { return a == lower(b); });
    };
    if (is("pointlist")) return TAMREL_NODES_POINTLIST;
    if (is("nodelist") || is("for")) break;
  }
  return TAMREL_NODES_NODELIST;
}

long tamrel_nodes_canonical_address(const char* address, char* buffer, size_t size) {
  if (address == nullptr || buffer == nullptr || size == 0) return -1;
  // Up to four numbers: [zone:]net/node[.point], in decimal.
  long parts[4] = {-1, -1, -1, 0};
  const char* p = address;
  const auto number = [&](char until, long* value) {
    const char* start = p;
    long v = 0;
    while (*p >= '0' && *p <= '9' && p - start < 6) v = v * 10 + (*p++ - '0');
    if (p == start || v > 32767 || (*p != until && !(until == '\0' && *p == '.'))) return false;
    *value = v;
    return true;
  };
  const bool zoned = std::strchr(address, ':') != nullptr;
  if (zoned && !number(':', &parts[0])) return -1;
  if (zoned) ++p;
  if (!number('/', &parts[1])) return -1;
  ++p;
  if (!number('\0', &parts[2])) return -1;
  if (*p == '.') {
    ++p;
    if (!number('\0', &parts[3])) return -1;
  }
  if (*p != '\0') return -1;
  int n = zoned ? std::snprintf(buffer, size, "%ld:%ld/%ld", parts[0], parts[1], parts[2])
                : std::snprintf(buffer, size, "%ld/%ld", parts[1], parts[2]);
  if (n > 0 && parts[3] != 0 && static_cast<size_t>(n) < size)
    n += std::snprintf(buffer + n, size - static_cast<size_t>(n), ".%ld", parts[3]);
  return n > 0 && static_cast<size_t>(n) < size ? n : -1;
}

// ---- selection ----

struct tamrel_nodes_selection {
  struct Pattern {
    long zone, net, node, point;  // -1 any
  };
  std::vector<Pattern> patterns;
  std::vector<Pattern> narrowing;  // each holds besides the patterns, not in their stead
  std::vector<std::string> flags;
  std::vector<std::string> keywords;  // lower case; "" a plain node
  std::vector<std::string> texts;     // lower case, '_' as ' '
};

tamrel_nodes_selection* tamrel_nodes_selection_new(void) { return new tamrel_nodes_selection; }
void tamrel_nodes_selection_free(tamrel_nodes_selection* selection) { delete selection; }

namespace {

// Reads an address pattern into *out; -1 with why set when it is malformed.
int read_pattern(tamrel_nodes_selection* selection, const char* pattern, const char** why,
                 tamrel_nodes_selection::Pattern* out) {
  static const char* unused;
  if (why == nullptr) why = &unused;
  *why = nullptr;
  if (selection == nullptr || pattern == nullptr) {
    *why = "no pattern";
    return -1;
  }
  std::string_view p(pattern);
  tamrel_nodes_selection::Pattern got{-1, -1, -1, 0};
  const auto part = [](std::string_view s, long* v, const char* empty, const char* bad) -> const char* {
    if (s.empty()) return empty;
    if (s == "*") {
      *v = -1;
      return nullptr;
    }
    *v = number(s, 32767);
    return *v < 0 ? bad : nullptr;
  };
  if (const std::size_t colon = p.find(':'); colon != std::string_view::npos) {
    if (const char* w = part(p.substr(0, colon), &got.zone, "the zone before ':' is empty",
                             "the zone is not a number 0 to 32767 or *")) {
      *why = w;
      return -1;
    }
    p.remove_prefix(colon + 1);
  }
  const std::size_t slash = p.find('/');
  if (const char* w = part(p.substr(0, slash), &got.net, "the net is missing", "the net is not a number 0 to 32767 or *")) {
    *why = w;
    return -1;
  }
  if (slash == std::string_view::npos) {
    got.node = -1;
    got.point = -1;  // a whole net, its points too
  } else {
    std::string_view rest = p.substr(slash + 1);
    const std::size_t dot = rest.find('.');
    if (const char* w = part(rest.substr(0, dot), &got.node, "the node after '/' is missing",
                             "the node is not a number 0 to 32767 or *")) {
      *why = w;
      return -1;
    }
    if (dot != std::string_view::npos &&
        (*why = part(rest.substr(dot + 1), &got.point, "the point after '.' is missing",
                     "the point is not a number 0 to 32767 or *")) != nullptr)
      return -1;
  }
  *out = got;
  return 0;
}

// Whether a pattern takes the nodes of net in zone (its zone as
// tamrel_nodes_describe gives it).
bool takes_net(const tamrel_nodes_selection::Pattern& p, long zone, long net) {
  return (p.zone < 0 || p.zone == zone) && (p.net < 0 || p.net == net);
}

bool pins_net(const tamrel_nodes_selection::Pattern& p, long default_zone) {
  return p.net >= 0 && (p.zone >= 0 || default_zone >= 0);
}

}  // namespace

int tamrel_nodes_select_address(tamrel_nodes_selection* selection, const char* pattern, const char** why) {
  tamrel_nodes_selection::Pattern got{};
  if (read_pattern(selection, pattern, why, &got) != 0) return -1;
  selection->patterns.push_back(got);
  return 0;
}

int tamrel_nodes_narrow_address(tamrel_nodes_selection* selection, const char* pattern, const char** why) {
  tamrel_nodes_selection::Pattern got{};
  if (read_pattern(selection, pattern, why, &got) != 0) return -1;
  selection->narrowing.push_back(got);
  return 0;
}

int tamrel_nodes_select_flag(tamrel_nodes_selection* selection, const char* flag) {
  if (selection == nullptr || flag == nullptr) return -1;
  selection->flags.emplace_back(flag);
  return 0;
}

int tamrel_nodes_select_keyword(tamrel_nodes_selection* selection, const char* keyword) {
  if (selection == nullptr || keyword == nullptr) return -1;
  std::string k(keyword);
  std::transform(k.begin(), k.end(), k.begin(), lower);
  if (k == "node") k.clear();
  selection->keywords.push_back(k);
  return 0;
}

int tamrel_nodes_select_text(tamrel_nodes_selection* selection, const char* text) {
  if (selection == nullptr || text == nullptr) return -1;
  std::string t(text);
  std::transform(t.begin(), t.end(), t.begin(), [](char c) { return c == '_' ? ' ' : lower(c); });
  selection->texts.push_back(t);
  return 0;
}

int tamrel_nodes_selection_pins_nets(const tamrel_nodes_selection* selection, long default_zone) {
  if (selection == nullptr) return 0;
  // One narrowing pattern that names a net is enough; the alternatives
  // must all name one.
  for (const auto& p : selection->narrowing)
    if (pins_net(p, default_zone)) return 1;
  if (selection->patterns.empty()) return 0;
  for (const auto& p : selection->patterns)
    if (!pins_net(p, default_zone)) return 0;
  return 1;
}

int tamrel_nodes_want_net(void* context, long zone, long net) {
  const auto* want = static_cast<const tamrel_nodes_want*>(context);
  const tamrel_nodes_selection* s = want->selection;
  // The zone as tamrel_nodes_describe gives it to the entries below.
  const long z = zone >= 0 ? zone : want->default_zone;
  for (const auto& p : s->narrowing)
    if (!takes_net(p, z, net)) return 0;
  if (s->patterns.empty()) return 1;
  for (const auto& p : s->patterns)
    if (takes_net(p, z, net)) return 1;
  return 0;
}

int tamrel_nodes_passed_over(const tamrel_nodes_want* want, const nodelist_line* line) {
  if (want == nullptr || line == nullptr || line->kind != NODELIST_LINE_ENTRY || line->place != NODELIST_PLACED ||
      line->net < 1)
    return 0;
  switch (line->keyword) {
    case NODELIST_KEYWORD_ZONE:
    case NODELIST_KEYWORD_REGION:
    case NODELIST_KEYWORD_HOST:
      return tamrel_nodes_want_net(const_cast<tamrel_nodes_want*>(want), line->zone, line->net) == 0 ? 1 : 0;
    default:
      return 0;
  }
}

namespace {

bool contains_folded(std::string_view hay, const std::string& needle) {
  if (needle.size() > hay.size()) return false;
  const auto fold = [](char c) { return c == '_' ? ' ' : lower(c); };
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && fold(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

int tamrel_nodes_selected(const tamrel_nodes_selection* s, const tamrel_node* node) {
  if (s == nullptr || node == nullptr) return 0;
  const auto takes = [node](const tamrel_nodes_selection::Pattern& p) {
    const auto fits = [](long want, long have) { return want < 0 || want == have; };
    return fits(p.zone, node->zone) && fits(p.net, node->net) && fits(p.node, node->node) && fits(p.point, node->point);
  };
  for (const auto& p : s->narrowing)
    if (!takes(p)) return 0;
  if (!s->patterns.empty() && std::none_of(s->patterns.begin(), s->patterns.end(), takes)) return 0;
  if (!s->flags.empty()) {
    bool any = false;
    for (const std::string& want : s->flags) any = any || tamrel_nodes_has_flag(node, want.c_str());
    if (!any) return 0;
  }
  if (!s->keywords.empty()) {
    std::string k(field(node, NODELIST_FIELD_KEYWORD));
    std::transform(k.begin(), k.end(), k.begin(), lower);
    const auto has = [&](const std::string& want) {
      return std::find(s->keywords.begin(), s->keywords.end(), want) != s->keywords.end();
    };
    // A pointlist's points mostly leave the keyword empty: Point takes them too.
    if (!has(k) && !(node->point > 0 && k.empty() && has("point"))) return 0;
  }
  if (!s->texts.empty()) {
    bool any = false;
    for (const std::string& t : s->texts)
      any = any || contains_folded(field(node, NODELIST_FIELD_NAME), t) ||
            contains_folded(field(node, NODELIST_FIELD_LOCATION), t) ||
            contains_folded(field(node, NODELIST_FIELD_SYSOP), t);
    if (!any) return 0;
  }
  return 1;
}

int tamrel_nodes_has_flag(const tamrel_node* node, const char* want) {
  if (node == nullptr || want == nullptr) return 0;
  const std::string_view w(want);
  Flags flags{view(node->line->flags)};
  for (std::string_view flag; flags.next(&flag);)
    if (flag == w || (flag.size() > w.size() && flag.substr(0, w.size()) == w && flag[w.size()] == ':')) return 1;
  return 0;
}

// ---- writing ----

size_t tamrel_nodes_json_room(const tamrel_node* node, const char* list) {
  if (node == nullptr || node->line == nullptr) return 0;
  return json_room(node, 6 * (list != nullptr ? std::strlen(list) : 0) + 2);
}

size_t tamrel_nodes_json(const tamrel_node* node, const char* list, char* buffer) {
  if (node == nullptr || node->line == nullptr || buffer == nullptr) return 0;
  return static_cast<std::size_t>(json_record(buffer, node, list_json(list)) - buffer);
}

void tamrel_nodes_write_json(const tamrel_node* node, const char* list, tamrel_nodes_write_fn write, void* context) {
  if (node == nullptr || node->line == nullptr || write == nullptr) return;
  const std::string& name = list_json(list);
  std::string& store = record_buffer();
  if (const std::size_t room = json_room(node, name.size()); store.size() < room) store.resize(room);
  write(context, store.data(), static_cast<std::size_t>(json_record(store.data(), node, name) - store.data()));
}

void tamrel_nodes_write_csv_header(tamrel_nodes_write_fn write, void* context) {
  if (write == nullptr) return;
  Out o{write, context};
  o.put("address,zone,region,net,node,point,keyword,name,location,sysop,phone,speed,flags\r\n");
  o.done();
}

void tamrel_nodes_write_csv(const tamrel_node* node, tamrel_nodes_write_fn write, void* context) {
  if (node == nullptr || write == nullptr) return;
  Out o{write, context};
  address(o, node);
  o.put(",");
  if (node->zone >= 0) o.number(node->zone);
  o.put(",");
  if (node->region >= 0) o.number(node->region);
  o.put(",");
  o.number(node->net);
  o.put(",");
  o.number(node->node);
  o.put(",");
  o.number(node->point);
  const int fields[] = {NODELIST_FIELD_KEYWORD, NODELIST_FIELD_NAME, NODELIST_FIELD_LOCATION,
                        NODELIST_FIELD_SYSOP, NODELIST_FIELD_PHONE, NODELIST_FIELD_SPEED};
  for (std::size_t i = 0; i < 6; ++i) {
    o.put(",");
    csv(o, field(node, fields[i]), i >= 1 && i <= 3);
  }
  o.put(",");
  // The flags as listed, empty ones dropped, joined by commas in one field.
  const std::string_view all = view(node->line->flags);
  if (all.empty() || (all.front() != ',' && all.back() != ',' && all.find(",,") == std::string_view::npos)) {
    csv(o, all);
  } else {
    std::string joined;
    Flags flags{all};
    for (std::string_view flag; flags.next(&flag);) {
      if (!joined.empty()) joined += ',';
      joined.append(flag);
    }
    csv(o, joined);
  }
  o.put("\r\n");
  o.done();
}

struct tamrel_nodes_binkd_once {
  long zone = -2, net = -2;                   // the net whose nodes are in nodes
  std::vector<std::uint64_t> nodes = std::vector<std::uint64_t>(32768 / 64);
  std::vector<long> zones;                    // zone:zone/0 has had its line
  std::string last_point;                     // points: the last address written
};

tamrel_nodes_binkd_once* tamrel_nodes_binkd_once_new(void) { return new (std::nothrow) tamrel_nodes_binkd_once; }

void tamrel_nodes_binkd_once_free(tamrel_nodes_binkd_once* once) { delete once; }

int tamrel_nodes_binkd_once_seen(const tamrel_nodes_binkd_once* once, const tamrel_node* node) {
  if (once == nullptr || node == nullptr) return 0;
  if (node->point != 0) {
    char a[80];
    return once->last_point == std::string_view(a, tamrel_nodes_address(node, a, sizeof a)) ? 1 : 0;
  }
  if (node->node == 0 && node->net == node->zone &&
      std::find(once->zones.begin(), once->zones.end(), node->zone) != once->zones.end())
    return 1;
  if (node->zone != once->zone || node->net != once->net || node->node < 0 || node->node >= 32768) return 0;
  const auto n = static_cast<std::size_t>(node->node);
  return (once->nodes[n / 64] >> (n % 64)) & 1u ? 1 : 0;
}

void tamrel_nodes_binkd_once_mark(tamrel_nodes_binkd_once* once, const tamrel_node* node) {
  if (once == nullptr || node == nullptr) return;
  if (node->point != 0) {
    char a[80];
    once->last_point.assign(a, tamrel_nodes_address(node, a, sizeof a));
    return;
  }
  if (node->node == 0 && node->net == node->zone) once->zones.push_back(node->zone);
  if (node->zone != once->zone || node->net != once->net) {
    std::fill(once->nodes.begin(), once->nodes.end(), 0);
    once->zone = node->zone;
    once->net = node->net;
  }
  if (node->node < 0 || node->node >= 32768) return;
  const auto n = static_cast<std::size_t>(node->node);
  once->nodes[n / 64] |= std::uint64_t{1} << (n % 64);
}

int tamrel_nodes_write_binkd(const tamrel_node* node, const char* domain, tamrel_nodes_write_fn write, void* context) {
  if (node == nullptr || write == nullptr) return 0;
  std::string hosts;
  for (std::size_t i = 0; i < node->endpoint_count; ++i) {
    const tamrel_endpoint& e = node->endpoint[i];
    if (std::strcmp(e.protocol, "binkp") != 0) continue;
    if (!hosts.empty()) hosts += ';';
    const std::string_view host = view(e.host);
    const bool v6 = host.find(':') != std::string_view::npos;
    if (v6) hosts += '[';
    hosts.append(host);
    if (v6) hosts += ']';
    if (e.port != 24554) {
      hosts += ':';
      hosts += std::to_string(e.port);
    }
  }
  if (hosts.empty()) return 0;
  Out o{write, context};
  o.put("node ");
  address(o, node);
  if (domain != nullptr && *domain != '\0') {
    o.put("@");
    o.put(domain);
  }
  o.put(" ");
  o.put(hosts);
  o.put(" -\n");
  o.done();
  return 1;
}

// ---- history ----

struct tamrel_history {
  struct Edition {
    std::string network;  // as named
    std::string named;    // the network in lower case
    std::string key;      // its track: the network, and whether the list is its points
    std::string date, name;
    std::map<std::string, std::size_t> entries;  // address -> index into records
    std::vector<std::string> order;              // the addresses as they came
  };
  std::vector<Edition> editions;
  std::vector<std::array<std::string, TAMREL_HISTORY_FIELDS>> records;
};

const char* tamrel_history_field_name(size_t index) {
  static const char* const names[TAMREL_HISTORY_FIELDS] = {"keyword", "name", "location", "sysop",
                                                           "phone",   "speed", "flags"};
  return index < TAMREL_HISTORY_FIELDS ? names[index] : nullptr;
}

tamrel_history* tamrel_history_new(void) { return new tamrel_history; }
void tamrel_history_free(tamrel_history* history) { delete history; }

int tamrel_history_edition(tamrel_history* history, const char* date, const char* name) {
  return tamrel_history_edition_in(history, nullptr, 0, date, name);
}

int tamrel_history_edition_in(tamrel_history* history, const char* network, int pointlist, const char* date,
                              const char* name) {
  if (history == nullptr) return -1;
  tamrel_history::Edition edition;
  edition.network = network != nullptr ? network : "";
  std::transform(edition.network.begin(), edition.network.end(), std::back_inserter(edition.named),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  // A pointlist's editions are a track of their own beside the network's
  // nodelist: a node is not in them, and has not left.
  edition.key = edition.named + (pointlist != 0 ? "\npoints" : "");
  edition.date = date != nullptr ? date : "";
  edition.name = name != nullptr ? name : "";
  history->editions.push_back(std::move(edition));
  return 0;
}

int tamrel_history_entry(tamrel_history* h, const char* address, const char* const fields[TAMREL_HISTORY_FIELDS]) {
  if (h == nullptr || address == nullptr || fields == nullptr || h->editions.empty()) return -1;
  auto& entries = h->editions.back().entries;
  if (entries.count(address) != 0) return 0;
  std::array<std::string, TAMREL_HISTORY_FIELDS> record;
  for (std::size_t i = 0; i < TAMREL_HISTORY_FIELDS; ++i) record[i] = fields[i] != nullptr ? fields[i] : "";
  entries.emplace(address, h->records.size());
  h->records.push_back(std::move(record));
  h->editions.back().order.emplace_back(address);
  return 0;
}

int tamrel_history_node(tamrel_history* history, const tamrel_node* node) {
  if (node == nullptr) return -1;
  char a[80];
  tamrel_nodes_address(node, a, sizeof a);
  std::string values[TAMREL_HISTORY_FIELDS];
  const int fields[] = {NODELIST_FIELD_KEYWORD, NODELIST_FIELD_NAME, NODELIST_FIELD_LOCATION,
                        NODELIST_FIELD_SYSOP, NODELIST_FIELD_PHONE, NODELIST_FIELD_SPEED};
  for (std::size_t i = 0; i < 6; ++i) {
    values[i] = std::string(field(node, fields[i]));
    if (i >= 1 && i <= 3) std::replace(values[i].begin(), values[i].end(), '_', ' ');
  }
  values[6] = std::string(view(node->line->flags));
  const char* pointers[TAMREL_HISTORY_FIELDS];
  for (std::size_t i = 0; i < TAMREL_HISTORY_FIELDS; ++i) pointers[i] = values[i].c_str();
  return tamrel_history_entry(history, a, pointers);
}

long tamrel_history_walk(tamrel_history* h, tamrel_history_fn take, void* context) {
  if (h == nullptr || take == nullptr) return -1;
  std::stable_sort(h->editions.begin(), h->editions.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
  // Per network, every address in order of its first appearance, and its
  // last entry in that network's editions.
  struct Network {
    std::vector<std::string> order;
    std::map<std::string, const std::array<std::string, TAMREL_HISTORY_FIELDS>*> before;
  };
  std::map<std::string, Network> networks;
  std::vector<std::string> names;
  for (const auto& edition : h->editions) {
    networks.try_emplace(edition.key);
    if (!edition.named.empty() && std::find(names.begin(), names.end(), edition.named) == names.end())
      names.push_back(edition.named);
  }
  const std::size_t named = names.size();
  long changes = 0;
  static const std::string empty;
  for (const auto& edition : h->editions) {
    Network& network = networks[edition.key];
    for (const std::string& address : edition.order)
      if (network.before.emplace(address, nullptr).second) network.order.push_back(address);
    for (const std::string& address : network.order) {
      const auto found = edition.entries.find(address);
      const auto* now = found == edition.entries.end() ? nullptr : &h->records[found->second];
      const auto*& last = network.before[address];
      tamrel_history_change c{};
      c.date = edition.date.c_str();
      c.edition = edition.name.c_str();
      c.address = address.c_str();
      c.network = edition.network.c_str();
      c.networks = named;
      if (last == nullptr && now != nullptr) {
        c.what = TAMREL_HISTORY_APPEARED;
        for (std::size_t i = 0; i < TAMREL_HISTORY_FIELDS; ++i) {
          c.field[c.count] = tamrel_history_field_name(i);
          c.old_value[c.count] = empty.c_str();
          c.new_value[c.count++] = (*now)[i].c_str();
        }
      } else if (last != nullptr && now == nullptr) {
        c.what = TAMREL_HISTORY_LEFT;
      } else if (last != nullptr && now != nullptr) {
        for (std::size_t i = 0; i < TAMREL_HISTORY_FIELDS; ++i) {
          if ((*last)[i] == (*now)[i]) continue;
          c.field[c.count] = tamrel_history_field_name(i);
          c.old_value[c.count] = (*last)[i].c_str();
          c.new_value[c.count++] = (*now)[i].c_str();
        }
        if (c.count > 0) c.what = TAMREL_HISTORY_CHANGED;
      }
      last = now;
      if (c.what == 0) continue;
      take(context, &c);
      ++changes;
    }
  }
  return changes;
}

}  // extern "C"

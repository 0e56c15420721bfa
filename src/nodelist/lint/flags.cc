// Flags: the known ones, user flags after U, mail and online hours, and
// internet flags with their address and port.
#include "nodelist/lint/linter.h"

#include <string_view>

#include "nodelist/lint/known.h"

namespace tamrel::nodelist::lint {

// The flags as the reader hands them over (all after the speed field),
// one by one; p is the line's start.
void Linter::flags(const unsigned char* p, const nodelist_text& flags) {
  bool user = false;
  const auto* at = reinterpret_cast<const unsigned char*>(flags.data);
  const unsigned char* const end = at + flags.length;
  for (bool more = true; more;) {
    const unsigned char* comma = find(at, static_cast<std::size_t>(end - at), ',');
    more = comma != nullptr;
    if (!more) comma = end;
    const View f{at, static_cast<std::size_t>(comma - at), static_cast<std::size_t>(at - p)};
    at = comma + 1;
    // Most flags are plain known ones with nothing more to check (none
    // holds a space, none is U): one look-up settles them.
    if (f.n == 0 || !known_flag(f)) flag(f, &user);
  }
}

void Linter::flag(const View& f, bool* user) {
  const std::size_t column = f.at + 1;
  // Both come from a list's compiler or its editor, so they repeat on
  // every line it wrote: one finding each, with a count.
  if (f.n == 0) {
    repeated(column, NODELIST_WARNING, kEmptyFlag, "", "an empty flag");
    return;
  }
  // Older lists wrote modem flags with spaces ("V23B V42b"); readers take
  // them as one unknown flag.
  if (space_in(f) > 0) {
    repeated(column, NODELIST_WARNING, kSpace, std::string_view(reinterpret_cast<const char*>(f.p), f.n),
             "a space inside the flag '%s'", Quote(f).text);
    return;
  }
  if (*user) {
    if (f.is("U"))
      warning(column, kUserFlag, "a second U; the user flags follow the first");
    else if (f.n > kMaxUserFlag)
      // Networks put whole addresses in user flags (an onion host behind
      // OBN:); no reader trips over the length, which the standard names.
      warning(column, kUserFlag, "user flag '%s' has %llu characters, more than 32", Quote(f).text,
              static_cast<unsigned long long>(f.n));
    return;
  }
  if (f.is("U")) {
    *user = true;
    return;
  }
  if (f.p[0] == 'U' && f.n > 1) {
    // The old form, the user flag written onto its U ("UNEC"): lists of the
    // 1990s, and networks' own flag notes since, write their flags so.
    repeated(column, NODELIST_WARNING, kUserFlag, "onto U",
             "user flag '%s' is written onto its U, the old form; the standard writes U,%s", Quote(f).text,
             Quote(View{f.p + 1, f.n - 1, f.at + 1}).text);
    return;
  }
  if (f.p[0] == '#' || f.p[0] == '!') {
    if (!mail_hours_ok(f))
      error(column, kMailHours, "mail-hour flag '%s' is not #nn or !nn with nn from 00 to 23", Quote(f).text);
    return;
  }
  std::size_t colon = 0;
  while (colon < f.n && f.p[colon] != ':') ++colon;
  const View name{f.p, colon, f.at};
  if (name.n == 3) {
    switch (pack(name)) {
      case pack("IBN"):
      case pack("IFC"):
      case pack("ITN"):
      case pack("IVM"):
      case pack("IFT"):
      case pack("INA"):
        internet(f, name);
        return;
      default:
        break;
    }
  }
  if (known_flag(name)) return;
  if (f.n == 3 && f.p[0] == 'T') {
    if (!online_hours_ok(f))
      error(column, kOnlineHours, "online-hours flag '%s' is not T and two letters A to X or a to x", Quote(f).text);
    return;
  }
  // A known flag in lower case ("cm,xa,v32b" on one entry of a 1990s
  // list) is one fault however many flags it touches: said once a file.
  if (f.n > 0 && f.n <= 8) {
    unsigned char upper[8];
    bool lower = false;
    for (std::size_t i = 0; i < f.n; ++i) {
      lower = lower || (f.p[i] >= 'a' && f.p[i] <= 'z');
      upper[i] = f.p[i] >= 'a' && f.p[i] <= 'z' ? static_cast<unsigned char>(f.p[i] - 32) : f.p[i];
    }
    View as{upper, f.n, f.at};
    bool known = lower && known_flag(as);
    // The era's modem spellings keep their last letter small (V32b).
    if (lower && !known && (upper[f.n - 1] == 'B' || upper[f.n - 1] == 'T')) {
      upper[f.n - 1] = static_cast<unsigned char>(upper[f.n - 1] + 32);
      known = known_flag(as);
    }
    if (known) {
      repeated(column, NODELIST_WARNING, kUnknownFlag, "lower case",
               "flag '%s' is written in lower case; the standard writes %s", Quote(f).text, Quote(as).text);
      return;
    }
  }
  repeated(column, NODELIST_WARNING, kUnknownFlag, std::string_view(reinterpret_cast<const char*>(f.p), f.n),
           "unknown flag '%s'", Quote(f).text);
}

InternetForm internet_form(const View& f, const View& name) {
  std::size_t i = name.n + 1;  // past the colon
  bool ok = i < f.n;
  bool has_port = false;
  long port = 0;
  // The address: [IPv6], a dotted quad or a host name; or straight a port.
  if (ok && f.p[i] == '[') {
    std::size_t e = i + 1;
    while (e < f.n && f.p[e] != ']') {
      const unsigned char c = f.p[e];
      ok = ok && (is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.');
      ++e;
    }
    ok = ok && e < f.n && e > i + 1;
    i = e + 1;
  } else if (ok) {
    // Labels of letters, digits, hyphens (and underscores, which some lists
    // carry), 1 to 63 each; digits alone are a port, or with dots a quad.
    std::size_t e = i, label = 0, labels = 1;
    bool digits_only = true, labels_ok = true;
    for (; e < f.n; ++e) {
      const unsigned char c = f.p[e];
      if (c == ':') break;
      if (c == '.') {
        labels_ok = labels_ok && label - 1 < 63;
        label = 0;
        ++labels;
        continue;
      }
      ok = ok && kHostChar[c];
      digits_only = digits_only && is_digit(c);
      ++label;
    }
    labels_ok = labels_ok && label - 1 < 63;
    const View token{f.p + i, e - i, 0};
    if (digits_only && labels == 1 && e == f.n) {
      has_port = true;
      port = decimal(token);
      ok = token.n <= 5;
    } else if (digits_only) {
      ok = ok && labels == 4 && labels_ok;
      for (std::size_t k = 0, start = 0; ok && k <= token.n; ++k) {
        if (k < token.n && token.p[k] != '.') continue;
        ok = decimal({token.p + start, k - start, 0}) <= 255;
        start = k + 1;
      }
    } else {
      ok = ok && labels_ok && token.n <= 253;
    }
    i = e;
  }
  if (ok && !has_port && i < f.n) {
    ok = f.p[i] == ':';
    const View token{f.p + i + 1, f.n - i - 1, 0};
    port = decimal(token);
    ok = ok && token.n <= 5 && port >= 0;
    has_port = true;
  }
  if (ok && has_port) ok = port >= 1 && port <= 65535;
  return {ok, has_port, port};
}

long default_port(const View& name) {
  switch (pack(name)) {
    case pack("IBN"): return 24554;
    case pack("IFC"): return 60179;
    case pack("ITN"): return 23;
    case pack("IVM"): return 3141;
    case pack("IFT"): return 21;
    default: return 0;
  }
}

void Linter::internet(const View& f, const View& name) {
  const std::size_t column = f.at + 1;
  if (f.n == name.n) return;
  const InternetForm form = internet_form(f, name);
  if (!form.ok) {
    error(column, kInternetFlag, "internet flag '%s' is not FLAG[:address][:port]", Quote(f).text);
    return;
  }
  if (form.has_port && form.port == default_port(name))
    repeated(column, NODELIST_WARNING, kInternetFlag, std::string_view(reinterpret_cast<const char*>(name.p), 3),
             "port %ld is %.3s's default, which the standard leaves out", form.port,
             reinterpret_cast<const char*>(name.p));
}

// Whether a flag of a clean entry (1 to kMaxUserFlag... any length; the 16
// bytes past it readable), neither a known flag of up to 8 bytes nor U, gives
// no finding: what flag() looks at, in its order.
bool Linter::plain_flag(const unsigned char* p, std::size_t n, bool user) {
  if (user) return n <= kMaxUserFlag;
  const View f{p, n, 0};
  if (p[0] == '#' || p[0] == '!') return mail_hours_ok(f);
  std::size_t colon = 0;
  while (colon < n && p[colon] != ':') ++colon;
  const View name{p, colon, 0};
  if (name.n == 3) {
    switch (pack_readable(p, 3)) {
      case pack("IBN"):
      case pack("IFC"):
      case pack("ITN"):
      case pack("IVM"):
      case pack("IFT"):
      case pack("INA"): {
        if (n == 3) return true;
        if (n - 5 < 32 && plain_host(p + 4, n - 4)) return true;
        const InternetForm form = internet_form(f, name);
        return form.ok && !(form.has_port && form.port == default_port(name));
      }
      default:
        break;
    }
  }
  if (known_flag(name)) return true;
  return n == 3 && p[0] == 'T' && online_hours_ok(f);
}

}  // namespace tamrel::nodelist::lint

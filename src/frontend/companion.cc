#include "frontend/companion.h"

#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "nodelist/utf8.h"
#include "platform/arguments.h"

#ifndef TAMREL_VERSION
#error "TAMREL_VERSION must come from the build"
#endif

namespace tamrel::frontend {

using nodelist::utf8_sequence;

bool CommandLine::has(int id) const {
  for (const auto& o : options)
    if (o.first == id) return true;
  return false;
}

const std::string* CommandLine::value(int id) const {
  const std::string* found = nullptr;
  for (const auto& o : options)
    if (o.first == id) found = &o.second;
  return found;
}

int run_entry(const char* command, CommandRun run, int argc, const char* const* argv, std::FILE* out,
              std::FILE* err) {
  try {
    return run(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    // Nothing here allocates: the message has to get out when memory has not.
    std::fprintf(err, "%s: %s\n", command, std::strerror(ENOMEM));
    return kStatusTrouble;
  }
}

std::optional<int> read_command_line(int argc, const char* const* argv, const char* command,
                                     const char* help, std::initializer_list<CommandOption> options,
                                     std::FILE* out, std::FILE* err, CommandLine* line) {
  std::vector<CommandOption> all(options);
  all.push_back({"help", 0, false, kOptionHelp});
  all.push_back({"version", 0, false, kOptionVersion});
  // Long options report their index through the last member; short ones
  // through their letter.
  std::vector<option> longs;
  std::string shorts = ":";  // first: a missing value is told apart from an unknown option
  for (const CommandOption& o : all) {
    longs.push_back({o.name, o.takes_value ? required_argument : no_argument, nullptr,
                     static_cast<int>(&o - all.data()) + 256});
    if (o.short_name != 0) {
      shorts += o.short_name;
      if (o.takes_value) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  // getopt_long permutes what it is given; the caller's vector stays as it is.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);
  optind = 0;  // start afresh: the tests run several commands in one process
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, args.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    // The argument just taken, for the messages.
    const std::string arg = optind > 0 && optind <= argc ? args[static_cast<std::size_t>(optind - 1)] : "";
    // The long option getopt stopped at, when it is one of ours.
    const CommandOption* stopped_at =
        optopt >= 256 && static_cast<std::size_t>(optopt - 256) < all.size() ? &all[static_cast<std::size_t>(optopt - 256)]
                                                                             : nullptr;
    // A known long option given a value it does not take (--quiet=x); the
    // BSD getopt_long of mingw-w64 answers it with ':' rather than '?'.
    if ((c == '?' || c == ':') && stopped_at != nullptr && !stopped_at->takes_value)
      return usage_error(err, command, "option '--" + std::string(stopped_at->name) + "' takes no value");
    if (c == '?') {
      const std::string given = optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt) : arg;
      return usage_error(err, command, "unknown option '" + given.substr(0, given.find('=')) + "'");
    }
    if (c == ':') {
      std::string given = arg;
      if (optopt > 0 && optopt < 256) given = std::string("-") + static_cast<char>(optopt);
      if (stopped_at != nullptr) given = std::string("--") + stopped_at->name;
      return usage_error(err, command, "option '" + given + "' needs a value");
    }
    const CommandOption* taken = nullptr;
    for (const CommandOption& o : all)
      if ((c >= 256 && &o - all.data() == c - 256) || (c < 256 && o.short_name == c)) taken = &o;
    if (taken == nullptr) return usage_error(err, command, "unknown option '" + arg + "'");
    std::string value = taken->takes_value && optarg != nullptr ? optarg : "";
    if (taken->takes_value && value.empty())
      return usage_error(err, command, "option '--" + std::string(taken->name) + "' needs a value that is not empty");
    line->options.emplace_back(taken->id, std::move(value));
  }
  for (int i = optind; i < argc; ++i) {
    const char* operand = args[static_cast<std::size_t>(i)];
    // On Windows an unquoted pattern stands for the files it matches.
    std::vector<std::string> files = platform::expand_operand(operand);
    if (files.empty()) {
      line->operands.push_back(operand);
      continue;
    }
    for (std::string& file : files) line->operands.push_back(line->expanded.emplace_back(std::move(file)).c_str());
  }
  if (line->has(kOptionHelp)) {
    std::fputs(help, out);
    return finish(out, err, command, kStatusOk);
  }
  if (line->has(kOptionVersion)) {
    // The help's first paragraph after the usage line says what the command does.
    const char* purpose = std::strchr(help, '\n');
    std::string what = purpose ? std::string(purpose + 1) : std::string();
    what = what.substr(0, what.find("\n\n"));
    print_version(out, command, what.c_str());
    return finish(out, err, command, kStatusOk);
  }
  return std::nullopt;
}

void print_version(std::FILE* out, const char* command, const char* purpose) {
  std::fprintf(out, "%s (tamrel) " TAMREL_VERSION "\n%s\n", command, purpose);
}

int usage_error(std::FILE* err, const char* command, const std::string& message) {
  std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", command, message.c_str(),
               command);
  return kStatusTrouble;
}

// On Windows the backslash separates folders: it is every path's, and
// escaping it would mark every line.
#ifdef _WIN32
constexpr bool kEscapeBackslash = false;
#else
constexpr bool kEscapeBackslash = true;
#endif

namespace {


// The character at s[i]: how many bytes it takes (1 for a byte no valid
// UTF-8 sequence holds), and whether it is a control character: C0, DEL,
// or C1 (U+0080 to U+009F, or a stray byte 0x80 to 0x9F, which a terminal
// taking 8-bit controls obeys as well).
std::size_t character_at(std::string_view s, std::size_t i, bool* control) {
  const auto byte = static_cast<unsigned char>(s[i]);
  const std::size_t n = utf8_sequence(s, i);
  if (n == 0) {
    *control = byte <= 0x9F;
    return 1;
  }
  *control = byte < 0x20 || byte == 0x7F || (byte == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F);
  return n;
}

// The bytes of a control character at s[i], n of them, as escapes.
void escape_control(std::string_view s, std::size_t i, std::size_t n, std::string* shown) {
  for (std::size_t k = i; k < i + n; ++k) {
    const char c = s[k];
    if (c == '\n' || c == '\r' || c == '\t') {
      *shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    *shown += hex;
  }
}

// s with its control characters escaped, and its backslashes too when
// asked; changed says whether anything was.
std::string escaped_text(std::string_view s, bool backslashes, bool* changed) {
  std::string shown;
  *changed = false;
  for (std::size_t i = 0; i < s.size();) {
    if (backslashes && s[i] == '\\') {
      shown += "\\\\";
      *changed = true;
      ++i;
      continue;
    }
    bool control;
    const std::size_t n = character_at(s, i, &control);
    if (control) {
      escape_control(s, i, n, &shown);
      *changed = true;
    } else {
      shown.append(s.substr(i, n));
    }
    i += n;
  }
  return shown;
}

}  // namespace

std::string controls_as(std::string_view text, char mark) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool control;
    const std::size_t n = character_at(text, i, &control);
    if (control)
      shown += mark;
    else
      shown.append(text.substr(i, n));
    i += n;
  }
  return shown;
}

std::string shown_name(std::string_view name, bool* escaped) {
  std::string shown = escaped_text(name, kEscapeBackslash, escaped);
  // Once a name is escaped, its backslashes are too, or "\\n" could not be
  // told from an escaped line end; a Windows path without controls keeps
  // its separators as they are.
  if (*escaped && !kEscapeBackslash) shown = escaped_text(name, true, escaped);
  return shown;
}

void print_result(std::FILE* out, std::string_view name, const std::string& text, const char* separator,
                  bool text_escaped) {
  bool escaped;
  const std::string shown = shown_name(name, &escaped);
  std::fprintf(out, "%s%s%s%s\n", escaped || text_escaped ? "\\" : "", shown.c_str(), separator, text.c_str());
}

namespace {

// Control characters as escapes, so that no text from a file, a path or an
// archive can start a line of its own; backslashes stay as they are.
std::string without_controls(std::string_view text) {
  bool changed;
  return escaped_text(text, false, &changed);
}

}  // namespace

void report(std::FILE* err, const char* command, std::string_view file, const std::string& message) {
  bool escaped;
  const std::string shown = shown_name(file, &escaped);
  std::fprintf(err, "%s: %s: %s\n", command, shown.c_str(), without_controls(message).c_str());
}

void complain(std::FILE* err, const char* command, const std::string& message) {
  std::fprintf(err, "%s: %s\n", command, without_controls(message).c_str());
}

std::string describe_error(int error) {
  return error == 0 ? std::string("input/output error") : std::string(std::strerror(error));
}

bool delivered(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out); }

int finish(std::FILE* out, std::FILE* err, const char* command, int status) {
  if (delivered(out)) return status;
  std::fprintf(err, "%s: cannot write the results: %s\n", command, describe_error(errno).c_str());
  return kStatusTrouble;
}

std::string document_name(std::string_view operand, const char* member) {
  std::string name(operand);
  if (member != nullptr) name.append(":").append(member);
  return name;
}

std::string json_string(std::string_view s) {
  std::string json = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      json += escaped;
      ++i;
    } else if (const std::size_t n = utf8_sequence(s, i); n > 0) {
      json.append(s.substr(i, n));
      i += n;
    } else {
      json += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
      ++i;
    }
  }
  return json + "\"";
}

int read_whole(tamrel_input* input, std::string* text, bool* too_large) {
  struct Gathered {
    std::string* text;
    bool too_large = false;
    static int append(void* context, const unsigned char* data, std::size_t size) {
      auto* g = static_cast<Gathered*>(context);
      if (g->text->size() + size > kMaxWholeList) {
        g->too_large = true;
        return 0;
      }
      g->text->append(reinterpret_cast<const char*>(data), size);
      return 1;
    }
  } gathered{text};
  const int r = tamrel_input_pump(input, Gathered::append, &gathered);
  *too_large = gathered.too_large;
  return r != 0 ? -1 : 0;
}

}  // namespace tamrel::frontend

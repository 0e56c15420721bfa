#include "frontend/make_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "frontend/companion.h"
#include "nodelist/make.h"
#include "platform/file_reader.h"
#include "platform/list_folder.h"
#include "platform/paths.h"

namespace tamrel::frontend {
namespace {

constexpr char kCommand[] = "tamrel-make";

constexpr char kHelp[] =
    "Usage: tamrel-make [OPTION]... [CONFIG]\n"
    "Compile the week's nodelist, or a segment of it, from the segments in\n"
    "the master folder and those submitted, as the TOML file CONFIG says\n"
    "(default: tamrel-make.toml in the current folder): take in each\n"
    "submission that passes its checks, file the others under bad/ in the\n"
    "output folder, comment out as ;E lines the entries readers trip over,\n"
    "date and stamp the list, and write the nodediff from the newest\n"
    "earlier list and, with archive = \"zip\", both packed.\n"
    "\n"
    "      --date YYYY-MM-DD  the list's date (default: the next publish day,\n"
    "                         today if it is one, in local time)\n"
    "      --test             check everything and report, write and move nothing\n"
    "      --json             the report as JSON Lines\n"
    "  -q, --quiet            report only what was refused or commented out\n"
    "      --KEY VALUE        any key of CONFIG, dashes for underscores\n"
    "                         (--name, --make, --master, --submissions,\n"
    "                         --copyright, --prologue, --epilogue, --output,\n"
    "                         --list-name, --diff-name, --archive, --publish);\n"
    "                         it wins over CONFIG\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "The keys and the layout of the list are in tamrel-make(1).\n"
    "\n"
    "Exit status: 0 when the list was made and nothing was refused, 1 when it\n"
    "was made but a submission was refused or an entry commented out (with\n"
    "--test: would be), 2 when it was not made (a configuration error, an\n"
    "unreadable master, no parts, a file that could not be written).\n";

// The keys, in the order the options take ids.
constexpr const char* kKeys[] = {"name",     "make",   "master",    "submissions", "copyright", "prologue",
                                 "epilogue", "output", "list_name", "diff_name",   "archive",   "publish"};
constexpr int kKeyCount = static_cast<int>(sizeof kKeys / sizeof kKeys[0]);
enum Option : int { kQuiet = 'q', kJson = 1, kTest, kDate, kKeyBase = 2000 };  // clear of the letters and the common ids

struct Config {
  std::string values[kKeyCount];
  bool given[kKeyCount] = {};
  std::string where[kKeyCount];  // " (line N)" for a key CONFIG gave
  std::vector<std::string> submissions;
};

int key_index(std::string_view key) {
  for (int i = 0; i < kKeyCount; ++i)
    if (key == kKeys[i]) return i;
  return -1;
}

std::string at_line(const toml::source_region& where) {
  return where.begin.line > 0 ? " (line " + std::to_string(where.begin.line) + ")" : std::string();
}

// Reads CONFIG; paths in it are taken from its folder. Returns an empty
// string, or what is wrong, naming the key and its line.
std::string read_config(const std::string& path, Config* config) {
  // Read as a stream, so that a pipe serves as well as a file (the TOML
  // library's own file reading seeks, and names any failure alike).
  std::string document;
  const auto append = [](void* context, const unsigned char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return true;
  };
  errno = 0;
  if (!platform::read_file(path.c_str(), {append, &document}))
    return std::string("cannot be read: ") + std::strerror(errno != 0 ? errno : EIO);
  toml::table table;
  try {
    table = toml::parse(document, path);
  } catch (const toml::parse_error& e) {
    return std::string(e.description()) + at_line(e.source());
  }
  // A pipe (/dev/fd/63, /dev/stdin) has no folder of its own: its paths are
  // taken from the current folder, as the options' are.
  const std::string folder = platform::is_regular_file(path.c_str()) ? platform::folder_prefix(path) : "";
  for (const auto& [key, node] : table) {
    const int i = key_index(key.str());
    if (i < 0) return "unknown key '" + std::string(key.str()) + "'" + at_line(key.source());
    const std::string name = kKeys[i];
    const bool is_path = name == "master" || name == "copyright" || name == "prologue" || name == "epilogue" ||
                         name == "output" || name == "submissions";
    auto located = [&](const std::string& value) {
      // An absolute path (on Windows, one with a drive letter too) stays as it is.
      return is_path && !tamrel::platform::is_absolute(value) ? folder + value : value;
    };
    if (name == "submissions") {
      if (const auto* array = node.as_array()) {
        for (const auto& item : *array) {
          const auto* text = item.as_string();
          if (text == nullptr || text->get().empty())
            return "key 'submissions'" + at_line(item.source()) + ": each must be a folder or file name";
          config->submissions.push_back(located(text->get()));
        }
        config->given[i] = true;
        config->where[i] = at_line(node.source());
        continue;
      }
    }
    const auto* text = node.as_string();
    if (text == nullptr) return "key '" + name + "'" + at_line(node.source()) + ": must be a string";
    config->values[i] = located(text->get());
    config->given[i] = true;
    config->where[i] = at_line(node.source());
    if (name == "submissions") config->submissions = {config->values[i]};
  }
  return {};
}

int week_day_of(std::string_view name) {
  static const char* const kNames[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int i = 0; i < 7; ++i)
    if (lower == kNames[i]) return i;
  return -1;
}

bool parse_date(const std::string& text, int* year, int* month, int* day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  *year = std::stoi(text.substr(0, 4));
  *month = std::stoi(text.substr(5, 2));
  *day = std::stoi(text.substr(8, 2));
  return tamrel_make_day_number(*year, *month, *day) > 0;
}

struct Printer {
  std::FILE* out;
  std::FILE* err;
  bool json = false;
  bool quiet = false;
};

const char* kind_word(int kind) {
  switch (kind) {
    case TAMREL_MAKE_ACCEPTED: return "accepted";
    case TAMREL_MAKE_UNCHANGED: return "unchanged";
    case TAMREL_MAKE_REFUSED: return "refused";
    case TAMREL_MAKE_SUPERSEDED: return "superseded";
    case TAMREL_MAKE_COMMENTED: return "commented-out";
    case TAMREL_MAKE_WARNING: return "warning";
    case TAMREL_MAKE_TROUBLE: return "trouble";
    case TAMREL_MAKE_LIST: return "list";
    case TAMREL_MAKE_DIFF: return "diff";
    case TAMREL_MAKE_REMOVED: return "removed";
    default: return "archive";
  }
}

// 34788 as "34,788".
std::string grouped(unsigned long long n) {
  // Built by appends: GCC 12 warns falsely (-Wrestrict) on insert.
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

void print_event(void* context, const tamrel_make_event* e) {
  const auto* p = static_cast<const Printer*>(context);
  const std::string file = e->file ? document_name(e->file, e->member) : std::string();
  const std::string part = e->part ? e->part : "";
  const std::string detail = e->detail ? e->detail : "";
  if (p->json) {
    if (p->quiet && e->kind != TAMREL_MAKE_REFUSED && e->kind != TAMREL_MAKE_COMMENTED && e->kind != TAMREL_MAKE_TROUBLE)
      return;
    std::string line = std::string("{\"event\":\"") + kind_word(e->kind) + "\"";
    if (e->file) line += ",\"file\":" + json_string(e->file);
    if (e->member) line += ",\"member\":" + json_string(e->member);
    if (e->part) line += ",\"part\":" + json_string(part);
    if (e->line) line += ",\"line\":" + std::to_string(e->line);
    if (e->rule) line += ",\"rule\":" + json_string(e->rule);
    if (e->detail) line += ",\"detail\":" + json_string(detail);
    if (e->kind == TAMREL_MAKE_LIST) {
      char crc[8];
      std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(e->crc));
      line += std::string(",\"crc\":\"") + crc + "\",\"lines\":" + std::to_string(e->lines) +
              ",\"parts\":" + std::to_string(e->parts) + ",\"parts_new\":" + std::to_string(e->parts_new);
    }
    std::fprintf(p->out, "%s}\n", line.c_str());
    return;
  }
  const std::string in_part = part.empty() ? std::string() : " (" + part + ")";
  switch (e->kind) {
    case TAMREL_MAKE_TROUBLE:
      if (file.empty())
        complain(p->err, kCommand, detail);
      else
        report(p->err, kCommand, file, detail);
      return;
    case TAMREL_MAKE_REFUSED:
      print_result(p->out, file, "refused" + in_part + ": " + detail);
      return;
    case TAMREL_MAKE_COMMENTED:
      print_result(p->out, file, std::to_string(e->line) + ": commented out" + in_part + ": " + detail, ":");
      return;
    default:
      break;
  }
  if (p->quiet) return;
  switch (e->kind) {
    case TAMREL_MAKE_ACCEPTED:
    case TAMREL_MAKE_UNCHANGED:
      print_result(p->out, file, kind_word(e->kind) + in_part);
      return;
    case TAMREL_MAKE_SUPERSEDED:
      print_result(p->out, file, "superseded" + in_part + ": " + detail);
      return;
    case TAMREL_MAKE_WARNING:
      print_result(p->out, file,
                   std::to_string(e->line) + ": warning: " + detail + (e->rule ? std::string(" [") + e->rule + "]" : ""),
                   ":");
      return;
    case TAMREL_MAKE_LIST: {
      char crc[8];
      std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(e->crc));
      std::string text = std::string("OK ") + crc + ", " + grouped(e->lines) + " lines, " +
                         std::to_string(e->parts_new) + (e->parts_new == 1 ? " part new" : " parts new");
      if (e->detail) text += " (" + detail + ")";
      print_result(p->out, file, text);
      return;
    }
    case TAMREL_MAKE_DIFF:
      print_result(p->out, file, "nodediff from " + detail);
      return;
    case TAMREL_MAKE_REMOVED:
      print_result(p->out, file, "removed: " + detail);
      return;
    default:
      print_result(p->out, file, "written");
      return;
  }
}

}  // namespace

int run_make(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  CommandLine line;
  // read_command_line takes a fixed list: the keys are spelled out.
  if (const auto answered = read_command_line(
          argc, argv, kCommand, kHelp,
          {{"quiet", 'q', false, kQuiet},
           {"json", 0, false, kJson},
           {"test", 0, false, kTest},
           {"date", 0, true, kDate},
           {"name", 0, true, kKeyBase + 0},
           {"make", 0, true, kKeyBase + 1},
           {"master", 0, true, kKeyBase + 2},
           {"submissions", 0, true, kKeyBase + 3},
           {"copyright", 0, true, kKeyBase + 4},
           {"prologue", 0, true, kKeyBase + 5},
           {"epilogue", 0, true, kKeyBase + 6},
           {"output", 0, true, kKeyBase + 7},
           {"list-name", 0, true, kKeyBase + 8},
           {"diff-name", 0, true, kKeyBase + 9},
           {"archive", 0, true, kKeyBase + 10},
           {"publish", 0, true, kKeyBase + 11}},
          out, err, &line))
    return *answered;
  if (line.operands.size() > 1) return usage_error(err, kCommand, "name one CONFIG");
  const std::string config_path = line.operands.empty() ? "tamrel-make.toml" : line.operands[0];

  Config config;
  if (const std::string error = read_config(config_path, &config); !error.empty()) {
    report(err, kCommand, config_path, error);
    return kStatusTrouble;
  }
  // Options win over the file, and name paths from the current folder.
  bool submissions_given = false;
  for (const auto& [id, value] : line.options) {
    if (id < kKeyBase || id >= kKeyBase + kKeyCount) continue;
    const int i = id - kKeyBase;
    if (i == key_index("submissions")) {
      // The first --submissions replaces the file's list, later ones add to it.
      if (!submissions_given) config.submissions.clear();
      submissions_given = true;
      config.submissions.push_back(value);
    } else {
      config.values[i] = value;
    }
    config.given[i] = true;
    config.where[i] = " (--" + std::string(kKeys[i]) + ")";
    for (char& c : config.where[i])
      if (c == '_') c = '-';
  }
  auto value = [&](const char* key, const char* fallback) -> std::string {
    const int i = key_index(key);
    return config.given[i] ? config.values[i] : std::string(fallback);
  };
  auto bad_key = [&](const char* key, const std::string& why) {
    report(err, kCommand, config_path, "key '" + std::string(key) + "'" + config.where[key_index(key)] + ": " + why);
    return kStatusTrouble;
  };
  const std::string name = value("name", "");
  if (name.empty()) return bad_key("name", "the network's name is needed for the header");
  int level = 0;
  long number = 0, hub = 0;
  const std::string what = value("make", "composite");
  if (tamrel_make_parse_level(what.c_str(), &level, &number, &hub) != 0)
    return bad_key("make", "'" + what + "' is none of composite, zone N, region N, net N, hub N/N");
  const std::string master = value("master", "");
  if (master.empty()) return bad_key("master", "the folder of the current segments is needed");
  const std::string output = value("output", "");
  if (output.empty()) return bad_key("output", "the folder for the list is needed");
  const std::string archive = value("archive", "zip");
  if (archive != "zip" && archive != "none") return bad_key("archive", "'" + archive + "' is neither zip nor none");
  const std::string publish_name = value("publish", "friday");
  const int publish = week_day_of(publish_name);
  if (publish < 0) return bad_key("publish", "'" + publish_name + "' is no week day");
  const std::string list_name = value("list_name", "NODELIST");
  const std::string diff_name = value("diff_name", "NODEDIFF");
  int which = 0;
  if (const char* why = tamrel_make_names_fault(list_name.c_str(), diff_name.c_str(), &which))
    return bad_key(which == 0 ? "list_name" : "diff_name", why);
  const std::string copyright = value("copyright", ""), prologue = value("prologue", ""),
                    epilogue = value("epilogue", "");

  int year = 0, month = 0, day = 0;
  if (const std::string* date = line.value(kDate)) {
    if (!parse_date(*date, &year, &month, &day))
      return usage_error(err, kCommand, "--date takes a date as YYYY-MM-DD, not '" + *date + "'");
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    tamrel_make_next_publish_day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, publish, &year, &month, &day);
  }

  std::vector<const char*> submissions;
  for (const std::string& s : config.submissions) submissions.push_back(s.c_str());
  tamrel_make_options o{};
  o.name = name.c_str();
  o.level = level;
  o.number = number;
  o.hub = hub;
  o.master = master.c_str();
  o.submissions = submissions.data();
  o.submission_count = submissions.size();
  o.config = config_path.c_str();
  o.copyright = copyright.empty() ? nullptr : copyright.c_str();
  o.prologue = prologue.empty() ? nullptr : prologue.c_str();
  o.epilogue = epilogue.empty() ? nullptr : epilogue.c_str();
  o.output = output.c_str();
  o.list_name = list_name.c_str();
  o.diff_name = diff_name.c_str();
  o.zip = archive == "zip";
  o.year = year;
  o.month = month;
  o.day = day;
  o.test = line.has(kTest);
  Printer printer{out, err, line.has(kJson), line.has(kQuiet)};
  const int status = tamrel_make_run(&o, print_event, &printer);
  return finish(out, err, kCommand, status < 0 ? kStatusTrouble : status);
}

}  // namespace tamrel::frontend

#include "frontend/apply_command.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "frontend/companion.h"
#include "frontend/inputs.h"
#include "nodelist/apply.h"
#include "platform/replace_file.h"

namespace tamrel::frontend {
namespace {

constexpr char kCommand[] = "tamrel-apply";

constexpr char kHelp[] =
    "Usage: tamrel-apply [OPTION]... OLDLIST DIFF\n"
    "Apply the nodediff DIFF to last week's nodelist OLDLIST and write this\n"
    "week's list, once it matches the CRC-16 in its own header.\n"
    "\n"
    "Either input may be a ZIP archive; the list and the diff in it are found\n"
    "by their first lines, which must be equal.\n"
    "\n"
    "  -o, --output NEW  write the new list to NEW (default: NODELIST.nnn\n"
    "                    beside OLDLIST, nnn from DIFF's name or the new\n"
    "                    header's day number)\n"
    "      --help        display this help and exit\n"
    "      --version     output version information and exit\n"
    "      --            take every argument after it as a file\n"
    "\n"
    "On success prints 'NEW: OK N'. Exit status: 0 on success, 1 if the result\n"
    "does not match its header, 2 for a malformed diff, an input that cannot be\n"
    "read, a NEW that cannot be written or a usage error, 3 if DIFF is not a\n"
    "diff of OLDLIST. OLDLIST and DIFF are never changed, and NEW is written\n"
    "only when the result checks out.\n";

// One input as named: a plain file, or an archive and the member chosen.
struct Side {
  explicit Side(const char* p) : path(p) {}
  const char* path;
  bool archived = false;
  std::vector<Member> members;  // of an archive: those of the wanted kind
  std::size_t chosen = 0;       // index into members
};

std::unique_ptr<Source> open_side(const Side& side, std::string* error) {
  if (!side.archived) {
    auto source = open_file(side.path);
    if (!source) *error = describe_error(errno);
    return source;
  }
  return open_member(side.path, side.members[side.chosen].index, error);
}

// The first line of a plain file, its line end left out.
bool first_line_of(const char* path, std::string* line, std::string* error) {
  auto source = open_file(path);
  if (!source) {
    *error = describe_error(errno);
    return false;
  }
  nodelist::LineReader reader(source->bytes());
  if (reader.next()) line->assign(reinterpret_cast<const char*>(reader.data()), reader.content_size());
  if (reader.error() != 0) {
    *error = describe_error(reader.error());
    return false;
  }
  return true;
}

// The first line a diff adds: the new list's header.
std::string new_header_of(const Side& diff) {
  std::string error;
  auto source = open_side(diff, &error);
  if (!source) return {};
  nodelist::LineReader reader(source->bytes());
  if (!reader.next()) return {};  // the old header
  while (reader.next()) {
    char letter;
    std::uint32_t count;
    if (nodelist::parse_command(reader.data(), reader.content_size(), &letter, &count) != nullptr)
      return {};
    if (letter == 'A') {
      if (!reader.next()) return {};
      return std::string(reinterpret_cast<const char*>(reader.data()), reader.content_size());
    }
  }
  return {};
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_prefix(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int sink_write(void* context, const unsigned char* data, std::size_t size) {
  return static_cast<platform::Replacement*>(context)->write(data, size);
}

// Whether two members found for one side hold the same list (or diff).
bool same_contents(const Member& a, const Member& b) {
  return a.check.has_header_crc == b.check.has_header_crc && a.check.header_crc == b.check.header_crc &&
         a.check.body_crc == b.check.body_crc;
}

}  // namespace

std::string default_new_name(const std::string& old_list, const std::string& diff,
                             const std::string& new_header) {
  const std::string name = base_name(diff);
  if (name.size() != 12) return {};
  std::string stem = name.substr(0, 9);
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem != "NODEDIFF.") return {};
  const std::string ext = name.substr(9);
  std::string day;
  if (is_digit(ext[0]) && is_digit(ext[1]) && is_digit(ext[2])) {
    day = ext;
  } else if (std::isalpha(static_cast<unsigned char>(ext[0])) && is_digit(ext[1]) && is_digit(ext[2])) {
    // An archive name keeps only the last two digits of the day: the new
    // header says it whole.
    const auto at = new_header.find("Day number");
    if (at == std::string::npos) return {};
    std::size_t i = at + std::strlen("Day number");
    while (i < new_header.size() && new_header[i] == ' ') ++i;
    std::size_t j = i;
    while (j < new_header.size() && is_digit(new_header[j])) ++j;
    if (j == i || j - i > 3) return {};
    day = std::string(3 - (j - i), '0') + new_header.substr(i, j - i);
  } else {
    return {};
  }
  const bool lower = std::islower(static_cast<unsigned char>(name[0])) != 0;
  return folder_prefix(old_list) + (lower ? "nodelist." : "NODELIST.") + day;
}

int run_apply(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // -o takes a value, which the shared parser does not do; everything else
  // is read and answered as in the other companions.
  CommandLine command_line;
  std::string output;
  bool operands_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (operands_only || arg.size() < 2 || arg[0] != '-') {
      command_line.files.push_back(argv[i]);
    } else if (arg == "--") {
      operands_only = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) return usage_error(err, kCommand, "option '" + std::string(arg) + "' needs a file");
      output = argv[++i];
    } else if (arg.rfind("--output=", 0) == 0) {
      output = arg.substr(9);
    } else if (arg.rfind("-o", 0) == 0 && arg.rfind("--", 0) != 0) {
      output = arg.substr(2);
    } else if (arg == "--help" || arg == "--version") {
      command_line.options.emplace_back(arg);
    } else if (command_line.unknown.empty()) {
      command_line.unknown = arg;
    }
  }
  if (const auto answered = answer_common(command_line, kCommand, kHelp, out, err)) return *answered;
  const std::vector<const char*>& operands = command_line.files;
  if (operands.size() != 2) return usage_error(err, kCommand, "name OLDLIST and DIFF");

  Side old_list(operands[0]);
  Side diff(operands[1]);
  std::string error;

  // Archives: list every member once, keep those of the kind wanted.
  for (Side* side : {&old_list, &diff}) {
    if (!looks_like_zip(side->path)) continue;
    side->archived = true;
    std::vector<Member> all;
    if (std::string why = scan_archive(side->path, &all); !why.empty()) {
      report(err, kCommand, side->path, why);
      return kApplyTrouble;
    }
    const bool want_diff = side == &diff;
    for (Member& m : all)
      if (m.is_diff == want_diff) side->members.push_back(std::move(m));
    if (side->members.empty()) {
      report(err, kCommand, side->path, want_diff ? "the archive holds no nodediff" : "the archive holds no nodelist");
      return kApplyTrouble;
    }
  }

  // An archived input gives the member whose first line is the other
  // side's: the standard's own first check, used to choose.
  if (old_list.archived || diff.archived) {
    std::vector<std::string> old_lines, diff_lines;
    for (Side* side : {&old_list, &diff}) {
      auto& lines = side == &old_list ? old_lines : diff_lines;
      if (side->archived) {
        for (const Member& m : side->members) lines.push_back(m.first_line);
      } else {
        std::string line;
        if (!first_line_of(side->path, &line, &error)) {
          report(err, kCommand, side->path, error);
          return kApplyTrouble;
        }
        lines.push_back(line);
      }
    }
    std::set<std::size_t> old_hits, diff_hits;
    for (std::size_t o = 0; o < old_lines.size(); ++o)
      for (std::size_t d = 0; d < diff_lines.size(); ++d)
        if (old_lines[o] == diff_lines[d]) {
          old_hits.insert(o);
          diff_hits.insert(d);
        }
    if (old_hits.empty()) {
      std::fprintf(err, "%s: %s is not a diff of %s\n", kCommand, diff.path, old_list.path);
      return kApplyWrongList;
    }
    for (auto [side, hits] : {std::pair{&old_list, &old_hits}, std::pair{&diff, &diff_hits}}) {
      if (!side->archived) continue;
      side->chosen = *hits->begin();
      std::string names;
      bool differ = false;
      for (std::size_t h : *hits) {
        names += (names.empty() ? "" : ", ") + side->members[h].name;
        differ = differ || !same_contents(side->members[h], side->members[side->chosen]);
      }
      if (differ) {
        report(err, kCommand, side->path, "more than one member fits, and they differ: " + names);
        return kApplyTrouble;
      }
    }
  }

  if (output.empty()) {
    output = default_new_name(old_list.path, diff.path, new_header_of(diff));
    if (output.empty()) {
      std::fprintf(err, "%s: cannot tell what to call the new list from %s; name it with -o NEW\n",
                   kCommand, diff.path);
      return kApplyTrouble;
    }
  }
  for (const char* input : {old_list.path, diff.path}) {
    if (platform::same_file(output.c_str(), input)) {
      report(err, kCommand, output, "is an input; the new list must go elsewhere");
      return kApplyTrouble;
    }
  }

  auto old_source = open_side(old_list, &error);
  if (!old_source) {
    report(err, kCommand, old_list.path, error);
    return kApplyTrouble;
  }
  auto diff_source = open_side(diff, &error);
  if (!diff_source) {
    report(err, kCommand, diff.path, error);
    return kApplyTrouble;
  }
  platform::Replacement replacement;
  if (const int e = replacement.begin(output.c_str()); e != 0) {
    report(err, kCommand, output, "cannot write: " + describe_error(e));
    return kApplyTrouble;
  }

  const nodelist::ApplyResult r =
      nodelist::apply_diff(old_source->bytes(), diff_source->bytes(), {sink_write, &replacement});
  switch (r.status) {
    case nodelist::ApplyStatus::kOk:
      break;
    case nodelist::ApplyStatus::kMismatch:
      if (!r.check.has_header_crc)
        std::fprintf(err, "%s: the result's first line has no CRC field\n", kCommand);
      else
        std::fprintf(err, "%s: the result does not match its header: header %u, body %u\n", kCommand,
                     static_cast<unsigned>(r.check.header_crc), static_cast<unsigned>(r.check.body_crc));
      return kApplyMismatch;
    case nodelist::ApplyStatus::kNotThisList:
      std::fprintf(err, "%s: %s is not a diff of %s\n", kCommand, diff.path, old_list.path);
      return kApplyWrongList;
    case nodelist::ApplyStatus::kMalformed:
      std::fprintf(err, "%s: %s: line %llu: %s\n", kCommand, diff.path,
                   static_cast<unsigned long long>(r.diff_line), r.message);
      return kApplyTrouble;
    case nodelist::ApplyStatus::kReadError: {
      const Source& failed = r.old_list_failed ? *old_source : *diff_source;
      report(err, kCommand, r.old_list_failed ? old_list.path : diff.path,
             failed.failure().empty() ? describe_error(r.error) : failed.failure());
      return kApplyTrouble;
    }
    case nodelist::ApplyStatus::kWriteError:
      report(err, kCommand, output, "cannot write: " + describe_error(r.error));
      return kApplyTrouble;
  }
  if (const int e = replacement.commit(); e != 0) {
    report(err, kCommand, output, "cannot write: " + describe_error(e));
    return kApplyTrouble;
  }
  std::fprintf(out, "%s: OK %u\n", output.c_str(), static_cast<unsigned>(r.check.body_crc));
  return finish(out, err, kCommand, kApplyOk);
}

}  // namespace tamrel::frontend

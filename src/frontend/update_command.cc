#include "frontend/update_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/companion.h"
#include "nodelist/update.h"
#include "platform/list_folder.h"
#include "platform/paths.h"

namespace tamrel::frontend {
namespace {

using tamrel::platform::base_name;
using tamrel::platform::folder_of;

constexpr char kCommand[] = "tamrel-update";

constexpr char kHelp[] =
    "Usage: tamrel-update [OPTION]... LIST [SOURCE]...\n"
    "Bring the nodelist LIST up to date with the nodediffs and newer full lists\n"
    "found in the SOURCEs, each result verified against its header.\n"
    "\n"
    "LIST may be plain or archived. Each SOURCE is a file or a folder (its files,\n"
    "not its sub-folders), plain or archives of any format (ZIP, LHA, RAR, 7z, tar,\n"
    "gzip, bzip2), with any name; without SOURCE, LIST's own folder is searched.\n"
    "The chain is built from contents: the diff whose first line is the list's\n"
    "first line is applied, then the one that continues from the result, and so\n"
    "on; where no diff continues, a full list newer by its header's date is taken.\n"
    "\n"
    "  -o, --output DIR  write the new list to DIR (default: LIST's folder)\n"
    "      --all         write every week's list reached, not only the newest\n"
    "      --keep N      then remove all but the N newest lists of that network\n"
    "                    named as LIST is in that folder (default: remove nothing)\n"
    "      --force       take a newer full list even when it holds fewer than\n"
    "                    half the entries of the list it replaces\n"
    "      --dry-run     say what would be done, and write nothing\n"
    "      --json        one JSON object per step (and per list removed)\n"
    "      --help        display this help and exit\n"
    "      --version     output version information and exit\n"
    "\n"
    "The new list is named as LIST is (an archive's member), with the new day\n"
    "number: NODELIST.325 gives NODELIST.360. Exit status: 0 when the newest\n"
    "reachable list is written or LIST already is the newest; 1 when a diff or\n"
    "list on the way fails its check (the last good list is written); 2 when a\n"
    "file cannot be read or written, or a usage error; 3 when newer material\n"
    "exists but no diff continues from the last list reached (it is written).\n";

enum Option : int { kOutput = 'o', kAll = 2000, kKeep, kDryRun, kJson, kForce };

struct UpdateCloser {
  void operator()(tamrel_update* update) const { tamrel_update_close(update); }
};
using UpdateHandle = std::unique_ptr<tamrel_update, UpdateCloser>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Run {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  bool all = false, dry_run = false, json = false;
  std::string folder;     // where the lists go
  std::string list_path;
};

// Puts the list reached in place, as the library writes it, and says why not.
int write_list(tamrel_update* update, const std::string& path, const Run& run) {
  switch (const int e = tamrel_update_write(update, path.c_str())) {
    case 0:
      return kStatusOk;
    case TAMREL_UPDATE_UNREADABLE:
      report(run.err, kCommand, path, "cannot write: the list reached cannot be read back: " + describe_error(errno));
      return kStatusTrouble;
    case TAMREL_UPDATE_CHANGED:
      report(run.err, kCommand, path, "not written: the list reached changed in its temporary file");
      return kStatusTrouble;
    default:
      report(run.err, kCommand, path, "cannot write: " + describe_error(e));
      return kStatusTrouble;
  }
}

// One step as the output shows it, held back until it is known whether its
// list is written.
struct Shown {
  std::string name;  // the list reached, as it is or would be named
  std::string path;
  bool applied = false;
  std::string from;  // the operand
  std::string member;
  bool has_member = false;
  int day = -1;
  unsigned crc = 0;
};

void print_step(const Run& run, const Shown& s, bool written) {
  const std::string from = base_name(s.from) + (s.has_member ? ":" + s.member : std::string());
  if (run.json) {
    std::string line = "{\"list\":" + json_string(s.name) + ",\"how\":" + (s.applied ? "\"diff\"" : "\"list\"") +
                       ",\"from\":" + json_string(s.from) +
                       ",\"member\":" + (s.has_member ? json_string(s.member) : std::string("null")) +
                       ",\"day\":" + std::to_string(s.day) + ",\"crc\":" + std::to_string(s.crc) + ",\"path\":" +
                       (written ? json_string(s.path) : std::string("null")) + "}\n";
    std::fputs(line.c_str(), run.out);
    return;
  }
  bool from_escaped = false, path_escaped = false;
  const std::string shown = shown_name(from, &from_escaped);
  std::string text = (s.applied ? shown + " applied" : "full list " + shown + " taken") + ", CRC " +
                     std::to_string(s.crc);
  if (written) {
    const std::string path = shown_name(s.path, &path_escaped);
    text += run.dry_run ? "; would be written to " + path : "; written to " + path;
  }
  print_result(run.out, s.name, text, ": ", from_escaped || path_escaped);
}

// Removes all but the keep newest lists of this network named as the new
// one is, in its folder, as the library chooses them; a dry run says what
// it would remove of what is there and what it would write.
int remove_older(const Run& run, const std::string& written, const std::string& header, long keep,
                 const std::vector<tamrel_update_planned>& planned) {
  std::vector<std::string> chosen;
  const auto take = [](void* context, const char* path) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(path);
  };
  if (const int e = tamrel_update_choose_removals(run.folder.c_str(), written.c_str(), header.data(), header.size(),
                                                  keep, planned.data(), planned.size(), run.dry_run ? 0 : 1,
                                                  take, &chosen);
      e != 0) {
    report(run.err, kCommand, run.folder, "cannot list: " + describe_error(e));
    return kStatusTrouble;
  }
  int status = kStatusOk;
  for (const std::string& path : chosen) {
    // A file another run removed first is as removed as can be.
    if (const int e = run.dry_run ? 0 : platform::remove_file(path.c_str()); e != 0 && e != ENOENT) {
      report(run.err, kCommand, path, "cannot remove: " + describe_error(e));
      status = kStatusTrouble;
      continue;
    }
    if (run.json)
      std::fprintf(run.out, "{\"removed\":%s}\n", json_string(path).c_str());
    else
      print_result(run.out, path, run.dry_run ? "would be removed" : "removed");
  }
  return status;
}

// The lists the run writes, as the library takes them.
std::vector<tamrel_update_planned> planned_of(const std::vector<std::pair<std::string, std::string>>& planned) {
  std::vector<tamrel_update_planned> writes;
  for (const auto& [path, header] : planned) writes.push_back({path.c_str(), header.data(), header.size()});
  return writes;
}

}  // namespace

int run_update(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  CommandLine line;
  if (const auto answered = read_command_line(argc, argv, kCommand, kHelp,
                                              {{"output", 'o', true, kOutput},
                                               {"all", 0, false, kAll},
                                               {"keep", 0, true, kKeep},
                                               {"dry-run", 0, false, kDryRun},
                                               {"force", 0, false, kForce},
                                               {"json", 0, false, kJson}},
                                              out, err, &line))
    return *answered;
  if (line.operands.empty()) return usage_error(err, kCommand, "name LIST");
  Run run;
  run.out = out;
  run.err = err;
  run.all = line.has(kAll);
  run.dry_run = line.has(kDryRun);
  run.json = line.has(kJson);
  long keep = -1;
  if (const std::string* k = line.value(kKeep)) {
    char* end = nullptr;
    errno = 0;
    keep = std::strtol(k->c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || !is_digit((*k)[0]) || keep < 1)
      return usage_error(err, kCommand, "--keep takes a whole number of lists, 1 or more: '" + *k + "'");
  }
  run.list_path = line.operands[0];
  run.folder = line.value(kOutput) ? *line.value(kOutput) : folder_of(run.list_path);
  if (line.value(kOutput) && !platform::is_folder(run.folder.c_str())) {
    report(err, kCommand, run.folder, "not a folder; -o names the folder the new list goes to");
    return kStatusTrouble;
  }

  tamrel_update* opened = nullptr;
  const std::vector<const char*> sources(line.operands.begin() + 1, line.operands.end());
  if (tamrel_update_open(run.list_path.c_str(), sources.data(), sources.size(), &opened) != 0) {
    report(err, kCommand, run.list_path, describe_error(ENOMEM));
    return kStatusTrouble;
  }
  UpdateHandle update(opened);
  tamrel_update_set_force(update.get(), line.has(kForce) ? 1 : 0);

  int status = kStatusOk;
  Shown pending;
  bool has_pending = false;
  std::string last_path;  // the newest list reached, as it is to be named
  // The lists the run writes (each week's with --all, else the newest),
  // their paths and headers kept here for the clean-up.
  std::vector<std::pair<std::string, std::string>> planned;
  tamrel_update_step step;
  while (tamrel_update_next(update.get(), &step) == 1) {
    if (has_pending) print_step(run, pending, false);
    Shown s;
    const int day = tamrel_edition_day(&step.edition);
    if (day < 0) {
      report(err, kCommand, document_name(step.operand, step.member),
             "the list it gives has neither a date nor a day number: it cannot be named");
      return kStatusTrouble;
    }
    s.name.resize(tamrel_update_new_name(update.get(), day, nullptr, 0));
    tamrel_update_new_name(update.get(), day, s.name.data(), s.name.size() + 1);
    s.path = platform::join_path(run.folder, s.name);
    s.applied = step.how == TAMREL_UPDATE_DIFF_APPLIED;
    s.from = step.operand;
    s.has_member = step.member != nullptr;
    s.member = step.member ? step.member : "";
    s.day = day;
    s.crc = step.crc;
    last_path = s.path;
    // A reissue of a day is written over the first issue's file; a list of
    // another date named so (the same day a year on) is not: with --all
    // that would lose a week the run has just written.
    if (!run.all) planned.clear();
    if (tamrel_update_name_taken(planned_of(planned).data(), planned.size(), s.path.c_str(), step.header,
                                 step.header_length) == 1) {
      report(err, kCommand, s.path,
             std::string(run.dry_run ? "would not be written" : "not written") +
                 ": this run wrote the list of another date under that name; take fewer weeks at a time");
      return finish(out, err, kCommand, kStatusMismatch);
    }
    std::erase_if(planned, [&](const auto& p) { return p.first == s.path; });
    planned.emplace_back(s.path, std::string(step.header, step.header_length));
    if (run.all) {
      if (!run.dry_run && (status = write_list(update.get(), s.path, run)) != kStatusOk) return status;
      print_step(run, s, true);
    } else {
      pending = s;
      has_pending = true;
    }
  }
  if (has_pending) {
    if (!run.dry_run && (status = write_list(update.get(), pending.path, run)) != kStatusOk) {
      print_step(run, pending, false);
      return finish(out, err, kCommand, status);
    }
    print_step(run, pending, true);
  }

  tamrel_update_outcome outcome;
  tamrel_update_get_outcome(update.get(), &outcome);
  const std::string reached = last_path.empty() ? run.list_path : last_path;
  switch (outcome.status) {
    case TAMREL_UPDATE_NEWEST:
      if (last_path.empty() && !run.json) print_result(out, run.list_path, "up to date");
      break;
    case TAMREL_UPDATE_BAD:
      // LIST itself may be what failed: then there is no good list at all.
      report(err, kCommand, document_name(outcome.operand ? outcome.operand : "", outcome.member),
             std::string(outcome.detail) +
                 (last_path.empty() && outcome.operand != nullptr && run.list_path == outcome.operand
                      // A list that only lost its CRs is whole: stamping it would bless the loss.
                      ? std::string(outcome.start_lost_crs != 0
                                        ? "; give its lines back their CR LF ends and nothing else, or start from a good list"
                                        : "; stamp it, or start from a good list")
                      : "; the last good list is " + reached));
      status = kStatusMismatch;
      break;
    case TAMREL_UPDATE_TROUBLE:
      report(err, kCommand, document_name(outcome.operand ? outcome.operand : "", outcome.member),
             outcome.detail);
      status = kStatusTrouble;
      break;
    case TAMREL_UPDATE_UNREACHABLE: {
      bool escaped = false;
      std::fprintf(err, "%s: %s (%s): no diff for it was found; newer material such as %s cannot be reached\n",
                   kCommand, shown_name(reached, &escaped).c_str(),
                   shown_name(std::string(outcome.header, outcome.header_length), &escaped).c_str(),
                   shown_name(document_name(outcome.operand ? outcome.operand : "", outcome.member), &escaped)
                       .c_str());
      status = kStatusUnrelated;
      break;
    }
  }
  if (keep > 0 && !last_path.empty() && outcome.status != TAMREL_UPDATE_TROUBLE) {
    const std::string header(outcome.header, outcome.header_length);
    // The sources are closed first: Windows removes no file held open.
    update.reset();
    const int removed = remove_older(run, last_path, header, keep, planned_of(planned));
    if (removed != kStatusOk && status == kStatusOk) status = removed;
  }
  return finish(out, err, kCommand, status);
}

}  // namespace tamrel::frontend

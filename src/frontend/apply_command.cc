#include "frontend/apply_command.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "nodelist/inputs.h"
#include "nodelist/pairing.h"
#include "frontend/companion.h"
#include "nodelist/apply.h"
#include "platform/list_folder.h"
#include "platform/paths.h"
#include "platform/replace_file.h"

namespace tamrel::frontend {
namespace {

using tamrel::platform::base_name;
using tamrel::platform::member_base_name;
using tamrel::platform::folder_prefix;

constexpr char kCommand[] = "tamrel-apply";

constexpr char kHelp[] =
    "Usage: tamrel-apply [OPTION]... OLDLIST DIFF\n"
    "Apply the nodediff DIFF to last week's nodelist OLDLIST and write this\n"
    "week's list, once it matches the CRC-16 in its own header.\n"
    "\n"
    "Either input may be an archive (ZIP, LHA, RAR, 7z, tar, gzip, bzip2), a\n"
    "pipe or standard input (-); in an archive the list and the diff are found\n"
    "by their first lines, which must be equal, whatever else it holds.\n"
    "\n"
    "  -o, --output NEW  write the new list to NEW (default: NODELIST.nnn\n"
    "                    beside OLDLIST, nnn from DIFF's name or the new\n"
    "                    header's day number)\n"
    "      --help        display this help and exit\n"
    "      --version     output version information and exit\n"
    "\n"
    "On success prints 'NEW: OK N'. Exit status: 0 on success, 1 if the result\n"
    "does not match its header, 2 for a malformed diff, an input that cannot be\n"
    "read, a NEW that cannot be written or a usage error, 3 if DIFF is not a\n"
    "diff of OLDLIST. OLDLIST and DIFF are never changed, and NEW is written\n"
    "only when the result checks out.\n";


enum Option : int { kOutput = 'o' };

long read_document(void* input, unsigned char* buffer, std::size_t capacity) {
  return tamrel_input_read(static_cast<tamrel_input*>(input), buffer, capacity);
}

int sink_write(void* context, const unsigned char* data, std::size_t size) {
  return static_cast<platform::Replacement*>(context)->write(data, size);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  CommandLine line;
  if (const auto answered = read_command_line(argc, argv, kCommand, kHelp, {{"output", 'o', true, kOutput}},
                                              out, err, &line))
    return *answered;
  if (line.operands.size() != 2) return usage_error(err, kCommand, "name OLDLIST and DIFF");
  const char* old_path = line.operands[0];
  const char* diff_path = line.operands[1];
  std::string output = line.value(kOutput) ? *line.value(kOutput) : std::string();
  if (output == "-")
    return usage_error(err, kCommand, "the new list goes to a file, checked before it replaces anything; name it");
  if (std::string_view(old_path) == "-" && std::string_view(diff_path) == "-")
    return usage_error(err, kCommand, "only one input can come from standard input");

  InputHandle old_input, diff_input;
  for (auto [path, handle] : {std::pair{old_path, &old_input}, std::pair{diff_path, &diff_input}}) {
    tamrel_input* opened = nullptr;
    if (const int e = tamrel_open_nodelists(path, TAMREL_INPUT_REREAD, &opened); e != 0) {
      report(err, kCommand, path, describe_error(e));
      return kStatusTrouble;
    }
    handle->reset(opened);
  }

  // The list and the diff whose first lines meet: the standard's own first
  // check, used to choose among what archives hold.
  tamrel_pair pair;
  tamrel_pair_inputs(old_input.get(), diff_input.get(), &pair);
  const char* side_path = pair.side == 0 ? old_path : diff_path;
  tamrel_input* side = pair.side == 0 ? old_input.get() : diff_input.get();
  switch (pair.status) {
    case TAMREL_PAIR_OK:
      break;
    case TAMREL_PAIR_UNRELATED:
      complain(err, kCommand, std::string(diff_path) + " is not a diff of " + old_path);
      return kStatusUnrelated;
    case TAMREL_PAIR_AMBIGUOUS:
      report(err, kCommand, side_path, std::string("more than one member fits, and they differ: ") + pair.detail);
      return kStatusTrouble;
    case TAMREL_PAIR_MISSING:
      report(err, kCommand, side_path,
             std::string(pair.side == 0 ? "the archive holds no nodelist, only " : "the archive holds no nodediff, only ") +
                 pair.detail);
      return kStatusTrouble;
    case TAMREL_PAIR_ERROR:
      report(err, kCommand, side_path, tamrel_input_error(side));
      return kStatusTrouble;
    case TAMREL_PAIR_TOO_MANY:
      report(err, kCommand, side_path, std::string("the archive holds ") + pair.detail + ", more than are weighed; refused");
      return kStatusTrouble;
  }
  tamrel_document old_doc{}, diff_doc{};
  for (auto [input, index, doc, path] : {std::tuple{old_input.get(), pair.old_index, &old_doc, old_path},
                                         std::tuple{diff_input.get(), pair.diff_index, &diff_doc, diff_path}}) {
    if (!tamrel_input_is_archive(input)) continue;  // a plain side waits, unread, on its one document
    if (tamrel_input_seek_document(input, index, doc) != 1) {
      report(err, kCommand, path, tamrel_input_error(input));
      return kStatusTrouble;
    }
  }

  if (output.empty()) {
    const unsigned char* head;
    std::size_t head_size;
    const std::string header =
        tamrel_input_peek(diff_input.get(), &head, &head_size) == 0 ? std::string(nodelist::added_header(head, head_size)) : "";
    output = default_new_name(old_path, diff_path, header);
    if (output.empty() && diff_doc.member != nullptr)
      output = default_new_name(old_path, member_base_name(diff_doc.member), header);
    if (output.empty()) {
      complain(err, kCommand,
               std::string("cannot tell what to call the new list from ") + diff_path + "; name it with -o NEW");
      return kStatusTrouble;
    }
  }
  for (const char* input : {old_path, diff_path}) {
    if (platform::same_file_as_input(output.c_str(), input)) {
      report(err, kCommand, output, "is an input; the new list must go elsewhere");
      return kStatusTrouble;
    }
  }

  if (const int e = platform::Replacement::check_replaceable(output.c_str()); e != 0) {
    report(err, kCommand, output,
           e == EINVAL ? std::string("not a regular file; the new list must go to one")
                       : "cannot write: " + describe_error(e));
    return kStatusTrouble;
  }
  platform::Replacement replacement;
  if (const int e = replacement.begin(output.c_str()); e != 0) {
    report(err, kCommand, output, "cannot write: " + describe_error(e));
    return kStatusTrouble;
  }
  const nodelist::ApplyResult r = nodelist::apply_diff({read_document, old_input.get()},
                                                       {read_document, diff_input.get()},
                                                       {sink_write, &replacement});
  switch (r.status) {
    case nodelist::ApplyStatus::kOk:
      break;
    case nodelist::ApplyStatus::kMismatch:
      complain(err, kCommand,
               std::string(diff_path) + " applied to " + old_path +
                   (!r.check.has_header_crc ? ": the result's first line has no CRC field"
                                            : ": the result does not match its header: header " +
                                                  std::to_string(r.check.header_crc) + ", body " +
                                                  std::to_string(r.check.body_crc)));
      return kStatusMismatch;
    case nodelist::ApplyStatus::kNotThisList:
      complain(err, kCommand, std::string(diff_path) + " is not a diff of " + old_path);
      return kStatusUnrelated;
    case nodelist::ApplyStatus::kMalformed:
      report(err, kCommand, document_name(diff_path, diff_doc.member),
             "line " + std::to_string(r.diff_line) + ": " + r.message);
      return kStatusTrouble;
    case nodelist::ApplyStatus::kReadError: {
      tamrel_input* failed = r.old_list_failed ? old_input.get() : diff_input.get();
      const std::string why = tamrel_input_error(failed);
      report(err, kCommand, r.old_list_failed ? old_path : diff_path, why.empty() ? describe_error(r.error) : why);
      return kStatusTrouble;
    }
    case nodelist::ApplyStatus::kWriteError:
      report(err, kCommand, output, "cannot write: " + describe_error(r.error));
      return kStatusTrouble;
  }
  if (const int e = replacement.commit(); e != 0) {
    report(err, kCommand, output, "cannot write: " + describe_error(e));
    return kStatusTrouble;
  }
  print_result(out, output, "OK " + std::to_string(r.check.body_crc));
  return finish(out, err, kCommand, kStatusOk);
}

}  // namespace tamrel::frontend

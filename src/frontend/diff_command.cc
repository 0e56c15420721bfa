#include "frontend/diff_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string_view>

#include "nodelist/inputs.h"
#include "archive/zip_writer.h"
#include "frontend/companion.h"
#include "nodelist/check.h"
#include "nodelist/diff.h"
#include "nodelist/update.h"
#include "platform/arguments.h"
#include "platform/list_folder.h"
#include "platform/replace_file.h"

namespace tamrel::frontend {
namespace {

constexpr char kCommand[] = "tamrel-diff";

constexpr char kHelp[] =
    "Usage: tamrel-diff [OPTION]... OLDLIST NEWLIST\n"
    "Write the nodediff that turns last week's nodelist OLDLIST into this\n"
    "week's NEWLIST: OLDLIST's first line, then the A, C and D commands, as\n"
    "few lines added and deleted as there can be.\n"
    "\n"
    "Both lists must match the CRC-16 in their headers (stamp NEWLIST first).\n"
    "The diff is applied to OLDLIST before it is written, and written only if\n"
    "it rebuilds NEWLIST exactly. '-' reads a list from standard input.\n"
    "\n"
    "  -o, --output FILE  write the diff to FILE (default: standard output);\n"
    "                     FILE is replaced whole or not at all\n"
    "      --zip          write the ZIP archive that networks distribute,\n"
    "                     holding NODEDIFF.nnn (nnn NEWLIST's day number), to\n"
    "                     FILE or else to NODEDIFF.Znn in the current folder\n"
    "      --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "      --             take every argument after it as a file\n"
    "\n"
    "Exit status: 0 when the diff was written, 1 if a list has no CRC field or\n"
    "does not match it, 2 for an input that cannot be read, an output that\n"
    "cannot be written, a usage error, or a diff that failed its proof.\n";

// Every operand is read once, whole, through here: a plain list, or the one
// nodelist an archive holds.
bool read_input(const char* path, std::string* bytes, std::string* error) {
  bytes->clear();
  tamrel_input* input = nullptr;
  if (const int e = tamrel_open_nodelists(path, 0, &input); e != 0) {
    *error = describe_error(e);
    return false;
  }
  bool have = false;  // a list was found, named found
  std::string found;
  bool read = true;
  for (;;) {
    tamrel_document d;
    const int r = tamrel_input_next(input, &d);
    if (r < 0) {
      *error = tamrel_input_error(input);
      read = false;
      break;
    }
    if (r == 0) break;
    // A compressed single file is the operand itself, as a plain file is.
    const bool archived = tamrel_input_is_archive(input) != 0 && d.member != nullptr;
    if (archived && d.kind != NODELIST_KIND_LIST) continue;
    if (!archived && d.kind == NODELIST_KIND_DIFF) {
      // Its first line is the old list's header, so it would "not match"
      // and be sent to be stamped.
      *error = "is a nodediff, not a nodelist";
      read = false;
      break;
    }
    const std::string name = !archived ? path : *d.member != '\0' ? d.member : "a member without a name";
    if (have) {
      *error = "the archive holds more than one nodelist: " + found + ", " + name;
      read = false;
      break;
    }
    have = true;
    found = name;
    // Room for the whole file at once: growing by doubling would copy it
    // and touch twice the memory.
    std::error_code ignored;
    if (!archived && std::strcmp(path, "-") != 0)
      if (const auto size = std::filesystem::file_size(path, ignored); !ignored) bytes->reserve(size + 1);
    bool too_large = false;
    if (read_whole(input, bytes, &too_large) != 0 || too_large) {
      *error = too_large ? "more than 1 GiB, larger than any nodelist; refused" : tamrel_input_error(input);
      read = false;
      break;
    }
    if (!archived) break;
  }
  if (read && !have) {
    *error = "the archive holds no nodelist";
    read = false;
  }
  tamrel_input_close(input);
  return read;
}

int append_diff(void* context, const void* data, std::size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  return 0;
}

// Writes bytes to path whole or not at all.
bool write_whole(const std::string& path, const std::string& bytes, std::FILE* err) {
  if (const int e = platform::Replacement::check_replaceable(path.c_str()); e != 0) {
    report(err, kCommand, path,
           e == EINVAL ? std::string("not a regular file; the diff must go to one") : "cannot write: " + describe_error(e));
    return false;
  }
  platform::Replacement replacement;
  int e = replacement.begin(path.c_str());
  if (e == 0) e = replacement.write(bytes.data(), bytes.size());
  if (e == 0) e = replacement.commit();
  if (e != 0) report(err, kCommand, path, "cannot write: " + describe_error(e));
  return e == 0;
}

std::string first_line(const std::string& list) {
  std::string line = list.substr(0, list.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Why a list does not do, from its check, and what to do about it.
std::string unchecked(const nodelist_diff_check& c, const std::string& list, bool is_new) {
  if (!c.has_header_crc) return "its first line has no CRC field" + std::string(is_new ? "; stamp it first" : "");
  std::string why = "does not match its header: header " + std::to_string(c.header_crc) + ", body " +
                    std::to_string(c.body_crc);
  // A list that only lost its CRs is whole: stamping it would publish it so.
  nodelist_check_result r;
  if (nodelist_check_memory(list.data(), list.size(), &r) == 0 && r.has_header_crc &&
      r.crlf_body_crc == r.header_crc)
    return why + ", matches with CR LF line ends; give its lines back their CR LF ends";
  return why + (is_new ? "; stamp it first" : "");
}

}  // namespace

std::string header_day(const std::string& header) {
  // The day of the year names the member and the archive: 001 to 366.
  tamrel_edition edition;
  // A header without a date may still give its day number.
  if (tamrel_edition_parse(header.data(), header.size(), &edition) < 0 || edition.day_number < 1 ||
      edition.day_number > 366)
    return {};
  char day[4];
  std::snprintf(day, sizeof day, "%03d", edition.day_number);
  return day;
}

int run_diff(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  enum Option : int { kOutput = 'o', kZip = 1 };
  CommandLine line;
  if (const auto answered = read_command_line(argc, argv, kCommand, kHelp,
                                              {{"output", 'o', true, kOutput}, {"zip", 0, false, kZip}}, out,
                                              err, &line))
    return *answered;
  const std::vector<const char*>& operands = line.operands;
  if (operands.size() != 2) return usage_error(err, kCommand, "name OLDLIST and NEWLIST");
  std::string output = line.value(kOutput) ? *line.value(kOutput) : std::string();
  const bool zip = line.has(kZip);
  // "-o -" is standard output, for the archive too, which otherwise goes
  // to a file of its own name.
  const bool zip_to_standard_output = zip && output == "-";
  if (output == "-") output.clear();
  if (std::strcmp(operands[0], "-") == 0 && std::strcmp(operands[1], "-") == 0)
    return usage_error(err, kCommand, "only one list can come from standard input");
  if (zip && !archive::can_write_zip()) {
    std::fprintf(err, "%s: ZIP archives are not supported in this build\n", kCommand);
    return kStatusTrouble;
  }
  if (!output.empty()) {
    for (const char* input : operands) {
      if (platform::same_file_as_input(output.c_str(), input)) {
        report(err, kCommand, output, "is an input; the diff must go elsewhere");
        return kStatusTrouble;
      }
    }
  }

  std::string lists[2];
  for (std::size_t side = 0; side < 2; ++side) {
    std::string error;
    if (!read_input(operands[side], &lists[side], &error)) {
      report(err, kCommand, operands[side], error);
      return kStatusTrouble;
    }
  }

  std::string diff;
  nodelist_diff_info info{};
  const int status = nodelist_make_diff(lists[0].data(), lists[0].size(), lists[1].data(), lists[1].size(),
                                        append_diff, &diff, &info);
  switch (status) {
    case NODELIST_DIFF_OK:
      break;
    case NODELIST_DIFF_OLD_UNCHECKED:
    case NODELIST_DIFF_NEW_UNCHECKED: {
      const nodelist_diff_check* checks[2] = {&info.old_check, &info.new_check};
      for (std::size_t side = 0; side < 2; ++side) {
        const nodelist_diff_check& c = *checks[side];
        if (c.has_header_crc && c.header_crc == c.body_crc) continue;
        report(err, kCommand, operands[side], unchecked(c, lists[side], side == 1));
      }
      return kStatusMismatch;
    }
    case NODELIST_DIFF_PROOF_FAILED:
      std::fprintf(err,
                   "%s: internal error: the diff made does not rebuild %s from %s; nothing written "
                   "(please report this with both lists)\n",
                   kCommand, operands[1], operands[0]);
      return kStatusTrouble;
    default:
      std::fprintf(err, "%s: out of memory\n", kCommand);
      return kStatusTrouble;
  }

  if (zip) {
    const std::string day = header_day(first_line(lists[1]));
    if (day.empty()) {
      report(err, kCommand, operands[1], "its first line names no day number from 001 to 366, which the archive's member needs");
      return kStatusTrouble;
    }
    std::string archive;
    if (const std::string error = archive::make_zip("NODEDIFF." + day, diff, &archive); !error.empty()) {
      std::fprintf(err, "%s: %s\n", kCommand, error.c_str());
      return kStatusTrouble;
    }
    if (zip_to_standard_output) {
      platform::write_bytes_as_they_are(out);
      std::fwrite(archive.data(), 1, archive.size(), out);
      return finish(out, err, kCommand, kStatusOk);
    }
    if (output.empty()) output = "NODEDIFF.Z" + day.substr(1);
    for (const char* input : operands) {
      if (platform::same_file_as_input(output.c_str(), input)) {
        report(err, kCommand, output, "is an input; the diff must go elsewhere");
        return kStatusTrouble;
      }
    }
    return write_whole(output, archive, err) ? kStatusOk : kStatusTrouble;
  }
  if (!output.empty()) return write_whole(output, diff, err) ? kStatusOk : kStatusTrouble;
  // The diff's lines end in CR LF already.
  platform::write_bytes_as_they_are(out);
  std::fwrite(diff.data(), 1, diff.size(), out);
  return finish(out, err, kCommand, kStatusOk);
}

}  // namespace tamrel::frontend

// The inputs the companion commands name: a plain file, or a ZIP archive
// (recognised by its content, not its name) whose members are told apart by
// what they hold: a nodediff's second line is an edit command, any other
// member is taken as a list. ZIP support needs libarchive; a build without
// it says so when it meets an archive.
#ifndef TAMREL_FRONTEND_INPUTS_H
#define TAMREL_FRONTEND_INPUTS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nodelist/apply.h"
#include "nodelist/check.h"

namespace tamrel::frontend {

// Whether bytes that open a file are those of a ZIP archive (a local file
// header, or the end record of an empty archive).
bool starts_like_zip(const unsigned char* data, std::size_t size);

// The same for the file at path; false when it cannot be read.
bool looks_like_zip(const char* path);

struct Member {
  std::size_t index = 0;   // its place among the archive's entries
  std::string name;
  std::string first_line;  // without its line end
  bool is_diff = false;    // its second line is an edit command
  nodelist_check_result check{};
};

// Reads every member of the archive once (folders aside), checking each as
// it streams by.
// Returns an empty string, or what is wrong with the archive (damaged,
// encrypted, a member claiming or holding a huge size).
std::string scan_archive(const char* path, std::vector<Member>* members);

// A source of bytes that owns what it reads from: a plain file or one
// member of an archive.
class Source {
 public:
  virtual ~Source() = default;
  virtual nodelist::ByteSource bytes() = 0;
  // Why the last read failed, in words (empty when it did not).
  virtual std::string failure() const = 0;
};

// Opens a plain file. Null with errno set when it cannot.
std::unique_ptr<Source> open_file(const char* path);

// Opens the archive's member with this index (Member::index). Null with
// the reason in *error when it cannot.
std::unique_ptr<Source> open_member(const char* path, std::size_t index, std::string* error);

}  // namespace tamrel::frontend

#endif

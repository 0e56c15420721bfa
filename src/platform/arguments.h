// The command line as the front end sees it: UTF-8 strings everywhere. On
// Windows the C run-time's argv is in the ANSI code page and cannot name
// every file, so the arguments are taken from the wide command line there.
#ifndef TAMREL_PLATFORM_ARGUMENTS_H
#define TAMREL_PLATFORM_ARGUMENTS_H

#include <string>
#include <vector>

namespace tamrel::platform {

class Arguments {
 public:
  Arguments(int argc, char** argv);

  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<const char*> pointers_;
};

}  // namespace tamrel::platform

#endif

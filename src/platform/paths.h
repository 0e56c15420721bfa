// A path's last part and its folder, with either slash as a separator: a
// Windows user names files with backslashes, and the commands print names
// as given.
#ifndef TAMREL_PLATFORM_PATHS_H
#define TAMREL_PLATFORM_PATHS_H

#include <string>

namespace tamrel::platform {

inline std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part, "." for none.
inline std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The folder part with its separator, ready to take a name; empty for none.
inline std::string folder_prefix(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// name inside folder: folder and name joined by a slash, unless folder
// ends in one already; name alone for "" or ".".
inline std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

}  // namespace tamrel::platform

#endif

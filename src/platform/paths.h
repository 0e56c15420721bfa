// A path's last part and its folder. On Windows either slash separates,
// as a Windows user names files with backslashes; elsewhere a backslash is
// a byte of a name like any other. The commands print names as given.
#ifndef TAMREL_PLATFORM_PATHS_H
#define TAMREL_PLATFORM_PATHS_H

#include <string>

namespace tamrel::platform {

#ifdef _WIN32
inline constexpr const char* kSeparators = "/\\";
#else
inline constexpr const char* kSeparators = "/";
#endif

inline std::string last_part(const std::string& path, const char* separators) {
  const auto slash = path.find_last_of(separators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string base_name(const std::string& path) { return last_part(path, kSeparators); }

// The last part of an archive member's name: archivers of the DOS era
// wrote backslashes between folders, so both slashes separate here,
// whatever the platform.
inline std::string member_base_name(const std::string& member) { return last_part(member, "/\\"); }

// Whether path is absolute: from the root, and on Windows from a drive or
// with a backslash too.
inline bool is_absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
#ifdef _WIN32
  return (!path.empty() && path[0] == '\\') || (path.size() > 1 && path[1] == ':');
#else
  return false;
#endif
}

// The folder part, "." for none.
inline std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The folder part with its separator, ready to take a name; empty for none.
inline std::string folder_prefix(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// name inside folder: folder and name joined by a slash, unless folder
// ends in one already; name alone for "" or ".".
inline std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  const char last = folder.back();
  return last == '/' || (last == '\\' && kSeparators[1] != '\0') ? folder + name : folder + "/" + name;
}

}  // namespace tamrel::platform

#endif

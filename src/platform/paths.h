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

// Whether path is a drive alone ("Y:"), which on Windows names the drive's
// current folder, not its root.
inline bool is_drive_alone(const std::string& path) {
#ifdef _WIN32
  return path.size() == 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
#else
  (void)path;
  return false;
#endif
}

// Where a path's folder part ends: its last separator, or on Windows the
// colon of a drive ("Z:NODELIST.338" is a name in Z:'s current folder).
inline std::string::size_type folder_end(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
#ifdef _WIN32
  if (slash == std::string::npos && path.size() > 1 && path[1] == ':') return 1;
#endif
  return slash;
}

inline std::string base_name(const std::string& path) {
  const auto end = folder_end(path);
  return end == std::string::npos ? path : path.substr(end + 1);
}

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

// The folder part, "." for none. A root keeps its separator ("/", and on
// Windows "C:\\"), and a drive alone is its current folder ("Z:").
inline std::string folder_of(const std::string& path) {
  const auto end = folder_end(path);
  if (end == std::string::npos) return ".";
#ifdef _WIN32
  if (path.size() > 1 && path[1] == ':' && end <= 2) return path.substr(0, end + 1);
#endif
  return end == 0 ? path.substr(0, 1) : path.substr(0, end);
}

// The folder part with its separator, ready to take a name; empty for none.
inline std::string folder_prefix(const std::string& path) {
  const auto end = folder_end(path);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// name inside folder: folder and name joined by a slash, unless folder
// ends in one already (or, on Windows, is a drive alone: "Y:" and a name
// is the name in Y:'s current folder, not at its root); name alone for ""
// or ".".
inline std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  const char last = folder.back();
  if (is_drive_alone(folder)) return folder + name;
  return last == '/' || (last == '\\' && kSeparators[1] != '\0') ? folder + name : folder + "/" + name;
}

}  // namespace tamrel::platform

#endif

// A shared library opened by its name when a run first needs it, for what
// few runs use (archives, databases): the dynamic linker's work on it, and
// on the libraries it brings, is then paid by those runs alone. POSIX
// hosts only; the Windows build links such libraries in.
#ifndef TAMREL_PLATFORM_SHARED_LIBRARY_H
#define TAMREL_PLATFORM_SHARED_LIBRARY_H

#ifndef _WIN32
#include <dlfcn.h>

#include <string>

namespace tamrel::platform {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname) : soname_(soname), handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      const char* why = ::dlerror();
      error_ = why != nullptr ? why : soname_ + " cannot be loaded";
    }
  }
  ~SharedLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool opened() const { return handle_ != nullptr; }
  // Sets *function to the library's function of that name; false when it
  // has none.
  template <typename Function>
  bool find(const char* name, Function** function) {
    *function = reinterpret_cast<Function*>(::dlsym(handle_, name));
    if (*function == nullptr && error_.empty()) error_ = soname_ + " has no " + name;
    return *function != nullptr;
  }
  // Why the library or one of its functions could not be had, in the
  // system's words where it gave them ("libx.so.1: cannot open shared
  // object file: No such file or directory"); empty while nothing failed.
  const std::string& error() const { return error_; }

 private:
  std::string soname_;
  void* handle_;
  std::string error_;
};

}  // namespace tamrel::platform

#endif
#endif

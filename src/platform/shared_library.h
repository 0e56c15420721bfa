// A shared library opened by its name when a run first needs it, for what
// few runs use (archives, databases): the dynamic linker's work on it, and
// on the libraries it brings, is then paid by those runs alone. POSIX
// hosts only; the Windows build links such libraries in.
#ifndef TAMREL_PLATFORM_SHARED_LIBRARY_H
#define TAMREL_PLATFORM_SHARED_LIBRARY_H

#ifndef _WIN32
#include <dlfcn.h>

namespace tamrel::platform {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
  ~SharedLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool opened() const { return handle_ != nullptr; }
  // Sets *function to the library's function of that name; false when it
  // has none.
  template <typename Function>
  bool find(const char* name, Function** function) const {
    *function = reinterpret_cast<Function*>(::dlsym(handle_, name));
    return *function != nullptr;
  }

 private:
  void* handle_;
};

}  // namespace tamrel::platform

#endif
#endif

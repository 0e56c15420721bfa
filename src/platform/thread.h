// A second thread for work that can go on beside the caller's (packing the
// list while the diff is made), and more for work that splits (deflating
// a list in parts). The Windows toolchain's C++ library has no
// std::thread, so it is the system's own threads on each side.
#ifndef TAMREL_PLATFORM_THREAD_H
#define TAMREL_PLATFORM_THREAD_H

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tamrel::platform {

// The processors this process may run on (at least 1).
unsigned processors();

class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread still running is waited for: the work's context must outlive it.
  ~Thread() { join(); }

  // Stays where it is: the thread holds its address.
  Thread(Thread&&) = delete;
  Thread& operator=(Thread&&) = delete;

  // Runs work(context) on a thread of its own. Returns 0, or an errno value
  // when no thread could be had (the work has then not run). Signals go to
  // the other threads, never to this one, so that whatever handles them
  // (removing a half-written file) runs where it always has.
  int start(void (*work)(void* context), void* context);
  // Waits for the work to end; at once when none was started.
  void join();

 private:
  void (*work_)(void*) = nullptr;
  void* context_ = nullptr;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  pthread_t thread_{};
  bool running_ = false;
#endif
};

}  // namespace tamrel::platform

#endif

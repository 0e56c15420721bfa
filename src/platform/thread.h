// A second thread for work that can go on beside the caller's (packing the
// list while the diff is made), more for work that splits (deflating a
// list in parts), and a lock with a condition for threads that hand each
// other work as it comes (rows read, then inserted). The Windows
// toolchain's C++ library has no std::thread, so it is the system's own
// threads on each side.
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

// A lock, and a condition its holder waits on until another holder says
// that what it waits for may have changed.
class Monitor {
 public:
  Monitor() = default;
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void lock();
  void unlock();
  // With the lock held: lets it go until notified (or, rarely, for no
  // reason: callers wait in a loop on what they wait for), then takes it.
  void wait();
  // Wakes every waiter; with the lock held or not.
  void notify_all();

 private:
#ifdef _WIN32
  // An SRWLOCK and a CONDITION_VARIABLE: each one pointer, zero to begin.
  void* lock_ = nullptr;
  void* condition_ = nullptr;
#else
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
#endif
};

// Holds a monitor's lock for a scope.
class Locked {
 public:
  explicit Locked(Monitor& monitor) : monitor_(monitor) { monitor_.lock(); }
  ~Locked() { monitor_.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void wait() { monitor_.wait(); }

 private:
  Monitor& monitor_;
};

}  // namespace tamrel::platform

#endif

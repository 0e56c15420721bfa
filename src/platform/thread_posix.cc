#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "platform/thread.h"

namespace tamrel::platform {

unsigned processors() {
#ifdef __linux__
  // Those of the affinity mask, which a container or taskset narrows.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

int Thread::start(void (*work)(void*), void* context) {
  join();
  work_ = work;
  context_ = context;
  // The new thread inherits the mask: every signal blocked.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const int error = pthread_create(
      &thread_, nullptr,
      [](void* self) -> void* {
        auto* t = static_cast<Thread*>(self);
        t->work_(t->context_);
        return nullptr;
      },
      this);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  running_ = error == 0;
  return error;
}

void Thread::join() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

Monitor::~Monitor() {
  pthread_cond_destroy(&condition_);
  pthread_mutex_destroy(&lock_);
}
void Monitor::lock() { pthread_mutex_lock(&lock_); }
void Monitor::unlock() { pthread_mutex_unlock(&lock_); }
void Monitor::wait() { pthread_cond_wait(&condition_, &lock_); }
void Monitor::notify_all() { pthread_cond_broadcast(&condition_); }

}  // namespace tamrel::platform

#include <pthread.h>
#include <signal.h>

#include "platform/thread.h"

namespace tamrel::platform {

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

}  // namespace tamrel::platform

#include <windows.h>
#include <process.h>

#include <cerrno>
#include <cstdint>

#include "platform/thread.h"

namespace tamrel::platform {

unsigned processors() {
  // Those of the process's affinity mask, within its processor group.
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// Windows has no signals to keep away from the thread: Ctrl+C is handled
// on a thread of the system's own.
int Thread::start(void (*work)(void*), void* context) {
  join();
  work_ = work;
  context_ = context;
  // _beginthreadex, not CreateThread: the work uses the C run-time. On x64
  // there is one calling convention, so a lambda serves as the __stdcall
  // function it asks for.
  const std::uintptr_t handle = ::_beginthreadex(
      nullptr, 0,
      [](void* self) -> unsigned {
        auto* t = static_cast<Thread*>(self);
        t->work_(t->context_);
        return 0;
      },
      this, 0, nullptr);
  if (handle == 0) return errno != 0 ? errno : EAGAIN;
  handle_ = reinterpret_cast<void*>(handle);
  return 0;
}

void Thread::join() {
  if (handle_ == nullptr) return;
  ::WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

// Neither needs freeing, and both begin as zero (SRWLOCK_INIT,
// CONDITION_VARIABLE_INIT), as the members are.
Monitor::~Monitor() = default;
void Monitor::lock() { ::AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }
void Monitor::unlock() { ::ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }
void Monitor::wait() {
  ::SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_), reinterpret_cast<PSRWLOCK>(&lock_),
                              INFINITE, 0);
}
void Monitor::notify_all() { ::WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_)); }

}  // namespace tamrel::platform

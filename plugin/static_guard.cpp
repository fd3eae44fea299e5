// The guard of the module's function-local statics, in place of the C++
// runtime's. The runtime's guard wakes its waiters through a condition
// variable of the thread runtime, made at the first static's initialisation
// with two semaphores and never ended: a host that loads and unloads the
// module would keep both for every load. This one waits with the system's
// slim lock and condition variable, which hold no handle.
//
// The guard is the 64-bit object of the C++ ABI: its first byte is set once
// the static is initialised (the compiler's own test reads it before any
// call here), its second while one thread initialises it.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardDone = CONDITION_VARIABLE_INIT;

std::atomic<uint8_t>& initialised(uint64_t* guard) {
  return reinterpret_cast<std::atomic<uint8_t>*>(guard)[0];
}
std::atomic<uint8_t>& initialising(uint64_t* guard) {
  return reinterpret_cast<std::atomic<uint8_t>*>(guard)[1];
}

}  // namespace

extern "C" {

// 1: the caller initialises the static now; 0: it is initialised.
int __cxa_guard_acquire(uint64_t* guard) {
  if (initialised(guard).load(std::memory_order_acquire)) return 0;
  AcquireSRWLockExclusive(&guardLock);
  for (;;) {
    if (initialised(guard).load()) {
      ReleaseSRWLockExclusive(&guardLock);
      return 0;
    }
    if (!initialising(guard).load()) {
      initialising(guard) = 1;
      ReleaseSRWLockExclusive(&guardLock);
      return 1;
    }
    SleepConditionVariableSRW(&guardDone, &guardLock, INFINITE, 0);
  }
}

void __cxa_guard_release(uint64_t* guard) {
  AcquireSRWLockExclusive(&guardLock);
  initialising(guard) = 0;
  initialised(guard).store(1, std::memory_order_release);
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardDone);
}

// The initialisation threw: another thread may try again.
void __cxa_guard_abort(uint64_t* guard) {
  AcquireSRWLockExclusive(&guardLock);
  initialising(guard) = 0;
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardDone);
}

}  // extern "C"

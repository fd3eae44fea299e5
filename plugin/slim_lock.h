// A hold of one of the system's slim locks for a scope: no handle, no
// runtime state on the calling thread, never held across a call out.
#pragma once

#include <windows.h>

class SlimLockHold {
 public:
  explicit SlimLockHold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~SlimLockHold() { ReleaseSRWLockExclusive(&lock_); }
  SlimLockHold(const SlimLockHold&) = delete;
  SlimLockHold& operator=(const SlimLockHold&) = delete;

 private:
  SRWLOCK& lock_;
};

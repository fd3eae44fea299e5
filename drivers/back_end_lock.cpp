#include "drivers/back_end_lock.h"

#include <windows.h>

#include <atomic>
#include <cassert>

namespace {

// Made at its first use, which the C++ runtime makes safe between threads,
// and kept for the life of the process: it may be needed while statics go.
CRITICAL_SECTION& backEndSection() {
  static CRITICAL_SECTION* section = [] {
    static CRITICAL_SECTION made;
    InitializeCriticalSection(&made);
    return &made;
  }();
  return *section;
}

// The holder and its depth of holds; written only by the holder, inside
// the lock.
std::atomic<DWORD> ownerThread{0};
int holdDepth = 0;

void noteTaken() {
  if (holdDepth++ == 0) ownerThread = GetCurrentThreadId();
}

void noteReleasing() {
  assert(ownerThread.load() == GetCurrentThreadId() && holdDepth > 0 &&
         "the back-end lock is released by the thread that took it");
  if (--holdDepth == 0) ownerThread = 0;
}

}  // namespace

BackEndLock::BackEndLock() : held_(true) {
  EnterCriticalSection(&backEndSection());
  noteTaken();
}

BackEndLock::BackEndLock(bool wait) : held_(false) {
  if (wait) {
    EnterCriticalSection(&backEndSection());
    held_ = true;
  } else {
    held_ = TryEnterCriticalSection(&backEndSection()) != 0;
  }
  if (held_) noteTaken();
}

BackEndLock::~BackEndLock() {
  if (!held_) return;
  noteReleasing();
  LeaveCriticalSection(&backEndSection());
}

bool BackEndLock::heldByThisThread() { return ownerThread.load() == GetCurrentThreadId(); }

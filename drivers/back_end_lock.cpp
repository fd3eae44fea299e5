#include "drivers/back_end_lock.h"

#include <windows.h>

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

}  // namespace

BackEndLock::BackEndLock() : held_(true) { EnterCriticalSection(&backEndSection()); }

BackEndLock::BackEndLock(bool wait) : held_(false) {
  if (wait) {
    EnterCriticalSection(&backEndSection());
    held_ = true;
  } else {
    held_ = TryEnterCriticalSection(&backEndSection()) != 0;
  }
}

BackEndLock::~BackEndLock() {
  if (held_) LeaveCriticalSection(&backEndSection());
}

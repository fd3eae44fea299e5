// What the back-ends' rings share: the lock of one slot, and where a
// frame of the host's samples lands in a block.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>

// Holds one slot's lock for a scope; the only lock a streaming path takes.
class SlotLock {
 public:
  explicit SlotLock(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~SlotLock() { LeaveCriticalSection(&lock_); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

// How many of `count` samples fit from `position` into a block of `length`.
inline int fitting(int position, int count, int length) {
  return std::max(0, std::min(count, length - position));
}

// The position after a frame of `count` samples: on by what fitted, back to
// 0 at the block's end. A pin count the host sets near the int32 limit can
// neither overflow the position nor move it outside the block.
inline int32_t advanced(int32_t position, int count, int32_t length) {
  const int32_t next = position + fitting(position, count, length);
  return next >= length ? 0 : next;
}

// One process-wide lock for what changes whether and how a back-end runs:
// starting, stopping (and the opening and closing they do), making and
// destroying the back-ends, and choosing which one is in use. Two instances
// driven from two threads would otherwise close what the other is opening.
// Never taken on a streaming path (buffer switch, service threads, frame
// transfer). The same thread may take it again inside its own hold.
#pragma once

class BackEndLock {
 public:
  // Waits for the lock.
  BackEndLock();
  // With `wait` false, takes it only if it is free at once: see held().
  explicit BackEndLock(bool wait);
  ~BackEndLock();
  BackEndLock(const BackEndLock&) = delete;
  BackEndLock& operator=(const BackEndLock&) = delete;

  bool held() const { return held_; }

 private:
  bool held_;
};

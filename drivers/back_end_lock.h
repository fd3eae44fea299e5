// One process-wide lock for what changes whether and how a back-end runs:
// starting, stopping (and the opening and closing they do), making and
// destroying the back-ends, and choosing which one is in use. Two instances
// driven from two threads would otherwise close what the other is opening.
// Never taken on a streaming path (buffer switch, service threads, frame
// transfer). The same thread may take it again inside its own hold.
//
// Lock order, outermost first; a thread holding one takes only those below:
//   1. BackEndLock.
//   2. A back-end's own short locks, each around its own fields and never
//      around a call out of the back-end: DirectSound's device listing
//      (ds_choice.cpp).
//   3. The ring's slot locks (ds_ring.cpp), the only locks a streaming path
//      takes, and only one at a time; the ASIO driver thread's queue lock
//      (driver_thread.cpp), only around its queue. A thread holding the
//      BackEndLock may wait for the driver thread, which takes none above.
// None is taken while waiting for a thread that may itself take one above it.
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

  // Whether the calling thread holds the lock now. Kept in every build, for
  // checks; debug builds also check, at each release, that the releasing
  // thread is the one that took it.
  static bool heldByThisThread();

 private:
  bool held_;
};

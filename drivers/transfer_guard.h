// Keeps a run's stores alive under every frame transfer in flight. A host
// may go on calling Process on its own thread while another thread stops
// or reloads the run: each transfer passes the guard, and whoever is about
// to dispose of the stores closes it and waits until no transfer is inside.
//
// One word holds both the count of transfers inside and the closed flag, so
// a transfer costs two atomic operations (in and out) and never a lock or a
// system call. Sections are short and never call the host or wait, so a
// close called from a thread that streams (inside the trigger, inside
// Process) never finds a section of its own open.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class TransferGuard {
 public:
  // Closed at first: nothing exists to transfer into until a run opens it.
  TransferGuard() = default;
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;

  // Once the stores exist and before anyone hears of the run.
  void open() { word_.fetch_and(~kClosed, std::memory_order_acq_rel); }

  // No new transfer gets in; answers once the last one inside has left.
  // Safe to call again on a closed guard.
  void close() {
    word_.fetch_or(kClosed, std::memory_order_acq_rel);
    // A transfer is a few hundred samples: yielding lets one that was
    // preempted on a busy machine finish.
    for (int spins = 0; (word_.load(std::memory_order_acquire) & ~kClosed) != 0; ++spins) {
      if (spins < 64) {
        YieldProcessor();
      } else {
        Sleep(0);
      }
    }
  }

  bool isOpen() const { return (word_.load(std::memory_order_acquire) & kClosed) == 0; }

  // One transfer: passes() tells whether it may touch the stores; it leaves
  // the guard at the end of its scope either way.
  class Pass {
   public:
    explicit Pass(TransferGuard& guard)
        : guard_(guard), open_((guard.word_.fetch_add(1, std::memory_order_acq_rel) & kClosed) == 0) {}
    ~Pass() { guard_.word_.fetch_sub(1, std::memory_order_release); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    bool passes() const { return open_; }

   private:
    TransferGuard& guard_;
    const bool open_;
  };

 private:
  static constexpr uint32_t kClosed = 0x80000000u;
  std::atomic<uint32_t> word_{kClosed};
};

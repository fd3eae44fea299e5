// Keeps a run's stores alive under every frame transfer in flight. A host
// may go on calling Process on its own thread while another thread stops
// or reloads the run: each transfer passes the guard, and whoever is about
// to dispose of the stores closes it and waits until no transfer is inside.
//
// A transfer happens hundreds of times a second on every streaming thread, a
// close once a run, so the cost falls on the closer. Each thread that
// transfers has a seat of its own in the guard (claimed at its first
// transfer, found again by its thread block's address), whose depth only
// that thread writes: a transfer stores depth + 1, reads the closed flag,
// and stores the depth back when it leaves; no locked instruction, no
// system call. The closer sets the flag, runs the process-wide barrier
// (process_barrier.h), then waits until every other seat's depth is 0.
//
// Why that is enough. The barrier acts as a full fence on every processor
// that runs a thread of the process, at some point of that thread's
// execution: what the thread stored before that point is seen by the
// closer after the barrier, and what it loads after that point sees the
// flag the closer set before it. Take a transfer T on thread X and a close
// C on another thread. T's steps are, in its program order: store depth,
// load flag, transfer, store depth back (the compiler keeps the first two
// in order; the processor may delay the store, which the barrier undoes).
// - The point falls after T's first store: C reads T's raised depth and
//   waits until T has stored it back, so C returns after T has left.
// - The point falls before it: T's load of the flag comes later and sees it
//   set, so T moves nothing (or it sees a later open(), which comes after C
//   has returned: T then belongs to the next run).
// Either way C never returns while T is inside. C runs the barrier only
// when a seat belongs to another thread: a seat claimed after C found it
// empty is claimed by a sequentially consistent exchange and fence that
// come after C's store of the flag in the single order of such operations,
// so the transfer that follows the claim sees the flag set. (A stop from
// inside the trigger, where no other thread ever transferred, thus costs
// no more than before.) A seat changes hands only
// when its thread has ended and a new one has the same thread block, after
// the old one's last store; an ended thread is inside nothing.
//
// A close never waits for its own thread: it passes over its own seat. A
// close comes from a thread that may stream (inside the trigger, inside
// Process), but no transfer section closes its own guard, so the seat of
// the closing thread is empty anyway; passing over it keeps even a
// mistaken nesting from waiting for itself forever.
//
// More threads than seats (or a machine where the barrier cannot be built)
// take the counter beside the seats: a locked add and subtract, and the
// sequentially consistent order of those against the closer's store and
// load of the flag.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "drivers/driver_state.h"
#include "drivers/process_barrier.h"

class TransferGuard {
  // One thread's place: its thread block's address and how many of its
  // transfers are inside (more than one only if a transfer nests).
  struct alignas(64) Seat {
    std::atomic<const void*> owner{nullptr};
    std::atomic<uint32_t> depth{0};
  };

 public:
  // Closed at first: nothing exists to transfer into until a run opens it.
  // The guard of a back-end's runs names the back-end's `port` as the one
  // streaming (streamingPort) while it is open.
  explicit TransferGuard(CardPort* port = nullptr) : port_(port) {}
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;

  // Once the stores exist and before anyone hears of the run.
  void open() {
    closed_.store(0, std::memory_order_release);
    if (port_) streamingPortSlot.store(port_, std::memory_order_release);
  }

  // No new transfer gets in; answers once the last one inside has left
  // (but one of this very thread, which it passes over). Safe to call again
  // on a closed guard.
  void close() {
    if (port_) {
      // A frame that still finds the port is turned away below.
      CardPort* named = port_;
      streamingPortSlot.compare_exchange_strong(named, nullptr, std::memory_order_acq_rel);
    }
    closed_.store(1, std::memory_order_seq_cst);
    const void* me = thisThread();
    if (othersHaveSeats(me)) processWideBarrier();
    for (Seat& seat : seats_) {
      if (seat.owner.load(std::memory_order_acquire) != me) waitUntilZero(seat.depth);
    }
    waitUntilZero(crowd_);
  }

  bool isOpen() const { return closed_.load(std::memory_order_acquire) == 0; }

  // One transfer: passes() tells whether it may touch the stores; it leaves
  // the guard at the end of its scope either way.
  class Pass {
   public:
    explicit Pass(TransferGuard& guard) : guard_(guard), seat_(guard.seatOfThisThread()) {
      if (seat_) {
        depth_ = seat_->depth.load(std::memory_order_relaxed);
        seat_->depth.store(depth_ + 1, std::memory_order_relaxed);
        // The store above stays before the load below in the code; the
        // closer's barrier orders them on the processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        open_ = guard.closed_.load(std::memory_order_acquire) == 0;
      } else if (guard.closed_.load(std::memory_order_acquire) != 0) {
        // Not counted: threads that keep trying while the guard is closed
        // would otherwise keep the count from ever reaching 0.
        open_ = false;
        counted_ = false;
      } else {
        guard.crowd_.fetch_add(1, std::memory_order_seq_cst);
        open_ = guard.closed_.load(std::memory_order_seq_cst) == 0;
      }
    }
    ~Pass() {
      if (seat_) {
        seat_->depth.store(depth_, std::memory_order_release);
      } else if (counted_) {
        guard_.crowd_.fetch_sub(1, std::memory_order_release);
      }
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    bool passes() const { return open_; }

   private:
    TransferGuard& guard_;
    Seat* const seat_;
    uint32_t depth_ = 0;
    bool open_;
    bool counted_ = true;
  };

 private:
  friend class Pass;
  static constexpr unsigned kSeats = 32;

  // The thread block's own address, read from where the system keeps it
  // (the headers' NtCurrentTeb does the same, with a warning of GCC 12).
  static const void* thisThread() {
    const void* block;
#if defined(__i386__)
    __asm__("movl %%fs:0x18, %0" : "=r"(block));
#else
    __asm__("movq %%gs:0x30, %0" : "=r"(block));
#endif
    return block;
  }

  // Where a thread's search for its seat begins: a hash of its thread
  // block's address, so that a few threads mostly find theirs at once.
  static unsigned firstSeatOf(const void* me) {
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(me));
    return (address * 2654435761u) >> 27;  // the top 5 bits: 0..kSeats-1
  }

  // The seat this thread took at its first transfer, or one it takes now;
  // null when all are taken by others or the barrier does not exist (the
  // counter serves then).
  Seat* seatOfThisThread() {
    const void* me = thisThread();
    Seat& first = seats_[firstSeatOf(me)];
    if (first.owner.load(std::memory_order_relaxed) == me) return &first;
    return findOrClaimSeat(me);
  }

  // Seats are claimed, never given back: the seat of a thread that ended
  // goes to the next thread with the same thread block.
  Seat* findOrClaimSeat(const void* me) {
    if (!processWideBarrierExists()) return nullptr;
    const unsigned first = firstSeatOf(me);
    for (unsigned k = 0; k < kSeats; ++k) {
      Seat& seat = seats_[(first + k) % kSeats];
      const void* owner = seat.owner.load(std::memory_order_acquire);
      if (!owner && seat.owner.compare_exchange_strong(owner, me, std::memory_order_seq_cst)) {
        // Orders the claim before this transfer's load of the flag, for a
        // closer that found the seat empty and ran no barrier.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return &seat;
      }
      if (owner == me) return &seat;
    }
    return nullptr;
  }

  // Whether a thread other than `me` has a seat: only then can a transfer
  // be in the light form the barrier must order.
  bool othersHaveSeats(const void* me) const {
    for (const Seat& seat : seats_) {
      const void* owner = seat.owner.load(std::memory_order_seq_cst);
      if (owner && owner != me) return true;
    }
    return false;
  }

  template <class Word>
  static void waitUntilZero(const std::atomic<Word>& word) {
    // A transfer is a few hundred samples: yielding lets one that was
    // preempted on a busy machine finish.
    for (int spins = 0; word.load(std::memory_order_acquire) != 0; ++spins) {
      if (spins < 64) {
        YieldProcessor();
      } else {
        Sleep(0);
      }
    }
  }

  CardPort* const port_;
  Seat seats_[kSeats];
  alignas(64) std::atomic<uint32_t> closed_{1};
  std::atomic<uint32_t> crowd_{0};  // transfers inside without a seat
};

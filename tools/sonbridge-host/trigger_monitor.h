// The host's view of the triggers: how many, the last one's time stamp, and
// the largest gap between two arrivals. Written on the back-end's thread at
// each trigger, read by the progress display on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace sonbridge_host {

class TriggerMonitor {
 public:
  // One writer: the thread that delivers the triggers.
  void arrived(int32_t stampMs, int64_t ticks);

  int64_t count() const { return count_.load(); }
  int32_t firstStampMs() const { return firstStampMs_.load(); }
  int32_t lastStampMs() const { return lastStampMs_.load(); }
  int64_t lastTicks() const { return lastTicks_.load(); }
  int64_t largestGapTicks() const { return largestGapTicks_.load(); }

 private:
  std::atomic<int64_t> count_{0};
  std::atomic<int32_t> firstStampMs_{0};
  std::atomic<int32_t> lastStampMs_{0};
  std::atomic<int64_t> lastTicks_{0};
  std::atomic<int64_t> largestGapTicks_{0};
};

// Blocks a trigger clock skipped: DirectSound's stamps lie on a grid of
// whole blocks from the first trigger, and a late trigger moves the grid on
// to the block the present time falls in, past blocks that never reached
// the host. Stamps are whole milliseconds, so the count is taken over the
// whole run, where their rounding does not add up.
int64_t skippedBlocks(int32_t firstStampMs, int32_t lastStampMs, int64_t triggers, double blockMs);

}  // namespace sonbridge_host

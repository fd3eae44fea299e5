/*
 * Each trigger updates separate atomics with plain loads and stores, which is enough because a
 * single thread writes them; the skip count is worked out from the stamps and the trigger count
 * alone.
 */
#include "tools/sonbridge-host/trigger_monitor.h"

#include <cmath>

namespace sonbridge_host {

void TriggerMonitor::arrived(int32_t stampMs, int64_t ticks) {
  const int64_t previous = count_.load();
  if (previous > 0) {
    const int64_t gap = ticks - lastTicks_.load();
    if (gap > largestGapTicks_.load()) largestGapTicks_.store(gap);
  }
  if (previous == 0) firstStampMs_.store(stampMs);
  lastStampMs_.store(stampMs);
  lastTicks_.store(ticks);
  // Last, so that a reader who sees the count also sees its stamp.
  count_.store(previous + 1);
}

int64_t skippedBlocks(int32_t firstStampMs, int32_t lastStampMs, int64_t triggers, double blockMs) {
  if (triggers < 2 || blockMs <= 0) return 0;
  const double spanned = (static_cast<double>(lastStampMs) - firstStampMs) / blockMs;
  const int64_t blocks = std::llround(spanned);
  // With 10 ms blocks, stamps 0 and 100 span 10 blocks; 9 triggers make 8 steps, so 2 were
  // skipped.
  return blocks > triggers - 1 ? blocks - (triggers - 1) : 0;
}

}  // namespace sonbridge_host

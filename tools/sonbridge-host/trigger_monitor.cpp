#include "tools/sonbridge-host/trigger_monitor.h"

namespace sonbridge_host {

void TriggerMonitor::arrived(int32_t stampMs, int64_t ticks) {
  const int64_t previous = count_.load();
  if (previous > 0) {
    const int64_t gap = ticks - lastTicks_.load();
    if (gap > largestGapTicks_.load()) largestGapTicks_.store(gap);
  }
  lastStampMs_.store(stampMs);
  lastTicks_.store(ticks);
  // Last, so that a reader who sees the count also sees its stamp.
  count_.store(previous + 1);
}

}  // namespace sonbridge_host

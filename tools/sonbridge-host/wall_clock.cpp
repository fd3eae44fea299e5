#include "tools/sonbridge-host/wall_clock.h"

#include <windows.h>

namespace sonbridge_host {
namespace {

// Counts per second of the clock in use, read once: it cannot change while
// the system runs. Zero means the tick count in milliseconds is used.
int64_t counterFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER value;
    return QueryPerformanceFrequency(&value) && value.QuadPart > 0 ? value.QuadPart : 0;
  }();
  return frequency;
}

}  // namespace

int64_t clockTicks() {
  LARGE_INTEGER value;
  if (counterFrequency() > 0 && QueryPerformanceCounter(&value)) return value.QuadPart;
  return static_cast<int64_t>(GetTickCount64());
}

double ticksToMs(int64_t ticks) {
  const int64_t frequency = counterFrequency();
  return frequency > 0 ? 1000.0 * static_cast<double>(ticks) / static_cast<double>(frequency)
                       : static_cast<double>(ticks);
}

}  // namespace sonbridge_host

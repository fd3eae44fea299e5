// The host's own clock: the performance counter, or the tick count where a
// system has no counter.
#pragma once

#include <cstdint>

namespace sonbridge_host {

int64_t clockTicks();
double ticksToMs(int64_t ticks);

}  // namespace sonbridge_host

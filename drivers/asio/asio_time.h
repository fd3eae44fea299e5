// The arithmetic of the host trigger's time value, kept apart from the
// driver so that every value can be checked exactly.
#pragma once

#include <cstdint>

#include "drivers/truncation.h"

// An ASIO time stamp's two unsigned 32-bit words, high word first, as
// nanoseconds. A double holds every count below 2^53 ns (about 104 days)
// exactly.
inline double nanosecondsFromWords(unsigned long hi, unsigned long lo) {
  return static_cast<double>(hi) * 4294967296.0 + static_cast<double>(lo);
}

// Whole milliseconds from the run's origin (in microseconds) to a system
// time (in nanoseconds): the value the host trigger carries. A driver's
// nonsense clock or a run of weeks stops at the nearer int32 limit.
inline int32_t triggerMilliseconds(double systemTimeNs, double originUs) {
  return saturatingTruncate((systemTimeNs / 1000.0 - originUs) / 1000.0);
}

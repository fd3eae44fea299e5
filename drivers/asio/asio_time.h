// The arithmetic of the host trigger's time value, kept apart from the
// driver so that every value can be checked exactly.
#pragma once

#include <cstdint>

// An ASIO time stamp's two unsigned 32-bit words, high word first, as
// nanoseconds. A double holds every count below 2^53 ns (about 104 days)
// exactly.
inline double nanosecondsFromWords(unsigned long hi, unsigned long lo) {
  return static_cast<double>(hi) * 4294967296.0 + static_cast<double>(lo);
}

// Truncation toward zero into int32. A value outside int32 (a driver's
// nonsense clock, a run of weeks) stops at the nearer limit and NaN gives 0:
// converting those directly is undefined behaviour.
inline int32_t truncateToInt32(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Whole milliseconds from the run's origin (in microseconds) to a system
// time (in nanoseconds): the value the host trigger carries.
inline int32_t triggerMilliseconds(double systemTimeNs, double originUs) {
  return truncateToInt32((systemTimeNs / 1000.0 - originUs) / 1000.0);
}

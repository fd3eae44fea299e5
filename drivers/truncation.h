// A double to int32, toward zero, in the two ways the back-ends need.
#pragma once

#include <cstdint>

// Beyond int32 the value stops at the nearer limit, and NaN gives 0:
// converting those directly is undefined behaviour.
inline int32_t saturatingTruncate(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Through 64 bits, keeping the low 32: a count that passes 2^31 wraps round
// instead of overflowing the conversion.
inline int32_t wrappingTruncate(double value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

// Conversions between the host's samples (doubles on the card's integer
// scale) and the card's integer samples. A host sample of 1.0 is one step of
// the card's scale: nothing is scaled, and host values are truncated toward
// zero. Pure functions, so they can be checked value by value.
#pragma once

#include <cstdint>

namespace sample_conversion {

// Truncated toward zero; beyond the 32-bit range the value saturates at the
// limit, and NaN gives 0, so no host value is undefined on the way out.
inline int32_t hostToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// The low 16 bits of the truncated value: outside -32768..32767 the sample
// wraps (40000.0 gives -25536) rather than being limited, as the host expects
// of a 16-bit card.
inline int16_t hostToInt16(double x) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(hostToInt32(x))));
}

void hostToCard16(const double* from, int16_t* to, int count);
void hostToCard32(const double* from, int32_t* to, int count);
void card16ToHost(const int16_t* from, double* to, int count);
void card32ToHost(const int32_t* from, double* to, int count);

}  // namespace sample_conversion

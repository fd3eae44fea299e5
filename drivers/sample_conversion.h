// Conversions between the host's samples (doubles on the card's integer
// scale) and the card's integer samples. A host sample of 1.0 is one step of
// the card's scale: nothing is scaled, and host values are truncated toward
// zero. Pure functions, so they can be checked value by value.
#pragma once

#include <cstdint>

#include "drivers/truncation.h"

namespace sample_conversion {

// Truncated toward zero; beyond the 32-bit range the value saturates at the
// limit, and NaN gives 0, so no host value is undefined on the way out.
inline int32_t hostToInt32(double x) { return saturatingTruncate(x); }

// The truncated value limited to -32768..32767, as every other format is to
// its range: a loud mix is clipped, not turned into full-scale steps of the
// opposite sign (40000.0 gives 32767).
inline int16_t hostToInt16(double x) {
  const int32_t v = hostToInt32(x);
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

// The 32-bit integer scale as the other card formats hold it. Every format
// goes through the saturated 32-bit value, so values beyond a format's range
// saturate.

// Int24: the top 24 bits of the 32-bit value, three bytes little-endian.
inline void int32ToInt24(int32_t v, uint8_t* to) {
  const uint32_t top = static_cast<uint32_t>(v >> 8);
  to[0] = static_cast<uint8_t>(top);
  to[1] = static_cast<uint8_t>(top >> 8);
  to[2] = static_cast<uint8_t>(top >> 16);
}
inline int32_t int24ToInt32(const uint8_t* from) {
  const uint32_t bits = static_cast<uint32_t>(from[0]) << 8 | static_cast<uint32_t>(from[1]) << 16 |
                        static_cast<uint32_t>(from[2]) << 24;
  return static_cast<int32_t>(bits);
}

// Float: the 32-bit value / 2^31 on the way out; x 2^31, truncated toward
// zero and saturated, on the way in.
inline double int32ToUnit(int32_t v) { return v / 2147483648.0; }
inline int32_t unitToInt32(double unit) { return hostToInt32(unit * 2147483648.0); }

// An Int32 container of `bits` significant bits (16, 18, 20 or 24): the
// 32-bit value shifted right by 32 - bits, sign-extended. On the way in a
// container value beyond its bits saturates.
inline int32_t int32ToContainer(int32_t v, int bits) { return v >> (32 - bits); }
inline int32_t containerToInt32(int32_t c, int bits) {
  const int32_t high = (1 << (bits - 1)) - 1;
  const int32_t low = -high - 1;
  c = c > high ? high : (c < low ? low : c);
  return static_cast<int32_t>(static_cast<uint32_t>(c) << (32 - bits));
}

// Blocks of samples by the rules above, with the fastest instructions this
// processor has (conversion_kernels.h).
void hostToCard16(const double* from, int16_t* to, int count);
void hostToCard32(const double* from, int32_t* to, int count);
void card16ToHost(const int16_t* from, double* to, int count);
void card32ToHost(const int32_t* from, double* to, int count);
void hostToCard24(const double* from, uint8_t* to, int count);
void card24ToHost(const uint8_t* from, double* to, int count);
void hostToFloat32(const double* from, float* to, int count);
void float32ToHost(const float* from, double* to, int count);
void hostToFloat64(const double* from, double* to, int count);
void float64ToHost(const double* from, double* to, int count);
// `bits` is 16, 18, 20 or 24.
void hostToContainer(const double* from, int32_t* to, int count, int bits);
void containerToHost(const int32_t* from, double* to, int count, int bits);

}  // namespace sample_conversion

// The obvious scalar loop of each card type: one sample at a time through
// the one-sample rules, as anyone would first write it. The benchmark sets
// the plug-in's block conversions beside these.
#pragma once

#include <cstdint>

#include "drivers/asio/asio_interface.h"
#include "drivers/sample_conversion.h"

namespace bench {

using FromHostLoop = void (*)(const double* from, void* to, int count);
using ToHostLoop = void (*)(const void* from, double* to, int count);

namespace loops {
using namespace sample_conversion;

// Goes straight from the host's double to 16 bits, where the other card types pass through
// hostToInt32 first.
inline void int16Out(const double* f, void* t, int n) {
  for (int i = 0; i < n; ++i) static_cast<int16_t*>(t)[i] = hostToInt16(f[i]);
}
inline void int16In(const void* f, double* t, int n) {
  // Widened but not rescaled: a card sample of -32768 reaches the host as -32768.0.
  for (int i = 0; i < n; ++i) t[i] = static_cast<const int16_t*>(f)[i];
}
// Samples are packed three bytes apart with no padding, so sample 2 starts at byte 6 and t must
// hold 3 * n bytes.
inline void int24Out(const double* f, void* t, int n) {
  for (int i = 0; i < n; ++i) int32ToInt24(hostToInt32(f[i]), static_cast<uint8_t*>(t) + 3 * i);
}
inline void int24In(const void* f, double* t, int n) {
  for (int i = 0; i < n; ++i) t[i] = int24ToInt32(static_cast<const uint8_t*>(f) + 3 * i);
}
inline void int32Out(const double* f, void* t, int n) {
  for (int i = 0; i < n; ++i) static_cast<int32_t*>(t)[i] = hostToInt32(f[i]);
}
inline void int32In(const void* f, double* t, int n) {
  // A double holds every 32-bit integer exactly, so nothing is rounded here.
  for (int i = 0; i < n; ++i) t[i] = static_cast<const int32_t*>(f)[i];
}
// The sample becomes a 32-bit integer before it is scaled, and the narrowing to float comes last.
inline void float32Out(const double* f, void* t, int n) {
  for (int i = 0; i < n; ++i) static_cast<float*>(t)[i] = static_cast<float>(int32ToUnit(hostToInt32(f[i])));
}
inline void float32In(const void* f, double* t, int n) {
  for (int i = 0; i < n; ++i) t[i] = unitToInt32(static_cast<const float*>(f)[i]);
}
// Not a plain copy, though both sides are doubles: the detour through a 32-bit integer limits the
// result to the steps that integer has.
inline void float64Out(const double* f, void* t, int n) {
  for (int i = 0; i < n; ++i) static_cast<double*>(t)[i] = int32ToUnit(hostToInt32(f[i]));
}
inline void float64In(const void* f, double* t, int n) {
  for (int i = 0; i < n; ++i) t[i] = unitToInt32(static_cast<const double*>(f)[i]);
}
// Bits is a template parameter so that each width is a function of its own that fits FromHostLoop.
// Every width takes a whole int32_t per sample.
template <int Bits>
void containerOut(const double* f, void* t, int n) {
  for (int i = 0; i < n; ++i) static_cast<int32_t*>(t)[i] = int32ToContainer(hostToInt32(f[i]), Bits);
}
template <int Bits>
void containerIn(const void* f, double* t, int n) {
  for (int i = 0; i < n; ++i) t[i] = containerToInt32(static_cast<const int32_t*>(f)[i], Bits);
}
}  // namespace loops

// Both pointers are set or both are null; counts passed to them are samples, not bytes.
struct ObviousLoop {
  FromHostLoop fromHost;
  ToHostLoop toHost;
};

inline ObviousLoop obviousLoopFor(ASIOSampleType type) {
  using namespace asio_sample_type;
  using namespace loops;
  switch (type) {
    case kInt16LSB: return {int16Out, int16In};
    case kInt24LSB: return {int24Out, int24In};
    case kInt32LSB: return {int32Out, int32In};
    case kFloat32LSB: return {float32Out, float32In};
    case kFloat64LSB: return {float64Out, float64In};
    case kInt32LSB16: return {containerOut<16>, containerIn<16>};
    case kInt32LSB18: return {containerOut<18>, containerIn<18>};
    case kInt32LSB20: return {containerOut<20>, containerIn<20>};
    case kInt32LSB24: return {containerOut<24>, containerIn<24>};
    // A type without a loop gets null pointers, which must not be called.
    default: return {nullptr, nullptr};
  }
}

}  // namespace bench

/*
 * Converts blocks of host samples, held as doubles, to and from the sample layouts a card channel
 * can have. A lookup turns the driver's sample type into a size and a pair of converters. The
 * scaled functions wrap those converters with a factor for channels whose scale differs from the
 * host's, and the same factor serves both directions.
 */
#include "drivers/card_format.h"

#include <algorithm>

#include "drivers/asio/asio_sample_types.h"

#include <cstring>

#include "drivers/sample_conversion.h"

namespace {

using namespace sample_conversion;

void int16From(const double* f, void* t, int n) { hostToCard16(f, static_cast<int16_t*>(t), n); }
void int16To(const void* f, double* t, int n) { card16ToHost(static_cast<const int16_t*>(f), t, n); }
void int32From(const double* f, void* t, int n) { hostToCard32(f, static_cast<int32_t*>(t), n); }
void int32To(const void* f, double* t, int n) { card32ToHost(static_cast<const int32_t*>(f), t, n); }

void int24From(const double* f, void* t, int n) { hostToCard24(f, static_cast<uint8_t*>(t), n); }
void int24To(const void* f, double* t, int n) { card24ToHost(static_cast<const uint8_t*>(f), t, n); }
void float32From(const double* f, void* t, int n) { hostToFloat32(f, static_cast<float*>(t), n); }
void float32To(const void* f, double* t, int n) { float32ToHost(static_cast<const float*>(f), t, n); }

void float64From(const double* f, void* t, int n) {
  double* to = static_cast<double*>(t);
  // Goes through a 32-bit integer, so a 64-bit float channel carries no finer steps than an
  // integer one.
  for (int i = 0; i < n; ++i) to[i] = int32ToUnit(hostToInt32(f[i]));
}
void float64To(const void* f, double* t, int n) {
  const double* from = static_cast<const double*>(f);
  for (int i = 0; i < n; ++i) t[i] = unitToInt32(from[i]);
}

// The width is a template argument so that each instance has the plain signature the format table
// points to.
template <int Bits>
void containerFrom(const double* f, void* t, int n) {
  int32_t* to = static_cast<int32_t*>(t);
  for (int i = 0; i < n; ++i) to[i] = int32ToContainer(hostToInt32(f[i]), Bits);
}
template <int Bits>
void containerTo(const void* f, double* t, int n) {
  const int32_t* from = static_cast<const int32_t*>(f);
  for (int i = 0; i < n; ++i) t[i] = containerToInt32(from[i], Bits);
}

// The zero size marks a type without converters. The scaled functions call the pointers untested,
// so this format must be turned away before them.
const CardFormat kUnsupported = {0, nullptr, nullptr};
const CardFormat kInt16 = {2, int16From, int16To};
const CardFormat kInt24 = {3, int24From, int24To};
const CardFormat kInt32 = {4, int32From, int32To};
const CardFormat kFloat32 = {4, float32From, float32To};
const CardFormat kFloat64 = {8, float64From, float64To};
const CardFormat kInt32In16 = {4, containerFrom<16>, containerTo<16>};
const CardFormat kInt32In18 = {4, containerFrom<18>, containerTo<18>};
const CardFormat kInt32In20 = {4, containerFrom<20>, containerTo<20>};
const CardFormat kInt32In24 = {4, containerFrom<24>, containerTo<24>};

}  // namespace

const CardFormat& cardFormatFor(ASIOSampleType type) {
  using namespace asio_sample_type;
  switch (type) {
    case kInt16LSB: return kInt16;
    case kInt24LSB: return kInt24;
    case kInt32LSB: return kInt32;
    case kFloat32LSB: return kFloat32;
    case kFloat64LSB: return kFloat64;
    case kInt32LSB16: return kInt32In16;
    case kInt32LSB18: return kInt32In18;
    case kInt32LSB20: return kInt32In20;
    case kInt32LSB24: return kInt32In24;
    default: return kUnsupported;
  }
}

// The factor takes a host sample to the channel's scale: 65536 for a 32-bit channel under a 16-bit
// host, 1/65536 the other way round.
double hostToChannelFactor(int32_t hostScale, ASIOSampleType type) {
  const int32_t channelScale = sampleFormatFor(type);
  if (channelScale == hostScale) return 1.0;
  return channelScale == 2 ? 65536.0 : 1.0 / 65536.0;
}

void fromHostScaled(const CardFormat& format, double factor, const double* from, void* to,
                    int count) {
  if (factor == 1.0) {
    format.fromHost(from, to, count);
    return;
  }
  // A 16-bit channel under a 32-bit scale saturates rather than wrapping:
  // its wrap belongs to drivers whose whole scale is 16-bit.
  const double high = factor < 1.0 ? 32767.0 : 1e300;
  // Host sample 2147483647 scales to just under 32768 and is held at 32767. When scaling up, the
  // huge bounds leave the value to the converter.
  const double low = factor < 1.0 ? -32768.0 : -1e300;
  // The host's samples are const, so they are scaled in a stack buffer, piece by piece and without
  // allocating: 600 samples go as 256, 256 and 88.
  double chunk[256];
  uint8_t* at = static_cast<uint8_t*>(to);
  for (int done = 0; done < count;) {
    const int n = std::min(count - done, 256);
    for (int k = 0; k < n; ++k) chunk[k] = std::min(std::max(from[done + k] * factor, low), high);
    // The offset is in bytes: with 3-byte samples the second piece starts at byte 768.
    format.fromHost(chunk, at + static_cast<size_t>(done) * format.bytesPerSample, n);
    done += n;
  }
}

void toHostScaled(const CardFormat& format, double factor, const void* from, double* to,
                  int count) {
  format.toHost(from, to, count);
  if (factor == 1.0) return;
  // Undoes the factor after conversion, in place: with 1/65536, a 16-bit card sample of 100
  // becomes 6553600 for the host.
  const double back = 1.0 / factor;
  for (int k = 0; k < count; ++k) to[k] *= back;
}

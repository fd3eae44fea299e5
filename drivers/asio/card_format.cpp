/*
 * Maps each ASIO sample type to the kernels that move it and works out the factor between the
 * host's scale and the channel's. The formats are built once, on first use, and handed out by
 * reference, so an entry may hold a pointer to one for its whole run. The scaled functions wrap
 * the same kernels, multiplying before the kernel on the way to the driver and after it on the way
 * back.
 */
#include "drivers/asio/card_format.h"

#include <algorithm>

#include "drivers/asio/asio_sample_types.h"
#include "drivers/conversion_kernels.h"

namespace {

using sample_conversion::bestKernels;
using sample_conversion::TypeKernels;

CardFormat formatOf(int bytesPerSample, const TypeKernels& kernels) {
  return {bytesPerSample, kernels.fromHost, kernels.toHost};
}

// The formats point straight at the fastest kernels this processor has.
struct Formats {
  CardFormat unsupported = {0, nullptr, nullptr};
  // The byte counts must agree with streamedSampleBytes, which decides elsewhere whether a type is
  // streamed.
  CardFormat int16 = formatOf(2, bestKernels().int16);
  CardFormat int24 = formatOf(3, bestKernels().int24);
  CardFormat int32 = formatOf(4, bestKernels().int32);
  CardFormat float32 = formatOf(4, bestKernels().float32);
  CardFormat float64 = formatOf(8, bestKernels().float64);
  CardFormat container[4] = {formatOf(4, bestKernels().container[0]), formatOf(4, bestKernels().container[1]),
                             formatOf(4, bestKernels().container[2]), formatOf(4, bestKernels().container[3])};
};

const Formats& formats() {
  static const Formats all;
  return all;
}

}  // namespace

const CardFormat& cardFormatFor(ASIOSampleType type) {
  using namespace asio_sample_type;
  const Formats& f = formats();
  switch (type) {
    case kInt16LSB: return f.int16;
    case kInt24LSB: return f.int24;
    case kInt32LSB: return f.int32;
    case kFloat32LSB: return f.float32;
    case kFloat64LSB: return f.float64;
    case kInt32LSB16: return f.container[0];
    case kInt32LSB18: return f.container[1];
    case kInt32LSB20: return f.container[2];
    case kInt32LSB24: return f.container[3];
    default: return f.unsupported;
  }
}

double hostToChannelFactor(int32_t hostWidth, ASIOSampleType type) {
  const int32_t channelWidth = sampleWidthFor(type);
  if (channelWidth == hostWidth) return 1.0;
  // A host sample of 1000 at 16-bit width becomes 65536000 in a 32-bit channel.
  return channelWidth == sample_width::k32Bit ? 65536.0 : 1.0 / 65536.0;
}

void fromHostScaled(const CardFormat& format, double factor, const double* from, void* to,
                    int count) {
  // A 16-bit channel under a 32-bit scale is limited to its range before
  // the kernel sees it, so that the product stays a plain double.
  const double high = factor < 1.0 ? 32767.0 : 1e300;
  // At 1/65536 a host value of 3000000000 comes to about 45776 and is held at 32767.
  const double low = factor < 1.0 ? -32768.0 : -1e300;
  double chunk[256];
  uint8_t* at = static_cast<uint8_t*>(to);
  // Working through the chunk leaves the caller's samples unchanged; a count of 600 goes in runs
  // of 256, 256 and 88.
  for (int done = 0; done < count;) {
    const int n = std::min(count - done, 256);
    for (int k = 0; k < n; ++k) chunk[k] = std::min(std::max(from[done + k] * factor, low), high);
    format.fromHost(chunk, at + static_cast<size_t>(done) * format.bytesPerSample, n);
    done += n;
  }
}

void toHostScaled(const CardFormat& format, double factor, const void* from, double* to,
                  int count) {
  format.toHost(from, to, count);
  // Both factors are powers of two, so the reciprocal is exact.
  const double back = 1.0 / factor;
  for (int k = 0; k < count; ++k) to[k] *= back;
}

// Which ASIO sample types the plug-in streams, decided in one place: the
// little-endian integer and float types and the 32-bit containers. A driver
// may mix types; each channel is moved by its own. Big-endian and DSD
// channels are left alone, and a driver with no channel the plug-in can
// move is refused at start rather than left streaming without triggers.
#pragma once

#include <cstdint>

#include "drivers/asio/asio_interface.h"
#include "drivers/card_port.h"

// Bytes per sample of a streamed type; 0 for a type the plug-in leaves alone.
inline int streamedSampleBytes(ASIOSampleType type) {
  using namespace asio_sample_type;
  switch (type) {
    case kInt16LSB: return 2;
    case kInt24LSB: return 3;
    case kInt32LSB:
    case kFloat32LSB:
    case kInt32LSB16:
    case kInt32LSB18:
    case kInt32LSB20:
    case kInt32LSB24: return 4;
    case kFloat64LSB: return 8;
    default: return 0;
  }
}

inline bool isStreamedSampleType(ASIOSampleType type) { return streamedSampleBytes(type) != 0; }

// The sample width of a channel's type: 16-bit for Int16LSB, 32-bit for
// every other streamed type. Types that are not streamed answer 16-bit.
inline int32_t sampleWidthFor(ASIOSampleType type) {
  if (type == asio_sample_type::kInt16LSB || !isStreamedSampleType(type)) {
    return sample_width::k16Bit;
  }
  return sample_width::k32Bit;
}

// The host is triggered, and start succeeds, only when at least one channel
// has a streamed type.
inline bool anyStreamedChannel(const ASIOChannelInfo* infos, int count) {
  for (int k = 0; k < count; ++k) {
    if (isStreamedSampleType(infos[k].type)) return true;
  }
  return false;
}

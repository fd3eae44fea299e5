// Which ASIO sample types the plug-in streams, decided in one place: the
// buffer switch triggers the host only for these, and the frame transfer
// reads sampleFormat to know the width of what it moves. Both judge the
// first channel's type alone.
#pragma once

#include <cstdint>

#include "drivers/asio/asio_interface.h"

inline bool isStreamedSampleType(ASIOSampleType type) {
  return type == asio_sample_type::kInt16LSB || type == asio_sample_type::kInt32LSB;
}

// 2 = 32-bit signed integer samples, 1 = 16-bit ones. Types that are not
// streamed get 1 as well: the host is never triggered for them.
inline int32_t sampleFormatFor(ASIOSampleType type) {
  return type == asio_sample_type::kInt32LSB ? 2 : 1;
}

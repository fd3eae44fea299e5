// How the frame transfer moves the samples of one ASIO sample type between
// the host's doubles and a driver's buffer half. The host's samples are on
// the 16-bit scale for Int16LSB channels and on the 32-bit scale for every
// other supported type.
#pragma once

#include <cstdint>

#include "drivers/asio/asio_interface.h"

struct CardFormat {
  int bytesPerSample;  // 0 for a type the plug-in does not convert
  void (*fromHost)(const double* from, void* to, int count);
  void (*toHost)(const void* from, double* to, int count);
};

// The format of `type`; an unsupported type has bytesPerSample 0 and no
// functions.
const CardFormat& cardFormatFor(ASIOSampleType type);

inline bool isSupportedSampleType(ASIOSampleType type) {
  return cardFormatFor(type).bytesPerSample != 0;
}

// The host's scale for a channel of `type`: 1 = 16-bit, 2 = 32-bit. Types the
// plug-in does not convert answer 1.
int32_t sampleScaleFor(ASIOSampleType type);

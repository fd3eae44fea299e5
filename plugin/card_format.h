// How the frame transfer moves the samples of one ASIO sample type between
// the host's doubles and a driver's buffer half. The host's samples are on
// the 16-bit scale for Int16LSB channels and on the 32-bit scale for every
// other streamed type (sampleFormatFor).
#pragma once

#include <cstdint>

#include "drivers/asio/asio_interface.h"

struct CardFormat {
  int bytesPerSample;  // 0 for a type the plug-in does not convert
  void (*fromHost)(const double* from, void* to, int count);
  void (*toHost)(const void* from, double* to, int count);
};

// The format of `type`; a type the back-end does not stream (see
// asio_sample_types.h) has bytesPerSample 0 and no functions.
const CardFormat& cardFormatFor(ASIOSampleType type);



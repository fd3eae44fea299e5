// How the frame transfer moves the samples of one ASIO sample type between
// the host's doubles and a driver's buffer half. The host's samples have
// the 16-bit sample width for Int16LSB channels and the 32-bit one for every
// other streamed type (sampleWidthFor).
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

// The host knows one sample width for a whole driver (the first channel's),
// but a driver may mix types whose own widths differ. The factor from the
// host's width to a channel's own: 1 when they agree, 65536 from 16-bit to
// 32-bit, 1/65536 the other way.
double hostToChannelFactor(int32_t hostWidth, ASIOSampleType type);

// As format.fromHost and format.toHost, with the samples rescaled by a
// `factor` other than 1 on the way (a channel whose factor is 1 takes its
// format's functions directly); no allocation, so they serve the streaming
// path.
void fromHostScaled(const CardFormat& format, double factor, const double* from, void* to,
                    int count);
void toHostScaled(const CardFormat& format, double factor, const void* from, double* to,
                  int count);



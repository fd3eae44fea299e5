/*
 * Scans the interleaved samples once for the first and last frame that is not exactly zero and for
 * the peak, then estimates a frequency from channel 0 between those two frames.
 */
#include "tools/raw-to-wav/sound_span.h"

#include <cstdlib>

namespace raw_to_wav {

SoundSpan measureSound(const std::vector<int32_t>& samples, int channels, int32_t rate) {
  SoundSpan span;
  if (channels <= 0 || rate <= 0) return span;
  const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
  for (int64_t n = 0; n < frames; ++n) {
    for (int c = 0; c < channels; ++c) {
      const int32_t v = samples[static_cast<size_t>(n * channels + c)];
      if (v == 0) continue;
      // Widened before abs, which would overflow on the lowest int32_t.
      const double magnitude = std::abs(static_cast<double>(v)) / 2147483648.0;
      if (magnitude > span.peak) span.peak = magnitude;
      if (!span.any) span.first = n;
      span.any = true;
      span.last = n;
    }
  }
  // A single sounding frame has no length to divide by, so hertz stays 0.
  if (!span.any || span.last <= span.first) return span;
  int64_t rising = 0;
  for (int64_t n = span.first + 1; n <= span.last; ++n) {
    const int32_t before = samples[static_cast<size_t>((n - 1) * channels)];
    const int32_t now = samples[static_cast<size_t>(n * channels)];
    // A rise through zero counts once: -5 then 0 counts, 0 then 5 does not.
    if (before < 0 && now >= 0) ++rising;
  }
  span.hertz = rising * static_cast<double>(rate) / static_cast<double>(span.last - span.first);
  return span;
}

}  // namespace raw_to_wav

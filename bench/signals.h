// What the frame-transfer benchmark moves, and the baselines it sets beside
// the plug-in: a clean signal and a hot one, and two ways to copy doubles.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "bench/aligned_buffer.h"

namespace bench {

enum class Signal { kClean, kHot };
inline const char* nameOf(Signal s) { return s == Signal::kClean ? "clean" : "hot"; }

// One sample in this many of a hot signal is at or beyond full scale.
constexpr int kHotEvery = 64;

// Host samples on the scale a driver announced (1: 16-bit, else 32-bit):
// within 0.9 of full scale, with fractions, deterministic. In a hot signal
// sample 37 of every 64 is `hot` times full scale instead, of alternating
// sign when `alternate` is set: 1.5 and alternating is a mix that clips on
// its way to the card; -1.0 fills a card buffer whose every 64th sample is
// the card's negative extreme.
inline AlignedBuffer<double> hostSamples(int32_t scale, size_t count, Signal signal, double hot,
                                         bool alternate) {
  const double full = scale == 1 ? 32768.0 : 2147483648.0;
  AlignedBuffer<double> samples(count, Placement::kSource);
  uint32_t seed = 12345;
  for (size_t k = 0; k < count; ++k) {
    seed = seed * 1664525u + 1013904223u;
    samples[k] = (static_cast<double>(seed) / 4294967296.0 * 1.8 - 0.9) * full + 0.37;
    if (signal == Signal::kHot && k % kHotEvery == 37) {
      const bool negative = alternate && (k / kHotEvery) % 2 == 1;
      samples[k] = (negative ? -hot : hot) * full;
    }
  }
  return samples;
}

// What the host sends to the card.
inline AlignedBuffer<double> toCardSamples(int32_t scale, size_t count, Signal signal) {
  return hostSamples(scale, count, signal, 1.5, true);
}
// What, through the one-sample rules, fills the card's input buffers.
inline AlignedBuffer<double> cardFillSamples(int32_t scale, size_t count, Signal signal) {
  return hostSamples(scale, count, signal, -1.0, false);
}

// A copy of doubles the compiler writes out in place, as a copy of a size
// it knows would be: the C library's memcpy under Wine costs about half as
// much again for a short buffer, and a baseline slowed so flatters what is
// set beside it.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) inline void inlineCopy(
    const double* from, double* to, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128d a = _mm_loadu_pd(from + i);
    const __m128d b = _mm_loadu_pd(from + i + 2);
    _mm_storeu_pd(to + i, a);
    _mm_storeu_pd(to + i + 2, b);
  }
  for (; i < count; ++i) to[i] = from[i];
}

}  // namespace bench

/*
 * Keeps a running peak and sum of squares per channel, so that levels can be told without the
 * samples being kept. reset comes before add, which takes the channel count it set as the stride
 * of the interleaved frames.
 */
#include "tools/sonbridge-host/levels.h"

#include <cmath>
#include <limits>

namespace sonbridge_host {

void LevelMeter::reset(int channels) {
  peak_.assign(channels > 0 ? static_cast<size_t>(channels) : 0, 0);
  energy_.assign(peak_.size(), 0);
  frames_ = 0;
}

void LevelMeter::add(const int32_t* samples, size_t frames) {
  const size_t channels = peak_.size();
  if (channels == 0) return;
  for (size_t f = 0; f < frames; ++f) {
    for (size_t c = 0; c < channels; ++c) {
      const int64_t v = samples[f * channels + c];
      // Negated in 64 bits, where -2147483648 has a magnitude; it reads as 0 dB.
      const int64_t magnitude = v < 0 ? -v : v;
      if (magnitude > peak_[c]) peak_[c] = magnitude;
      const long double x = static_cast<long double>(v) / 2147483648.0L;
      energy_[c] += x * x;
    }
  }
  frames_ += static_cast<int64_t>(frames);
}

std::vector<ChannelLevel> LevelMeter::levels() const {
  std::vector<ChannelLevel> out(peak_.size());
  const double none = -std::numeric_limits<double>::infinity();
  for (size_t c = 0; c < peak_.size(); ++c) {
    ChannelLevel& level = out[c];
    level.silent = peak_[c] == 0;
    level.peakDb = level.silent ? none : 20 * std::log10(static_cast<double>(peak_[c]) / 2147483648.0);
    const double rms =
        frames_ > 0 ? std::sqrt(static_cast<double>(energy_[c] / static_cast<long double>(frames_))) : 0;
    // The logarithm of 0 is kept out: no frames or only zeros give -infinity.
    level.rmsDb = rms > 0 ? 20 * std::log10(rms) : none;
  }
  return out;
}

}  // namespace sonbridge_host

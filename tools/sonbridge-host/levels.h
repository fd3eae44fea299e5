// The level of each recorded channel: its peak and RMS against full scale,
// gathered from the samples as they are written. A recording that is all
// zeros is the first thing a user must be told, not a figure to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonbridge_host {

struct ChannelLevel {
  double peakDb = 0;  // dBFS; -infinity for a channel of zeros
  double rmsDb = 0;
  bool silent = true;
};

class LevelMeter {
 public:
  void reset(int channels);
  // Interleaved frames on the 32-bit scale (full scale 2^31).
  void add(const int32_t* samples, size_t frames);
  std::vector<ChannelLevel> levels() const;
  int64_t frames() const { return frames_; }

 private:
  std::vector<int64_t> peak_;        // largest magnitude
  std::vector<long double> energy_;  // sum of squares, full scale 1
  int64_t frames_ = 0;
};

}  // namespace sonbridge_host

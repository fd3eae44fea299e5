// Where the sound is in a recording of the card's output, how loud, and at
// about which frequency: enough to see at a glance that a tone came through.
#pragma once

#include <cstdint>
#include <vector>

namespace raw_to_wav {

struct SoundSpan {
  bool any = false;     // a sample above silence exists
  int64_t first = 0;    // frame of the first sound
  int64_t last = 0;     // frame of the last sound
  double peak = 0;      // largest magnitude, 1.0 = full scale
  double hertz = 0;     // rising zero crossings of channel 0 per second of the span
};

// `samples` interleaved, on the 32-bit scale.
SoundSpan measureSound(const std::vector<int32_t>& samples, int channels, int32_t rate);

}  // namespace raw_to_wav

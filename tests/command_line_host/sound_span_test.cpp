// The demonstration's reading of the card's output: where the tone lies,
// how loud it is and its frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/raw-to-wav/sound_span.h"

namespace {

TEST(SoundSpan, FindsATonesSpanPeakAndFrequencyBetweenSilences) {
  const int rate = 48000;
  std::vector<int32_t> stereo(2 * rate, 0);  // one second
  for (int n = 4800; n < 4800 + 24000; ++n) {  // half a second of 1 kHz at half scale
    const int32_t v = static_cast<int32_t>(std::lround(std::sin(2 * 3.14159265358979323846 * 1000.0 * (n - 4800) / rate) *
                                                       1073741824.0));
    stereo[2 * n] = v;
    stereo[2 * n + 1] = v;
  }
  const raw_to_wav::SoundSpan span = raw_to_wav::measureSound(stereo, 2, rate);
  ASSERT_TRUE(span.any);
  EXPECT_EQ(span.first, 4801) << "the tone starts at phase 0: its first sample is silent";
  EXPECT_EQ(span.last, 4800 + 24000 - 1);
  EXPECT_NEAR(span.peak, 0.5, 1e-6);
  EXPECT_NEAR(span.hertz, 1000, 5);

  EXPECT_FALSE(raw_to_wav::measureSound(std::vector<int32_t>(100, 0), 2, rate).any);
}

}  // namespace

// What the host sends the card output side and what it keeps of the card
// input side, on the card's integer scale, sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tools/sonbridge-host/signal_source.h"

namespace {

using namespace sonbridge_host;

TEST(PlaySource, ToneIsAHalfScaleSineOnEveryPinForItsFramesThenSilence) {
  // At 48000 Hz a 1000 Hz tone has a period of 48 samples, so the 480 frames are ten whole
  // periods.
  const PlaySource tone16 = PlaySource::tone(1000, 48000, CardScale::k16Bit, 480);
  const PlaySource tone32 = PlaySource::tone(1000, 48000, CardScale::k32Bit, 480);
  EXPECT_EQ(tone16.sample(0, 0), 0);
  // Sample 12 of 48 is the sine's peak, and half of the 16-bit full scale of 32768 is 16384.
  // Sample 36 is the trough, and the 32-bit card gets half of 2147483648.
  EXPECT_DOUBLE_EQ(tone16.sample(0, 12), 16384) << "a quarter period of 48 samples";
  EXPECT_DOUBLE_EQ(tone16.sample(1, 36), -16384);
  EXPECT_DOUBLE_EQ(tone32.sample(0, 12), 1073741824.0);
  EXPECT_EQ(tone16.sample(0, 7), tone16.sample(1, 7)) << "every pin gets the same tone";
  // Frame 479 is one sample short of the tenth period's end, where the sine is not yet zero, so
  // the last frame asked for is seen to sound.
  EXPECT_NE(tone16.sample(0, 479), 0);
  EXPECT_EQ(tone16.sample(0, 480), 0) << "silence after the frames asked for";
  EXPECT_EQ(tone16.sample(0, -1), 0);
}

TEST(PlaySource, ToneKeepsItsPhaseExactlyOverALongRun) {
  // A day at 48000 Hz: the phase must not drift, or the sound changes.
  const int64_t day = int64_t{48000} * 86400;
  // A day is 4147200000 frames, too many for a 32-bit int and a whole multiple of 48. The 48 extra
  // frames keep the compared period inside the tone. The comparison is exact, so a phase summed up
  // step by step would fail on its rounding errors.
  const PlaySource tone = PlaySource::tone(1000, 48000, CardScale::k16Bit, day + 48);
  for (int n = 0; n < 48; ++n) EXPECT_EQ(tone.sample(0, day + n), tone.sample(0, n)) << n;
}

TEST(PlaySource, FileChannelsGoToTheirPinsOnTheCardsScale) {
  WavAudio stereo;
  stereo.channels = 2;
  stereo.sampleRate = 48000;
  // Samples are interleaved and use the full 32-bit scale: frame 0 is 1 and -2 in 16-bit steps,
  // frame 1 is 3 and 0x7FFF8000. Dividing the last by 65536 gives 32767.5, so the source hands on
  // the fraction and does not round it.
  stereo.samples = {1 << 16, -(2 << 16), 3 << 16, 0x7FFF8000};  // two frames; the last not 16-bit
  const PlaySource on16 = PlaySource::file(stereo, CardScale::k16Bit, 100);
  EXPECT_EQ(on16.sample(0, 0), 1);
  EXPECT_EQ(on16.sample(1, 0), -2);
  EXPECT_EQ(on16.sample(0, 1), 3);
  EXPECT_EQ(on16.sample(1, 1), 32767.5) << "truncated to 32767 by the plug-in";
  EXPECT_EQ(on16.sample(2, 0), 0) << "a pin the file has no channel for";
  EXPECT_EQ(on16.sample(0, 2), 0) << "after the file's end";
  const PlaySource on32 = PlaySource::file(stereo, CardScale::k32Bit, 100);
  // The 32-bit card shares the file's scale, so the value passes unchanged.
  EXPECT_EQ(on32.sample(1, 0), -(2 << 16));
  const PlaySource cut = PlaySource::file(stereo, CardScale::k16Bit, 1);
  EXPECT_EQ(cut.sample(0, 1), 0) << "the run ends before the file";

  WavAudio mono;
  mono.channels = 1;
  mono.sampleRate = 48000;
  mono.samples = {5 << 16};
  // One channel is the exception to the silent pins above: it is copied to every pin asked for.
  const PlaySource everywhere = PlaySource::file(mono, CardScale::k16Bit, 10);
  for (int pin = 0; pin < 4; ++pin) EXPECT_EQ(everywhere.sample(pin, 0), 5) << pin;
}

TEST(CardFit, SixteenAndThirtyTwoBitCardsClipBeyondTheirRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    CardScale scale;
    CardFit fit;
  };
  // The limits follow truncation toward zero: -32768.9 becomes -32768 and fits, while -32769.0 is
  // the first whole value outside. NaN belongs to no range and counts as clipping on both scales.
  for (const Case& c : {Case{32767.9, CardScale::k16Bit, CardFit::kFits},
                        Case{-32768.9, CardScale::k16Bit, CardFit::kFits},
                        Case{32768.0, CardScale::k16Bit, CardFit::kClips},
                        Case{-32769.0, CardScale::k16Bit, CardFit::kClips},
                        Case{1e12, CardScale::k16Bit, CardFit::kClips},
                        Case{nan, CardScale::k16Bit, CardFit::kClips},
                        Case{40000.0, CardScale::k32Bit, CardFit::kFits},
                        Case{2147483647.9, CardScale::k32Bit, CardFit::kFits},
                        Case{-2147483648.9, CardScale::k32Bit, CardFit::kFits},
                        Case{2147483648.0, CardScale::k32Bit, CardFit::kClips},
                        Case{-2147483649.0, CardScale::k32Bit, CardFit::kClips},
                        Case{nan, CardScale::k32Bit, CardFit::kClips}}) {
    EXPECT_EQ(cardFit(c.x, c.scale), c.fit) << c.x << " on " << cardBits(c.scale) << " bits";
  }
  CardRangeCounter counter(CardScale::k16Bit);
  const double frame[] = {0, 40000, -40000, nan, 5};
  // The second argument is how many values to look at. The first call meets 40000, -40000 and NaN,
  // which clip; the second sees only the leading 0. That makes six sent and three clipped.
  counter.observe(frame, 5);
  counter.observe(frame, 1);
  EXPECT_EQ(counter.sent(), 6);
  EXPECT_EQ(counter.wrapped(), 0);
  EXPECT_EQ(counter.clipped(), 3);
}

TEST(Recording, CardSamplesComeOnTheFilesScaleLimitedToTheCardsRange) {
  struct Case {
    double x;
    CardScale scale;
    int32_t stored;
  };
  // A 16-bit value is truncated and limited first, then moved up 16 bits: -5.9 becomes -5 and is
  // stored as -(5 << 16), and 40000 stops at 32767 << 16. A 32-bit value is stored without the
  // shift. NaN has no integer value and is stored as 0.
  for (const Case& c : {Case{1, CardScale::k16Bit, 1 << 16}, Case{-32768, CardScale::k16Bit, INT32_MIN},
                        Case{32767, CardScale::k16Bit, 32767 << 16},
                        Case{40000, CardScale::k16Bit, 32767 << 16},
                        Case{-5.9, CardScale::k16Bit, -(5 << 16)},
                        Case{-5, CardScale::k32Bit, -5}, Case{1e12, CardScale::k32Bit, INT32_MAX},
                        Case{std::numeric_limits<double>::quiet_NaN(), CardScale::k32Bit, 0}}) {
    EXPECT_EQ(cardSampleToScale(c.x, c.scale), c.stored) << c.x;
  }
}

}  // namespace

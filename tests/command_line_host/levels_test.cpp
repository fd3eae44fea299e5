// The levels of a recording: peak and RMS of each channel against full
// scale, and a recording of zeros said to be silent in words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/sonbridge-host/levels.h"
#include "tools/sonbridge-host/report.h"

namespace {

using namespace sonbridge_host;

// Feeds known samples to a LevelMeter and hand-made levels to formatSummary, and checks the
// decibel figures and the wording that come out. The meter is reset to a channel count, takes
// interleaved frames over two calls, then gives one level per channel. The summary test bypasses
// the meter through recordedSummary, so that arithmetic and wording are judged apart.
TEST(Levels, ASineAtHalfScaleAndASilentChannel) {
  LevelMeter meter;
  meter.reset(3);
  std::vector<int32_t> frames;
  const double pi = std::acos(-1.0);
  // A 1000 Hz period is 48 samples at 48000 Hz, so 4800 frames hold 100 whole periods and the RMS
  // is the peak over root two: 0.5 gives -6.02 dB, 0.354 gives -9.03 dB.
  for (int n = 0; n < 4800; ++n) {
    const double x = std::sin(2 * pi * 1000 * n / 48000.0);
    frames.push_back(static_cast<int32_t>(std::lround(0.5 * x * 2147483647.0)));
    frames.push_back(0);
    frames.push_back(n == 100 ? INT32_MIN : 0);  // one sample at full scale
  }
  meter.add(frames.data(), 2400);
  meter.add(frames.data() + 3 * 2400, 2400);
  const std::vector<ChannelLevel> levels = meter.levels();
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_NEAR(levels[0].peakDb, -6.02, 0.01);
  EXPECT_NEAR(levels[0].rmsDb, -9.03, 0.01);
  EXPECT_FALSE(levels[0].silent);
  EXPECT_TRUE(levels[1].silent);
  EXPECT_TRUE(std::isinf(levels[1].peakDb) && levels[1].peakDb < 0);
  EXPECT_NEAR(levels[2].peakDb, 0.0, 1e-9) << "-2^31 is full scale";
  // The mean square is 1/4800, about -36.8 dB. The loud sample is in the first half, so the second
  // add has to extend the sums, not restart them.
  EXPECT_NEAR(levels[2].rmsDb, 10 * std::log10(1.0 / 4800), 0.01);
}

Summary recordedSummary(const std::string& backEnd, std::vector<ChannelLevel> levels) {
  Summary s;
  s.backEnd = backEnd;
  s.rate = 48000;
  s.frameSize = 256;
  s.ran = true;
  s.recordPath = "in.wav";
  s.recordFrames = 4800;
  s.recordChannels = static_cast<int>(levels.size());
  s.recordLevels = levels;
  return s;
}

// One silent channel is named on its own line; the sentence about the whole recording, with advice
// fitting the back-end, needs all channels silent.
TEST(Levels, TheSummaryGivesEachChannelOrSaysTheRecordingIsSilent) {
  ChannelLevel loud;
  loud.silent = false;
  loud.peakDb = -6.02;
  loud.rmsDb = -9.03;
  const ChannelLevel zero;
  const std::string text = formatSummary(recordedSummary("DirectSound", {loud, zero}));
  EXPECT_NE(text.find("  levels            channel 1: peak -6.0 dBFS, RMS -9.0 dBFS\n"
                      "                    channel 2: silent\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("the recording is silent"), std::string::npos);

  const std::string ds = formatSummary(recordedSummary("DirectSound", {zero, zero}));
  EXPECT_NE(ds.find("  levels            the recording is silent: every sample is zero\n"),
            std::string::npos)
      << ds;
  EXPECT_NE(ds.find("Microphone"), std::string::npos) << ds;
  const std::string asio = formatSummary(recordedSummary("ASIO", {zero, zero}));
  EXPECT_NE(asio.find("the driver's own mixer or control panel"), std::string::npos) << asio;
  EXPECT_EQ(asio.find("Microphone"), std::string::npos) << asio;
}

}  // namespace

// --latency's arithmetic: the impulses played, and the round trip found in
// what came back, on samples made here.
#include <gtest/gtest.h>

#include <vector>

#include "tools/sonbridge-host/latency_test_signal.h"
#include "tools/sonbridge-host/round_trip_report.h"
#include "tools/sonbridge-host/signal_source.h"

namespace {

using namespace sonbridge_host;

TEST(LatencySignal, AnImpulseEveryPeriodAtHalfScaleOnEveryPin) {
  const PlaySource source = PlaySource::impulses(1000, CardScale::k16Bit, 3500);
  for (int pin : {0, 1}) {
    EXPECT_EQ(source.sample(pin, 0), 16384.0);
    EXPECT_EQ(source.sample(pin, 1), 0.0);
    EXPECT_EQ(source.sample(pin, 999), 0.0);
    EXPECT_EQ(source.sample(pin, 3000), 16384.0);
    EXPECT_EQ(source.sample(pin, 4000), 0.0) << "silence after the run's frames";
  }
  EXPECT_EQ(impulsePeriodFor(48000, 20480), 48000);
  EXPECT_EQ(impulsePeriodFor(48000, 40000), 60000) << "half as long again as the round trip";
}

std::vector<int32_t> cameBack(int64_t period, int64_t delay, int impulses, int32_t noise) {
  std::vector<int32_t> input(static_cast<size_t>(period * impulses));
  for (size_t n = 0; n < input.size(); ++n) input[n] = (n % 7 == 0) ? noise : -noise;
  for (int k = 0; k < impulses; ++k) {
    const int64_t at = k * period + delay;
    if (at < static_cast<int64_t>(input.size())) input[at] = 1 << 30;
    // Wine's mixer smears an impulse a little: the rise is what counts.
    if (at + 1 < static_cast<int64_t>(input.size())) input[at + 1] = 1 << 29;
  }
  return input;
}

TEST(LatencySignal, TheRoundTripIsTheDelayOfEachImpulseInItsPeriod) {
  const RoundTrip trip = findRoundTrip(cameBack(48000, 18912, 4, 1 << 12), 48000);
  EXPECT_EQ(trip.frames, 18912);
  EXPECT_EQ(trip.found, 4);
  EXPECT_EQ(trip.agreeing, 4);

  const RoundTrip none = findRoundTrip(cameBack(48000, 18912, 0, 1 << 12), 48000);
  EXPECT_EQ(none.frames, -1) << "noise alone is no impulse";
  std::vector<int32_t> silence(96000, 0);
  EXPECT_EQ(findRoundTrip(silence, 48000).found, 0);

  // One impulse lost on the way: the others still agree.
  std::vector<int32_t> input = cameBack(48000, 300, 3, 0);
  input[48000 + 300] = input[48000 + 301] = 0;
  const RoundTrip lossy = findRoundTrip(input, 48000);
  EXPECT_EQ(lossy.frames, 300);
  EXPECT_EQ(lossy.found, 2);
  EXPECT_EQ(lossy.agreeing, 2);

  // A path that slipped a period once: the median is the figure.
  std::vector<int32_t> slipped = cameBack(48000, 300, 4, 0);
  slipped[48000 + 300] = slipped[48000 + 301] = 0;
  slipped[48000 + 556] = 1 << 30;
  const RoundTrip unsteady = findRoundTrip(slipped, 48000);
  EXPECT_EQ(unsteady.frames, 300);
  EXPECT_EQ(unsteady.found, 4);
  EXPECT_EQ(unsteady.agreeing, 3);
  EXPECT_EQ(unsteady.shortest, 300);
  EXPECT_EQ(unsteady.longest, 556);
}

TEST(LatencySignal, TheLoopGainIsTheImpulsesPeakAndTheNoiseFloorWhatCameAwayFromThem) {
  // Noise of one magnitude throughout: its RMS is that magnitude.
  const RoundTrip trip = findRoundTrip(cameBack(48000, 18912, 4, 1 << 12), 48000);
  EXPECT_EQ(trip.peak, int64_t{1} << 30);
  EXPECT_DOUBLE_EQ(trip.noiseRms, 4096.0);

  // Half the level back, one impulse louder: the median is the figure.
  std::vector<int32_t> quieter = cameBack(48000, 300, 3, 0);
  for (int32_t& s : quieter) s /= 2;
  quieter[48000 + 300] = 1 << 30;
  const RoundTrip half = findRoundTrip(quieter, 48000);
  EXPECT_EQ(half.peak, int64_t{1} << 29);
  EXPECT_EQ(half.noiseRms, 0.0) << "silence away from the impulses";

  // What rings on after an impulse, within the window, is no noise.
  std::vector<int32_t> ringing = cameBack(48000, 300, 2, 0);
  for (int k = 2; k < 64; ++k) ringing[300 + k] = ringing[48000 + 300 + k] = 1 << 20;
  EXPECT_EQ(findRoundTrip(ringing, 48000).noiseRms, 0.0);
}

TEST(LatencySignal, TheSweepTableHasARowForEachFrameSize) {
  SweepRow measured;
  measured.frameSize = 256;
  measured.config.frameSize = 256;
  measured.config.framesPerTrigger = 18;
  measured.config.inputLatency = 9216;
  measured.config.outputLatency = 9216;
  measured.trip = findRoundTrip(cameBack(48000, 17376, 4, 1 << 12), 48000);
  SweepRow lost = measured;
  lost.frameSize = 64;
  lost.config.frameSize = 64;
  lost.config.inputLatency = -1;
  lost.trip = RoundTrip();
  const std::string table = describeSweep({measured, lost});
  EXPECT_NE(table.find("         256   4608     18432     17376       -1056     4 of 4    +0.0 dB  -114.4 dBFS\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("          64   1152         -      none           -     0 of 0          -  -\n"),
            std::string::npos)
      << table;
}

}  // namespace

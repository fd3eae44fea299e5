// --latency: an impulse every period on the card output side, found again
// on the card input side through a loopback (a cable, or a loopback in the
// driver or the sound server). Frames are counted on both sides from the
// run's first host frame, in which the host hands the card its first output
// frame and takes its first input frame: an impulse played at frame k that
// comes back at frame j took j - k frames, the card's whole round trip.
// Pure, so that a test checks it on samples it makes.
#pragma once

#include <cstdint>
#include <vector>

namespace sonbridge_host {

// The period between impulses: longer than any round trip the plug-in
// reports by half as much again, at least a second.
int64_t impulsePeriodFor(int32_t rate, int32_t reportedRoundTrip);

struct RoundTrip {
  int found = 0;         // impulses that came back
  int agreeing = 0;      // of them, those at the median delay (within a frame)
  int64_t frames = -1;   // the median delay; -1: none came back
  int64_t shortest = -1, longest = -1;
  // The median of the impulses' largest magnitudes, and the RMS of what
  // came in away from them (beyond a window around the median delay in
  // each period), both on the 32-bit scale.
  int64_t peak = 0;
  double noiseRms = 0;
};

// What the impulses are played at, on the 32-bit scale: half of it.
constexpr double kImpulseLevel = 1073741824.0;

// Looks for the impulses sent at 0, period, 2 period, ... in `input` (one
// channel, on the 32-bit scale): in each period, the first sample whose
// magnitude is at least a quarter of the period's largest and above
// `threshold`.
RoundTrip findRoundTrip(const std::vector<int32_t>& input, int64_t period,
                        int32_t threshold = 1 << 21);

}  // namespace sonbridge_host

// What --latency tells once the run is over: the round trip found in the
// recorded input, beside the latencies the plug-in reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sonbridge-host/configure.h"
#include "tools/sonbridge-host/latency_test_signal.h"

namespace sonbridge_host {

// How many impulses --latency plays when --seconds does not say.
constexpr int64_t kLatencyImpulses = 4;

// A file in the user's temporary folder, named for this process and purpose.
std::string temporaryFile(const char* purpose);

// The round trip in the first input channel of the WAV file at `path`; none
// found when the file cannot be read.
RoundTrip measureRoundTrip(const std::string& path, int64_t period);

// "-0.3 dB (...)": the impulses' level back against the level played.
std::string loopGainText(const RoundTrip& trip);
// "-92.1 dBFS RMS away from the impulses", or none.
std::string noiseFloorText(const RoundTrip& trip);

// One measurement of --frame-sizes' sweep.
struct SweepRow {
  int32_t frameSize = 0;
  Configuration config;  // what the run was configured to
  RoundTrip trip;
};
// The table that ends the sweep, a row for each frame size measured.
std::string describeSweep(const std::vector<SweepRow>& rows);

// The "Round trip" section of the tool's output.
std::string describeRoundTrip(const RoundTrip& trip, int64_t period, const Configuration& c);

}  // namespace sonbridge_host

// The driver calls ASIO drivers are written to expect, as the test driver
// logs them: building blocks for the call-order tests.
#pragma once

#include <string>
#include <vector>

namespace expected_calls {

typedef std::vector<std::string> Calls;

inline Calls& operator+=(Calls& calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}
inline Calls operator+(Calls calls, const Calls& more) { return calls += more; }

// Loading: the COM instance, then init and what a successful init reads.
inline Calls load() { return {"create", "init", "getDriverName", "getDriverVersion"}; }
inline Calls unload() { return {"destroy"}; }

inline Calls channelDetails(int inputs, int outputs) {
  Calls calls;
  for (int i = 0; i < inputs; ++i) calls.push_back("getChannelInfo in " + std::to_string(i));
  for (int j = 0; j < outputs; ++j) calls.push_back("getChannelInfo out " + std::to_string(j));
  return calls;
}

inline Calls rateProbe() {
  Calls calls;
  for (const char* rate : {"4000", "5512", "8000", "11025", "16000", "22050", "32000", "44100",
                           "48000", "64000", "88200", "96000", "192000", "384000"}) {
    calls.push_back(std::string("canSampleRate ") + rate);
  }
  return calls;
}

// Reading the driver, shared by the probe and start.
inline Calls read(int inputs, int outputs) {
  return Calls{"getChannels", "getBufferSize", "getSampleRate"} + channelDetails(inputs, outputs) +
         Calls{"getLatencies"} + rateProbe();
}

inline Calls probe(int inputs, int outputs) {
  return load() + read(inputs, outputs) + Calls{"outputReady"} + unload();
}

// What both setters do after their own step: the sizes read on a new load.
inline Calls rereadSizes() { return load() + Calls{"getBufferSize", "getLatencies"} + unload(); }

inline Calls start(int inputs, int outputs, int preferredSize) {
  return load() + read(inputs, outputs) +
         Calls{"createBuffers " + std::to_string(inputs + outputs) + " " +
               std::to_string(preferredSize)} +
         channelDetails(inputs, outputs) + Calls{"outputReady", "start"};
}

inline Calls stop() { return Calls{"stop", "disposeBuffers"} + unload(); }

}  // namespace expected_calls

// What --verify tells once the run is over: each looped channel's count of
// frames, and the dropouts the plug-in reported beside those the counter saw.
#pragma once

#include <cstdint>
#include <string>

#include "tools/sonbridge-host/frame_counter.h"

namespace sonbridge_host {

struct FrameCheck {
  const CounterVerifier* verifier = nullptr;
  int32_t rate = 0;
  int64_t pluginDropouts = 0;  // what the plug-in reported for the run
  int64_t toolDropped = 0;     // frames the tool's own capture ring could not keep
};

// The largest count of places where frames went missing or came twice, on
// any channel.
int64_t dropoutsSeen(const FrameCheck& check);
// Every channel found the counter, every frame after lock-on came back as
// sent, and the plug-in's dropouts agree with the counter's.
bool frameCheckPassed(const FrameCheck& check);

// The "Frame check" section of the tool's output.
std::string describeFrameCheck(const FrameCheck& check);

}  // namespace sonbridge_host

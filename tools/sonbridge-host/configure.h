// Bringing the plug-in to the configuration the command line asks for, only
// through its own interface, and reading back what is in force.
#pragma once

#include <cstdint>
#include <string>

#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/options.h"
#include "tools/sonbridge-host/plugin_host.h"
#include "tools/sonbridge-host/signal_source.h"

namespace sonbridge_host {

struct Configuration {
  BackEnd backEnd = BackEnd::kDirectSound;
  std::string asioDriver;
  std::string playbackDevice;
  std::string captureDevice;
  int32_t rate = 0;
  int32_t frameSize = 0;
  int32_t framesPerTrigger = 1;
  CardScale scale = CardScale::k16Bit;
  int32_t inputLatency = -1;
  int32_t outputLatency = -1;
  int cardOutputPins = 0;  // input pins of the card output side
  int cardInputPins = 0;   // output pins of the card input side
  // WASAPI: the mode in force, and the default render endpoint's period.
  bool exclusive = false;
  double devicePeriodMs = 0;
};

const char* backEndName(BackEnd backEnd);

// Back-end, then driver or devices, then rate, then frame size; each checked
// against what the plug-in then reports.
bool configure(PluginHost& plugin, const Options& options, Configuration& result, Failure& failure);

// What the plug-in reports now.
Configuration readConfiguration(PluginHost& plugin);

}  // namespace sonbridge_host

// --list: what the plug-in offers on this machine, read the way a user would
// read it in the settings dialog (the ASIO drivers, the DirectSound
// devices and the WASAPI endpoints, each with its rates, and the frame size
// and latencies the plug-in reports for it), with what the drivers and
// devices tell of themselves beside it: channels and their names, buffer
// size ranges, mix formats and periods, which device is the default. As
// text here, or as one JSON object for scripts (device_list_json.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sonbridge-host/asio_facts.h"
#include "tools/sonbridge-host/directsound_names.h"
#include "tools/sonbridge-host/options.h"
#include "tools/sonbridge-host/plugin_host.h"
#include "tools/sonbridge-host/wasapi_endpoints.h"

namespace sonbridge_host {

struct ListedASIODriver {
  std::string name;
  std::string unloadable;  // why the driver cannot be loaded; empty when it can
  bool registeredOnly = false;  // registered, but the plug-in does not list it
  ASIODriverFacts facts;
  // What the plug-in reports with the driver chosen.
  std::vector<int32_t> rates;
  int32_t rate = 0, frames = 0, sampleBits = 0, inputLatency = -1, outputLatency = -1;
};

struct DirectSoundListing {
  std::vector<DirectSoundDeviceFacts> playback, capture;
  std::vector<std::vector<int32_t>> playbackRates;  // the plug-in's, for each playback device
  int32_t rate = 0, frames = 0, blockFrames = 0, sampleBits = 0;
  int32_t inputLatency = -1, outputLatency = -1;
};

struct WasapiListing {
  std::vector<WasapiEndpointFacts> render, capture;
  std::vector<std::vector<int32_t>> renderRates;  // the plug-in's, shared mode
  int32_t rate = 0, frames = 0, blockFrames = 0, sampleBits = 0;
  int32_t inputLatency = -1, outputLatency = -1;
};

struct DeviceListing {
  bool hasASIO = false, hasDirectSound = false, hasWASAPI = false;
  std::vector<ListedASIODriver> asio;
  DirectSoundListing directSound;
  WasapiListing wasapi;
};

// `only` restricts the list to one back-end; kUnset lists both. Needs both
// sides created.
DeviceListing gatherDevices(PluginHost& plugin, BackEnd only);

std::string listingText(const DeviceListing& listing);
// (The JSON form is in device_list_json.h.)

// A WASAPI period in whole frames at `rate` (nearest); 0 when either is
// not known.
int32_t periodFrames(double periodMs, int32_t rate);

}  // namespace sonbridge_host

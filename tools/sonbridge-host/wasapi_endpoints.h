// What WASAPI's endpoints tell of themselves, for --list: each one's name,
// whether it is the default, its mix format and its periods.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonbridge_host {

struct WasapiEndpointFacts {
  std::string name;  // UTF-8
  bool isDefault = false;
  // The plug-in's entry that follows whichever endpoint is the default
  // ("Default"): no endpoint of its own, so none of the figures below.
  bool standsForDefault = false;
  int32_t mixRate = 0, mixChannels = 0, mixBits = 0;
  bool mixFloat = false;
  double defaultPeriodMs = 0, minimumPeriodMs = 0;
};

// The active render (capture false) or capture endpoints; empty when WASAPI
// cannot be asked.
std::vector<WasapiEndpointFacts> wasapiEndpoints(bool capture);

}  // namespace sonbridge_host

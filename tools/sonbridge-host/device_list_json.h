// --list --json: the listing as one JSON object for scripts, with the same
// facts as the text. Every string goes through jsonString; the pieces are
// device-free so a test can check them exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sonbridge-host/device_list.h"

namespace sonbridge_host {

// JSON text of a UTF-8 string, quotes included: quotes, backslashes and
// control characters escaped; everything else passes as it is.
std::string jsonString(const std::string& text);

// One WASAPI endpoint. `rates` are the plug-in's in shared mode; a null
// pointer leaves the key out (the plug-in lists rates for render endpoints
// only).
std::string wasapiEndpointJson(const WasapiEndpointFacts& endpoint, const std::vector<int32_t>* rates);

// The value of the "wasapi" key, as it stands in the whole listing.
std::string wasapiListingJson(const WasapiListing& wasapi);

// One JSON object; `pluginPath` and `pluginVersion` name the plug-in.
std::string listingJson(const DeviceListing& listing, const std::string& pluginPath,
                        const std::string& pluginVersion);

}  // namespace sonbridge_host

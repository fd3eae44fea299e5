// The DirectSound devices as the system enumerates them, asked by the tool
// itself: a run makes only the card sides it uses, so the plug-in shows the
// list of one side alone, and a user who named a device of the other kind
// is told so.
#pragma once

#include <string>
#include <vector>

namespace sonbridge_host {

// Descriptions in the system's order (the default device first), in UTF-8;
// empty when DirectSound enumerates nothing.
std::vector<std::string> directSoundDeviceNames(bool capture);

}  // namespace sonbridge_host

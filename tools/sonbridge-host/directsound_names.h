// The DirectSound devices as the system enumerates them, asked by the tool
// itself: a run makes only the card sides it uses, so the plug-in shows the
// list of one side alone, and a user who named a device of the other kind
// is told so. --list asks each device for its channels and rates, which the
// plug-in's interface does not tell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonbridge_host {

// Descriptions in the system's order (the default device first), in UTF-8;
// empty when DirectSound enumerates nothing.
std::vector<std::string> directSoundDeviceNames(bool capture);

struct DirectSoundDeviceFacts {
  std::string name;
  bool isDefault = false;         // the system's default device of its kind
  bool standsForDefault = false;  // the entry without a device of its own, which follows the default
  int channels = 0;        // 0: the device could not be asked
  std::vector<int32_t> rates;  // capture devices: the standard formats it reports
};

std::vector<DirectSoundDeviceFacts> directSoundDevices(bool capture);

}  // namespace sonbridge_host

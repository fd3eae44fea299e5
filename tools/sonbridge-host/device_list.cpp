#include "tools/sonbridge-host/device_list.h"

#include <string>
#include <vector>

#include "tools/sonbridge-host/asio_channel_types.h"
#include "tools/sonbridge-host/asio_diagnosis.h"
#include "tools/sonbridge-host/plugin_controls.h"

namespace sonbridge_host {
namespace {

void switchTo(PluginHost& plugin, int32_t kind) {
  for (CardSide side : {CardSide::kOutput, CardSide::kInput}) {
    if (OzoEffect* instance = plugin.side(side)) sendControl(instance, control_code::kBackEnd, kind);
  }
  pumpMessages();
}

std::string rates(OzoEffect* instance) {
  const std::vector<std::string> offered = listEntries(instance, kRateList);
  if (offered.empty()) return "no rate (the plug-in cannot probe it)";
  std::string text;
  for (const std::string& rate : offered) text += (text.empty() ? "" : ", ") + rate;
  return "rates " + text + " Hz";
}

std::string width(OzoEffect* instance) {
  const int32_t code = readProperty(instance, property_id::kSampleWidth, 0);
  return code == 2 ? "32-bit samples" : code == 1 ? "16-bit samples" : "no sample width";
}

void listASIO(PluginHost& plugin, FILE* out) {
  OzoEffect* instance = plugin.side(CardSide::kOutput);
  switchTo(plugin, 1);
  const std::vector<std::string> drivers = listEntries(instance, kDriverList);
  const std::vector<UnlistedASIODriver> unlisted = unlistedASIODrivers();
  const auto showUnlisted = [&]() {
    for (const UnlistedASIODriver& driver : unlisted) {
      std::fprintf(out, "  \"%s\"\n      registered, but cannot be loaded: %s\n",
                   driver.name.c_str(), driver.reason.c_str());
    }
  };
  if (drivers.empty()) {
    std::fprintf(out, "ASIO drivers: none installed\n");
    if (!unlisted.empty()) {
      std::fprintf(out, "Registered ASIO drivers the plug-in cannot list (%u):\n",
                   static_cast<unsigned>(unlisted.size()));
      showUnlisted();
    }
    return;
  }
  std::fprintf(out, "ASIO drivers (%u):\n", static_cast<unsigned>(drivers.size() + unlisted.size()));
  for (const std::string& name : drivers) {
    sendControlText(instance, control_code::kSelectASIODriverByName, name);
    pumpMessages();
    std::fprintf(out, "  \"%s\"\n      %s\n", name.c_str(),
                 describeASIOChannelTypes(name).c_str());
    const int32_t frames = readProperty(instance, control_code::kFrameSize, 0);
    if (frames <= 0) {
      std::string reason = diagnoseASIODriver(name, ASIOWalk::kSetUp);
      if (reason.empty()) reason = "the plug-in reports no buffer size for it";
      std::fprintf(out, "      cannot be opened: %s\n", reason.c_str());
      continue;
    }
    std::fprintf(out, "      %s\n      buffer %d frames; %s; latency in %d, out %d frames\n",
                 rates(instance).c_str(), frames, width(instance).c_str(),
                 readProperty(instance, property_id::kInputLatency, 0),
                 readProperty(instance, property_id::kOutputLatency, 0));
  }
  showUnlisted();
}

void listDirectSound(PluginHost& plugin, FILE* out) {
  OzoEffect* output = plugin.side(CardSide::kOutput);
  OzoEffect* input = plugin.side(CardSide::kInput);
  switchTo(plugin, 2);
  const std::vector<std::string> playback = listEntries(output, kDriverList);
  std::fprintf(out, "DirectSound playback devices, for the card output side (%u):\n",
               static_cast<unsigned>(playback.size()));
  for (size_t i = 0; i < playback.size(); ++i) {
    // The rate list follows the playback device chosen; a refresh reads it.
    chooseEntry(output, kDriverList, static_cast<int>(i));
    sendControl(output, control_code::kBackEndChanged, 0);
    pumpMessages();
    std::fprintf(out, "  \"%s\"\n      %s\n", playback[i].c_str(), rates(output).c_str());
  }
  const std::vector<std::string> capture = listEntries(input, kDriverList);
  std::fprintf(out, "DirectSound capture devices, for the card input side (%u):\n",
               static_cast<unsigned>(capture.size()));
  for (const std::string& name : capture) std::fprintf(out, "  \"%s\"\n", name.c_str());
  if (playback.empty() && capture.empty()) return;
  std::fprintf(out,
               "DirectSound, every device: frame size %d frames, block %d frames, %s,\n"
               "      latency in %d, out %d frames; the rates are the playback device's\n",
               readProperty(output, control_code::kFrameSize, 0),
               readProperty(output, property_id::kOutputLatency, 0) / 2, width(output).c_str(),
               readProperty(output, property_id::kInputLatency, 0),
               readProperty(output, property_id::kOutputLatency, 0));
}

}  // namespace

void listDevices(PluginHost& plugin, BackEnd only, FILE* out) {
  if (only != BackEnd::kDirectSound) listASIO(plugin, out);
  if (only == BackEnd::kUnset) std::fprintf(out, "\n");
  if (only != BackEnd::kASIO) listDirectSound(plugin, out);
}

}  // namespace sonbridge_host

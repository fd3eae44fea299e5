/*
 * Moves settings between the plug-in's instances and SavedSide records, with the host's saved
 * settings as the go-between. Saving empties that store, lets the instance fill it and then reads
 * it out; restoring fills it before the instance loads.
 */
#include "tools/sonbridge-host/settings_store.h"

#include "tools/sonbridge-host/plugin_controls.h"

namespace sonbridge_host {

std::vector<SavedSide> collectSettings(PluginHost& plugin) {
  std::vector<SavedSide> saved;
  for (CardSide side : {CardSide::kOutput, CardSide::kInput}) {
    OzoEffect* instance = plugin.side(side);
    if (!instance) continue;
    // The host keeps what message 13 brings, appended: start from nothing.
    plugin.host().setSavedSettings(instance, {});
    instance->SaveSettings();
    saved.push_back({side, plugin.host().savedSettings(instance)});
  }
  return saved;
}

// A record for a side without an instance is reported and skipped, and the ones after it are still
// restored.
void restoreSettings(PluginHost& plugin, const std::vector<SavedSide>& saved, FILE* out) {
  for (const SavedSide& record : saved) {
    OzoEffect* instance = plugin.side(record.side);
    if (!instance) {
      std::fprintf(out, "settings of the %s left aside: this run has no %s\n",
                   sideLabel(record.side), sideLabel(record.side));
      continue;
    }
    plugin.host().setSavedSettings(instance, record.bytes);
    instance->LoadSettings();
    pumpMessages();
    std::fprintf(out, "restored the settings of the %s (%u bytes)\n", sideLabel(record.side),
                 static_cast<unsigned>(record.bytes.size()));
  }
}

}  // namespace sonbridge_host

// --save and --load through the plug-in's SaveSettings and LoadSettings, the
// way the host stores an effect's settings in a project and hands them back
// when the project is opened.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/sonbridge-host/plugin_host.h"
#include "tools/sonbridge-host/settings_file.h"

namespace sonbridge_host {

// Each side's SaveSettings, into bytes of its own.
std::vector<SavedSide> collectSettings(PluginHost& plugin);
// LoadSettings on each created side that has a record; says what it did.
void restoreSettings(PluginHost& plugin, const std::vector<SavedSide>& saved, FILE* out);

}  // namespace sonbridge_host

// --list: what the plug-in offers on this machine, read the way a user would
// read it in the settings dialog: the ASIO drivers and the DirectSound
// devices, each with its rates, and the frame size and latencies the
// plug-in reports for it.
#pragma once

#include <cstdio>

#include "tools/sonbridge-host/options.h"
#include "tools/sonbridge-host/plugin_host.h"

namespace sonbridge_host {

// `only` restricts the list to one back-end; kUnset lists both. Needs both
// sides created.
void listDevices(PluginHost& plugin, BackEnd only, FILE* out);

}  // namespace sonbridge_host

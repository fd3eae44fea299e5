// The plug-in's settings dialogs as the tool shows them: each titled with
// its side and the two side by side, so that neither hides the other.
#pragma once

#include <atomic>
#include <cstdio>

#include "tools/sonbridge-host/plugin_host.h"

namespace sonbridge_host {

// Shows or hides the dialog of every side there is; a side without one is
// reported on `err` when showing.
void showDialogs(PluginHost& plugin, bool show, FILE* err);

bool anyDialogOpen(PluginHost& plugin);

// With the plug-in stopped, so that every control is live: pumps the
// dialogs' messages until the user has closed them or Ctrl+C came.
// Answers whether they were closed.
bool waitForDialogsClosed(PluginHost& plugin, const std::atomic<bool>& stopRequested);

}  // namespace sonbridge_host

// For tests that link the plug-in's code into the test executable: the same
// two entry points a host takes from the DLL, and a fixture that leaves the
// process-wide state as it found it.
#pragma once

#include <gtest/gtest.h>

#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"
#include "host/host_double.h"

inline PluginModule linkedPlugin() {
  PluginModule plugin;
  plugin.getInfoEffect = &GetInfoEffect;
  plugin.loadEffect = &LoadEffect;
  return plugin;
}

inline PlugIn* asPlugIn(OzoEffect* effect) { return static_cast<PlugIn*>(effect); }

class LinkedPluginTest : public ::testing::Test {
 protected:
  void SetUp() override { activeDriverKind = driver_kind::kNone; }

  void TearDown() override {
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    activeDriverKind = driver_kind::kNone;
  }

  PlugIn* create(HWND window = nullptr) { return asPlugIn(host.create(plugin, 0, window)); }

  HostDouble host;
  PluginModule plugin = linkedPlugin();
};

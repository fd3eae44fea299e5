// The built sonbridge.dll loaded and unloaded again and again, as a host
// that opens and closes projects does: each cycle makes an instance, shows
// nothing, destroys it and unloads the module. Nothing of a cycle may stay
// behind in the process, threads or handles.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "tests/directsound/ds_test_support.h"

namespace {

constexpr int kCycles = 100;
constexpr int kAttempts = 3;

void oneCycle(HostDouble& host) {
  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  ASSERT_TRUE(plugin.ok()) << plugin.error;
  OzoEffect* effect = host.create(plugin);
  ASSERT_NE(effect, nullptr);
  HostDouble::pumpMessages();
  host.destroy(effect);
  HostDouble::pumpMessages();
  plugin.unload();
  ASSERT_EQ(GetModuleHandleA("sonbridge.dll"), nullptr) << "the module unloaded";
}

// A leak of the module's own leaves handles in every cycle. On a loaded
// machine the system sometimes keeps a handle of a cycle for a while on its
// own, so the hundred cycles get three tries to show no handle left.
TEST(ModuleUnload, LoadingAndUnloadingAHundredTimesLeavesNoHandleNorThread) {
  HostDouble host;
  host.recordMessages = false;
  // The first cycle loads what stays for the process (the system's own
  // modules the plug-in imports).
  ASSERT_NO_FATAL_FAILURE(oneCycle(host));
  std::string left;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int handles = processHandleCount();
    const int threads = processThreadCount();
    for (int k = 0; k < kCycles; ++k) ASSERT_NO_FATAL_FAILURE(oneCycle(host));
    const int handlesLeft = processHandleCount() - handles;
    const int threadsLeft = processThreadCount() - threads;
    if (handlesLeft == 0 && threadsLeft == 0) return;
    left += " " + std::to_string(handlesLeft) + " handle(s), " + std::to_string(threadsLeft) +
            " thread(s);";
  }
  ADD_FAILURE() << "left by " << kCycles << " cycles, in each try:" << left;
}

}  // namespace

// The built sonbridge.dll called from the threads a real host uses: a window
// thread that created the instances and owns their dialogs, and engine or
// worker threads that start, stop and end them while the window thread waits
// for them without pumping.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <functional>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "resources/resource_ids.h"

namespace {

constexpr DWORD kBoundMs = 10000;
constexpr std::array<int, 7> kSettingsControls = {IDC_ROLE,      IDC_ASIO, IDC_DIRECTSOUND,
                                                  IDC_FRAMESIZE, IDC_SET,  IDC_SAMPLERATE,
                                                  IDC_DRIVER};

DWORD WINAPI runWork(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return 0;
}

// Runs `work` on a thread of its own and waits for it as a host's window
// thread waits for its engine: without dispatching a message. True when the
// thread ended within the bound; otherwise this thread pumps until it ends,
// so that a deadlock shows as a failure, not a hang.
bool onOtherThreadWithoutPumping(std::function<void()> work) {
  HANDLE thread = CreateThread(nullptr, 0, &runWork, &work, 0, nullptr);
  if (!thread) {
    ADD_FAILURE() << "CreateThread failed with " << GetLastError();
    return false;
  }
  const bool ended = WaitForSingleObject(thread, kBoundMs) == WAIT_OBJECT_0;
  if (!ended) {
    for (int k = 0; k < 100 && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; ++k) {
      HostDouble::pumpMessages();
      MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT);
    }
  }
  CloseHandle(thread);
  return ended;
}

std::array<bool, 7> settingsEnabled(HWND dialog) {
  std::array<bool, 7> states{};
  for (size_t k = 0; k < kSettingsControls.size(); ++k) {
    states[k] = IsWindowEnabled(GetDlgItem(dialog, kSettingsControls[k])) != FALSE;
  }
  return states;
}

class HostThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
  }
  void TearDown() override {
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    HostDouble::pumpMessages();
    plugin.unload();
  }

  HostDouble host;
  PluginModule plugin;
};

TEST_F(HostThreads, AnEngineThreadStartsAndStopsWhileTheWindowThreadWaitsForIt) {
  OzoEffect* effect = host.create(plugin);
  ASSERT_NE(effect, nullptr);
  HostDouble::pumpMessages();
  HWND dialog = effect->GetWindow();
  const std::array<bool, 7> before = settingsEnabled(dialog);

  EXPECT_TRUE(onOtherThreadWithoutPumping([&] { effect->StartProcessing(); }))
      << "StartProcessing waited for the dialog's thread";
  HostDouble::pumpMessages();
  EXPECT_EQ(settingsEnabled(dialog), (std::array<bool, 7>{}))
      << "once the window thread pumps, the run's settings are locked";

  EXPECT_TRUE(onOtherThreadWithoutPumping([&] { effect->StopProcessing(); }))
      << "StopProcessing waited for the dialog's thread";
  HostDouble::pumpMessages();
  EXPECT_EQ(settingsEnabled(dialog), before) << "and unlocked after the run";

  // Both in one go, as an engine's short run: the dialog ends unlocked.
  EXPECT_TRUE(onOtherThreadWithoutPumping([&] {
    effect->StartProcessing();
    effect->StopProcessing();
  }));
  HostDouble::pumpMessages();
  EXPECT_EQ(settingsEnabled(dialog), before);
}

}  // namespace

// The built sonbridge.dll called from the threads a real host uses: a window
// thread that created the instances and owns their dialogs, and engine or
// worker threads that start, stop and end them while the window thread waits
// for them without pumping.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "plugin/host_protocol.h"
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

// Runs `work` on a thread of its own while this thread keeps dispatching its
// messages, as a host's window thread does; true when it ended in the bound.
bool onOtherThreadWhilePumping(std::function<void()> work) {
  HANDLE thread = CreateThread(nullptr, 0, &runWork, &work, 0, nullptr);
  if (!thread) {
    ADD_FAILURE() << "CreateThread failed with " << GetLastError();
    return false;
  }
  const DWORD deadline = GetTickCount() + kBoundMs;
  bool ended = false;
  while (!ended && static_cast<int32_t>(deadline - GetTickCount()) > 0) {
    HostDouble::pumpMessages();
    ended = MsgWaitForMultipleObjects(1, &thread, FALSE, 10, QS_ALLINPUT) == WAIT_OBJECT_0;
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

BOOL CALLBACK collectWindowOfModule(HWND window, LPARAM context) {
  auto* found = reinterpret_cast<std::pair<HMODULE, std::vector<HWND>>*>(context);
  if (GetWindowLongPtrA(window, GWLP_HINSTANCE) == reinterpret_cast<LONG_PTR>(found->first)) {
    found->second.push_back(window);
  }
  return TRUE;
}

// The top-level windows of this thread that the module made: its dialogs
// and their combo boxes' drop-down lists.
std::vector<HWND> windowsOf(HMODULE module) {
  std::pair<HMODULE, std::vector<HWND>> found{module, {}};
  EnumThreadWindows(GetCurrentThreadId(), &collectWindowOfModule, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

// Pumps this thread's messages until the module is unloaded, within a
// bound; true when it is.
bool moduleGoneWhilePumping() {
  for (int k = 0; k < 2000 && GetModuleHandleA("sonbridge.dll"); ++k) {
    HostDouble::pumpMessages();
    Sleep(1);
  }
  return GetModuleHandleA("sonbridge.dll") == nullptr;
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

TEST_F(HostThreads, InstancesDestroyedOnAWorkerThreadLeaveNoWindowAndTheModuleUnloads) {
  OzoEffect* first = host.create(plugin);
  OzoEffect* second = host.create(plugin);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  HostDouble::pumpMessages();
  HMODULE module = plugin.module;
  HWND firstDialog = first->GetWindow();
  HWND secondDialog = second->GetWindow();
  ASSERT_TRUE(IsWindow(firstDialog));
  ASSERT_TRUE(IsWindow(secondDialog));

  // The window thread pumps meanwhile: the other instance refreshes its
  // dialog when the host passes on the new owner context (133 with 1024).
  EXPECT_TRUE(onOtherThreadWhilePumping([&] { host.destroy(first); }));
  HostDouble::pumpMessages();
  EXPECT_FALSE(IsWindow(firstDialog)) << "the destroyed instance's dialog is gone";
  EXPECT_TRUE(IsWindow(secondDialog)) << "the other instance keeps its own";
  EXPECT_TRUE(onOtherThreadWhilePumping([&] { host.destroy(second); }));
  HostDouble::pumpMessages();
  const std::vector<HWND> left = windowsOf(module);
  EXPECT_TRUE(left.empty()) << left.size() << " window(s) outlived their instances";

  // A window left behind would call into the module once it is gone: end
  // it here, so that a failure above stays a failure and not a crash.
  for (HWND window : left) DestroyWindow(window);
  plugin.unload();
  // The module held itself while its dialogs were destroyed on this thread;
  // it lets go once this thread has taken its next message.
  EXPECT_TRUE(moduleGoneWhilePumping()) << "the module unloaded";
}

bool radioChecked(HWND dialog, int id) {
  return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Everything an engine thread can do that refreshes a dialog, each while the
// window thread waits for it without pumping: every refresh is posted, and
// carried out once the window thread pumps again.
TEST_F(HostThreads, AnEngineThreadThatRefreshesTheDialogsNeverWaitsForTheWindowThread) {
  OzoEffect* output = host.create(plugin);
  OzoEffect* input = host.create(plugin);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(input, nullptr);
  HostDouble::pumpMessages();
  HWND outputDialog = output->GetWindow();
  HWND inputDialog = input->GetWindow();
  int32_t directSound = 2;
  output->OnControlMessage(control_code::kBackEnd, &directSound, 0);
  HostDouble::pumpMessages();
  output->SaveSettings();  // a record for the restore below

  int32_t context = 100;
  int32_t asio = 1;
  int32_t inputRole = 1;
  struct Case {
    const char* what;
    std::function<void()> work;
  };
  const Case cases[] = {
      {"1024", [&] { output->OnControlMessage(control_code::kOwnerContext, &context, 0); }},
      {"1025", [&] { output->OnControlMessage(control_code::kBackEndChanged, nullptr, 0); }},
      {"1032", [&] { input->OnControlMessage(control_code::kRole, &inputRole, 0); }},
      {"LoadSettings", [&] { output->LoadSettings(); }},
      {"2048", [&] { output->OnControlMessage(control_code::kBackEnd, &asio, 0); }},
      {"1033", [&] {
         output->OnControlMessage(control_code::kSelectASIODriverByName,
                                  const_cast<char*>("No Such Driver"), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(onOtherThreadWithoutPumping(c.work)) << "the engine thread waited for the dialog's";
    HostDouble::pumpMessages();
  }
  EXPECT_TRUE(radioChecked(outputDialog, IDC_ASIO)) << "the posted refreshes were carried out";
  EXPECT_TRUE(radioChecked(inputDialog, IDC_ASIO));

  // The end of one instance tells the other its owner context (133 with
  // 1024), which refreshes that dialog.
  EXPECT_TRUE(onOtherThreadWithoutPumping([&] { host.destroy(input); }))
      << "Destroy waited for the dialog's thread";
  HostDouble::pumpMessages();
  EXPECT_FALSE(IsWindow(inputDialog));
  EXPECT_TRUE(IsWindow(outputDialog));
}

// A host that destroys an instance on a worker and unloads the module at
// once, before its window thread has pumped: the dialog still has to be
// destroyed on that thread, in the module's code, so the module stays
// loaded until then and goes afterwards.
TEST_F(HostThreads, AModuleUnloadedRightAfterAnOffThreadDestroyStaysUntilTheDialogIsGone) {
  OzoEffect* effect = host.create(plugin);
  ASSERT_NE(effect, nullptr);
  HostDouble::pumpMessages();
  HMODULE module = plugin.module;
  HWND dialog = effect->GetWindow();

  EXPECT_TRUE(onOtherThreadWithoutPumping([&] { host.destroy(effect); }));
  plugin.unload();
  EXPECT_NE(GetModuleHandleA("sonbridge.dll"), nullptr) << "held while its dialog is alive";

  // Pumping runs the dialog's destruction; the module goes after it.
  EXPECT_TRUE(moduleGoneWhilePumping()) << "the module unloaded in the end";
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(windowsOf(module).empty());
}

// A host that makes its instances on a worker that never takes a message,
// destroys them from another thread and lets the worker end: the dialogs
// go with the worker's end, and the module, held for them, goes after.
TEST_F(HostThreads, InstancesMadeOnAWorkerWithoutMessagesLetTheModuleGoOnceTheWorkerEnds) {
  OzoEffect* effects[2] = {nullptr, nullptr};
  HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE end = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(end, nullptr);
  std::function<void()> work = [&] {
    effects[0] = host.create(plugin);
    effects[1] = host.create(plugin);
    SetEvent(made);
    WaitForSingleObject(end, kBoundMs);
  };
  HANDLE worker = CreateThread(nullptr, 0, &runWork, &work, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  ASSERT_EQ(WaitForSingleObject(made, kBoundMs), WAIT_OBJECT_0);
  ASSERT_NE(effects[0], nullptr);
  ASSERT_NE(effects[1], nullptr);
  const HWND dialogs[2] = {effects[0]->GetWindow(), effects[1]->GetWindow()};

  for (OzoEffect* effect : effects) host.destroy(effect);
  SetEvent(end);
  EXPECT_EQ(WaitForSingleObject(worker, kBoundMs), WAIT_OBJECT_0) << "the worker ended";
  CloseHandle(worker);
  CloseHandle(made);
  CloseHandle(end);
  for (HWND dialog : dialogs) EXPECT_FALSE(IsWindow(dialog)) << "gone with its thread";

  plugin.unload();
  for (int k = 0; k < 2000 && GetModuleHandleA("sonbridge.dll"); ++k) Sleep(1);
  EXPECT_EQ(GetModuleHandleA("sonbridge.dll"), nullptr) << "the module unloaded";
}

}  // namespace

// The built plug-in, in its checked build (every freed block filled and held
// back), with its real dialog: the user's click sends the host a message, and
// the host answers it only after a worker of its own has destroyed that very
// instance. The command goes on after the answer; what it still touches (the
// instance, the back-end in use) must be alive then, and the instance and its
// dialog must still be gone in the end.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "plugin/host_protocol.h"
#include "resources/resource_ids.h"
#include "tests/hang_bound.h"

namespace {

constexpr DWORD kBoundMs = 10000;

DWORD WINAPI destroyOnWorker(void* argument) {
  OzoEffect* effect = static_cast<OzoEffect*>(argument);
  HostDouble::current()->destroy(effect);
  return 0;
}

void command(HWND dialog, int id, WORD code) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Selects the first rate entry other than the one selected.
void chooseAnotherRate(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_SAMPLERATE);
  const LRESULT selected = SendMessageA(list, CB_GETCURSEL, 0, 0);
  SendMessageA(list, CB_SETCURSEL, selected == 0 ? 1 : 0, 0);
  command(dialog, IDC_SAMPLERATE, CBN_SELCHANGE);
}

void typeFrameSizeAndSet(HWND dialog) {
  const UINT inForce = GetDlgItemInt(dialog, IDC_FRAMESIZE, nullptr, TRUE);
  SetDlgItemInt(dialog, IDC_FRAMESIZE, inForce == 4096 ? 2048 : 4096, TRUE);
  command(dialog, IDC_SET, BN_CLICKED);
}

void chooseDirectSound(HWND dialog) {
  SendMessageA(GetDlgItem(dialog, IDC_ASIO), BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageA(GetDlgItem(dialog, IDC_DIRECTSOUND), BM_SETCHECK, BST_CHECKED, 0);
  command(dialog, IDC_DIRECTSOUND, BN_CLICKED);
}

class DialogCommandDestroy : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = PluginModule::load(executableFolder() + "sonbridge_checked.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    heapFaults = reinterpret_cast<int(__cdecl*)()>(
        reinterpret_cast<void*>(GetProcAddress(plugin.module, "CheckedHeapFaults")));
    ASSERT_NE(heapFaults, nullptr);
  }
  void TearDown() override {
    host.answerOverride = nullptr;
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    HostDouble::pumpMessages();
    plugin.unload();
  }

  HostDouble host;
  PluginModule plugin;
  int(__cdecl* heapFaults)() = nullptr;
};

// One case a command: the message whose answer ends the instance, whether
// DirectSound is in use before the click, and the click. A second instance
// (the other card side) may live on, or the destroyed one may be the last,
// whose end also ends the back-ends the command is using.
TEST_F(DialogCommandDestroy, AnInstanceDestroyedOnAWorkerDuringItsDialogsCommandIsFreedAfterIt) {
  struct Case {
    const char* what;
    int32_t endsAt;
    bool directSoundFirst;
    bool otherInstance;
    std::function<void(HWND)> click;
  };
  const Case cases[] = {
      {"back-end radio, the last instance", host_message::kProcessingQuery, false, false,
       chooseDirectSound},
      {"back-end radio, beside another", host_message::kProcessingQuery, false, true,
       chooseDirectSound},
      {"frame size, the last instance", host_message::kFrameSizeReport, true, false,
       typeFrameSizeAndSet},
      {"frame size, beside another", host_message::kFrameSizeReport, true, true,
       typeFrameSizeAndSet},
      {"sample rate, the last instance", host_message::kSampleRateReport, true, false,
       chooseAnotherRate},
      {"sample rate, beside another", host_message::kSampleRateReport, true, true,
       chooseAnotherRate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HangBound bound(c.what, 4 * kBoundMs);
    OzoEffect* other = c.otherInstance ? host.create(plugin) : nullptr;
    OzoEffect* effect = host.create(plugin);
    ASSERT_NE(effect, nullptr);
    HostDouble::pumpMessages();
    int32_t kind = c.directSoundFirst ? 2 : 1;  // ASIO: another kind than the click's
    effect->OnControlMessage(control_code::kBackEnd, &kind, 0);
    HostDouble::pumpMessages();
    HWND dialog = effect->GetWindow();
    ASSERT_TRUE(IsWindow(dialog));

    const DWORD dialogThread = GetCurrentThreadId();
    std::atomic<bool> armed{true};
    std::atomic<bool> destroyed{false};
    host.answerOverride = [&](const HostMessage& m, int32_t&) {
      if (m.code != c.endsAt || m.instance != effect || GetCurrentThreadId() != dialogThread ||
          !armed.exchange(false)) {
        return false;
      }
      HANDLE worker = CreateThread(nullptr, 0, &destroyOnWorker, effect, 0, nullptr);
      if (!worker) return false;
      destroyed = WaitForSingleObject(worker, kBoundMs) == WAIT_OBJECT_0;
      CloseHandle(worker);
      return false;  // the standard answer
    };
    c.click(dialog);
    host.answerOverride = nullptr;
    EXPECT_FALSE(armed.load()) << "the click sent the message";
    EXPECT_TRUE(destroyed.load()) << "the worker's Destroy returned while the dialog's thread "
                                     "was in the host";
    HostDouble::pumpMessages();
    EXPECT_FALSE(IsWindow(dialog)) << "the dialog went with its instance";
    EXPECT_EQ(heapFaults(), 0) << "no freed block written";
    if (other) host.destroy(other);
    HostDouble::pumpMessages();
  }
}

}  // namespace

// What the host and the user do while the vendor's panel is open. "Set" in
// the dialog of an instance on the vendor's driver opens the panel and keeps
// the thread's messages flowing until it has closed; whatever those messages
// ask must leave that driver loaded and the instances and back-ends alive.
// Through the built DLL, the test driver in its vendor-panel personality.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "resources/resource_ids.h"
#include "tests/asio/asio_test_support.h"
#include "tests/asio/expected_calls.h"

class VendorPanelReentry;

namespace {

namespace ec = expected_calls;
using expected_calls::operator+;

constexpr UINT kRunAction = WM_APP + 1;
constexpr char kActionWindowClass[] = "SonbridgePanelReentryHost";

// A window of the host's thread that runs a posted action when the thread
// dispatches it: here, inside the panel's wait.
LRESULT CALLBACK actionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunAction) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

struct Reentry {
  const char* label;
  // What is dispatched inside the wait, posted before "Set" is clicked.
  std::function<void(VendorPanelReentry&)> during;
  // What must hold once "Set" has returned.
  std::function<void(VendorPanelReentry&)> after;
};

}  // namespace

class VendorPanelReentry : public ASIOPluginTest {
 public:
  // The cases' actions, outside the fixture, reach the two sides.
  using ASIOPluginTest::input;
  using ASIOPluginTest::output;

  void registerDriversBeforeLoading() override {
    registerDriver("M-Audio USB ASIO", 0);
    registerDriver("Other Card", 1);
  }

  void SetUp() override {
    ASIOPluginTest::SetUp();

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &actionWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kActionWindowClass;
    RegisterClassA(&windowClass);
    actionWindow = CreateWindowExA(0, kActionWindowClass, "", 0, 0, 0, 10, 10, HWND_MESSAGE,
                                   nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(actionWindow, nullptr);
  }

  void TearDown() override {
    destroyInstances();
    HostDouble::pumpMessages();
    if (actionWindow) DestroyWindow(actionWindow);
    ASIOPluginTest::TearDown();
  }

  // Both card sides under ASIO on the vendor's driver, with the card output
  // side's settings saved as they were under DirectSound.
  void createBothSidesOnTheVendorDriver() {
    ASSERT_NO_FATAL_FAILURE(createSides());
    outputDialog = output->GetWindow();
    int32_t kind = 2;
    output->OnControlMessage(2048, &kind, 0);
    output->SaveSettings();
    kind = 1;
    output->OnControlMessage(2048, &kind, 0);
    HostDouble::pumpMessages();
    ASSERT_EQ(selection(IDC_DRIVER), 0) << "the vendor's driver, probed first";
    behaviour(0).panelOpenMs = 300;
    clearCalls();
    host.clearMessages();
  }

  // Posts `action` to run inside the wait, then clicks "Set" in the card
  // output side's dialog.
  void clickSetWith(const std::function<void()>& action) {
    std::function<void()> posted = action;
    ASSERT_TRUE(PostMessageA(actionWindow, kRunAction, 0, reinterpret_cast<LPARAM>(&posted)));
    SendMessageA(dialog(), WM_COMMAND, MAKEWPARAM(IDC_SET, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog(), IDC_SET)));
  }

  HWND dialog() const { return outputDialog; }
  int selection(int id) const {
    return static_cast<int>(SendMessageA(GetDlgItem(outputDialog, id), CB_GETCURSEL, 0, 0));
  }
  // A control's notification, as the dialog's thread delivers it.
  void command(int id, int notification) {
    SendMessageA(outputDialog, WM_COMMAND, MAKEWPARAM(id, notification),
                 reinterpret_cast<LPARAM>(GetDlgItem(outputDialog, id)));
  }
  int32_t property(int id) {
    int32_t value = -1;
    output->GetPropertyValue(id, &value);
    return value;
  }

  HWND actionWindow = nullptr;
  HWND outputDialog = nullptr;
};

TEST_F(VendorPanelReentry, TheDriverWhosePanelIsOpenStaysLoadedUntilItCloses) {
  const std::vector<Reentry> cases = {
      {"a second Set",
       [](VendorPanelReentry& t) { t.command(IDC_SET, BN_CLICKED); },
       [](VendorPanelReentry&) {}},
      {"the frame-size edit losing the focus",
       [](VendorPanelReentry& t) { t.command(IDC_FRAMESIZE, EN_KILLFOCUS); },
       [](VendorPanelReentry&) {}},
      {"another driver chosen in the list",
       [](VendorPanelReentry& t) {
         SendMessageA(GetDlgItem(t.dialog(), IDC_DRIVER), CB_SETCURSEL, 1, 0);
         t.command(IDC_DRIVER, CBN_SELCHANGE);
       },
       [](VendorPanelReentry& t) {
         EXPECT_EQ(t.selection(IDC_DRIVER), 0) << "the list shows the driver in force";
       }},
      {"another driver chosen by name (1033)",
       [](VendorPanelReentry& t) { t.output->OnControlMessage(1033, const_cast<char*>("Other Card"), 0); },
       [](VendorPanelReentry& t) { EXPECT_EQ(t.selection(IDC_DRIVER), 0); }},
      {"the host's back-end property (2048)",
       [](VendorPanelReentry& t) {
         int32_t kind = 2;
         t.output->OnControlMessage(2048, &kind, 0);
       },
       [](VendorPanelReentry& t) { EXPECT_EQ(t.property(2048), 1) << "still ASIO"; }},
      {"the DirectSound radio button",
       [](VendorPanelReentry& t) {
         SendMessageA(GetDlgItem(t.dialog(), IDC_ASIO), BM_SETCHECK, BST_UNCHECKED, 0);
         SendMessageA(GetDlgItem(t.dialog(), IDC_DIRECTSOUND), BM_SETCHECK, BST_CHECKED, 0);
         t.command(IDC_DIRECTSOUND, BN_CLICKED);
       },
       [](VendorPanelReentry& t) {
         EXPECT_EQ(t.property(2048), 1);
         EXPECT_EQ(SendMessageA(GetDlgItem(t.dialog(), IDC_ASIO), BM_GETCHECK, 0, 0), BST_CHECKED);
       }},
      {"settings restored (DirectSound saved)",
       [](VendorPanelReentry& t) { t.output->LoadSettings(); },
       [](VendorPanelReentry& t) { EXPECT_EQ(t.property(2048), 1); }},
      {"the host's rate property (128)",
       [](VendorPanelReentry& t) {
         int32_t rate = 44100;
         t.output->OnControlMessage(128, &rate, 0);
       },
       [](VendorPanelReentry& t) { EXPECT_EQ(t.property(128), 48000); }},
      {"the host starting a run",
       [](VendorPanelReentry& t) {
         t.output->StartProcessing();
         t.input->StartProcessing();
       },
       [](VendorPanelReentry& t) {
         t.output->StopProcessing();
         t.input->StopProcessing();
       }},
  };
  for (const Reentry& c : cases) {
    SCOPED_TRACE(c.label);
    createBothSidesOnTheVendorDriver();
    clickSetWith([&] { c.during(*this); });
    EXPECT_EQ(calls(0), (ec::load() + ec::Calls{"controlPanel", "panel opened", "panel closed"} +
                         ec::unload() + ec::rereadSizes()));
    EXPECT_EQ(calls(1), ec::Calls{}) << "no other driver was loaded meanwhile";
    c.after(*this);
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    HostDouble::pumpMessages();
    EXPECT_EQ(liveDrivers(), 0);
  }
}

TEST_F(VendorPanelReentry, ADestroyDuringTheWaitIsCarriedOutOnceItHasEnded) {
  createBothSidesOnTheVendorDriver();
  HWND inputDialog = input->GetWindow();
  clickSetWith([&] {
    host.destroy(input);
    host.destroy(output);
  });
  EXPECT_EQ(calls(0), (ec::load() + ec::Calls{"controlPanel", "panel opened", "panel closed"} +
                       ec::unload() + ec::rereadSizes()));
  EXPECT_FALSE(IsWindow(outputDialog)) << "both instances ended, with their dialogs";
  EXPECT_FALSE(IsWindow(inputDialog));
  EXPECT_EQ(liveDrivers(), 0);

  // The host heard the panel close (128 with 1) before either instance left
  // (136, once for each).
  std::vector<std::string> order;
  for (const HostMessage& m : host.messages()) {
    if (m.code == 128) order.push_back("panel " + std::to_string(m.arg));
    if (m.code == 136) order.push_back("left");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"panel 0", "panel 1", "left", "left"}));
}

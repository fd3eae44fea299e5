// The dialog from creation to destruction: what it shows right after the
// instance is created, its report once the host's message loop runs, the
// commands it ignores, closing, and the link to its instance.
#include <gtest/gtest.h>

#include "drivers/directsound/ds_driver.h"
#include "drivers/driver_state.h"
#include "plugin/process_state.h"
#include "tests/dialog/dialog_test_support.h"

namespace {

using SettingsDialog = FakeDevicesDialogTest;

TEST_F(SettingsDialog, ARoleListNamesBothSidesAndSelectsTheInstancesRole) {
  PlugIn* first = create();
  PlugIn* second = create();
  ASSERT_EQ(first->role, 0);
  ASSERT_EQ(second->role, 1);
  for (PlugIn* p : {first, second}) {
    SCOPED_TRACE("role " + std::to_string(p->role));
    EXPECT_EQ(view(p).entries(IDC_ROLE),
              (std::vector<std::string>{"Input  SoundCard", "Output SoundCard"}));
    EXPECT_EQ(view(p).itemData(IDC_ROLE), (std::vector<LRESULT>{1, 0}));
    EXPECT_EQ(view(p).selection(IDC_ROLE), p->role == 0 ? 1 : 0);
  }
  EXPECT_EQ(view(first).text(IDC_ROLE_LABEL), "Input (uscite della scheda audio)");
  EXPECT_EQ(view(second).text(IDC_ROLE_LABEL), "Output (ingressi della scheda audio)");
}

TEST_F(SettingsDialog, BeforeAnyBackEndNeitherRadioIsCheckedAndTheListsAreEmpty) {
  PlugIn* p = create();
  DialogView dialog = view(p);
  EXPECT_EQ(dialog.check(IDC_ASIO), BST_UNCHECKED);
  EXPECT_EQ(dialog.check(IDC_DIRECTSOUND), BST_UNCHECKED);
  EXPECT_TRUE(dialog.entries(IDC_DRIVER).empty());
  EXPECT_TRUE(dialog.entries(IDC_SAMPLERATE).empty());
  EXPECT_EQ(dialog.text(IDC_FRAMESIZE), "");
  EXPECT_TRUE(reports(host.messages(), {2, 3, 137, 138}).empty())
      << "with no back-end there is nothing to report";
}

TEST_F(SettingsDialog, ReportsFrameSizeRateAndPinsOnlyOnceTheHostsMessageLoopRuns) {
  // A back-end chosen while an earlier instance lived stays chosen.
  activeDriverKind = driver_kind::kDirectSound;
  PlugIn* p = createWithoutMessageLoop();
  DialogView dialog = view(p);
  EXPECT_EQ(dialog.check(IDC_DIRECTSOUND), BST_CHECKED);
  EXPECT_EQ(dialog.text(IDC_FRAMESIZE), "8192");
  EXPECT_TRUE(reports(host.messages(), {2, 3, 137, 138}).empty())
      << "nothing is reported while LoadEffect runs";

  HostDouble::pumpMessages();
  EXPECT_EQ(reports(host.messages(), {2, 3, 137, 138}),
            (std::vector<std::string>{"137:1=8192", "138:1=44100", "2:2"}));
  EXPECT_EQ(host.inputPins(p), 2);
  EXPECT_EQ(host.outputPins(p), 0);

  host.clearMessages();
  HostDouble::pumpMessages();
  EXPECT_TRUE(host.messages().empty()) << "the report is posted once";
}

TEST_F(SettingsDialog, EnterEscAndNotificationsOfNoInterestChangeNothing) {
  PlugIn* p = create();
  chooseBackEndByHost(p, driver_kind::kDirectSound);
  DialogView dialog = view(p);
  ShowWindow(dialog.window(), SW_SHOW);
  dialog.type("512");
  const std::array<bool, 7> states = dialog.settingsEnabled();
  host.clearMessages();
  world->clearCalls();

  struct Command { int id; int notification; };
  for (Command c : {Command{IDOK, BN_CLICKED}, Command{IDCANCEL, BN_CLICKED},
                    Command{IDC_DRIVER, CBN_DROPDOWN}, Command{IDC_SAMPLERATE, CBN_DROPDOWN},
                    Command{IDC_FRAMESIZE, EN_CHANGE}, Command{IDC_ROLE_LABEL, STN_CLICKED},
                    Command{IDC_ROLE, CBN_CLOSEUP}}) {
    SCOPED_TRACE("command " + std::to_string(c.id) + " notification " + std::to_string(c.notification));
    dialog.command(c.id, c.notification);
    EXPECT_TRUE(host.messages().empty());
    EXPECT_TRUE(world->calls().empty());
    EXPECT_TRUE(IsWindowVisible(dialog.window())) << "the dialog stays open";
    EXPECT_EQ(dialog.settingsEnabled(), states);
    EXPECT_EQ(dialog.text(IDC_FRAMESIZE), "512") << "a typed size waits for Set";
  }
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 8192);
}

TEST_F(SettingsDialog, ClosingHidesTheDialogAndKeepsWhatItShows) {
  PlugIn* p = create();
  chooseBackEndByHost(p, driver_kind::kDirectSound);
  DialogView dialog = view(p);
  dialog.choose(IDC_DRIVER, 1);
  ShowWindow(dialog.window(), SW_SHOW);
  const std::vector<std::string> devices = dialog.entries(IDC_DRIVER);
  const std::vector<std::string> rates = dialog.entries(IDC_SAMPLERATE);

  dialog.close();
  EXPECT_TRUE(IsWindow(dialog.window()));
  EXPECT_FALSE(IsWindowVisible(dialog.window()));
  EXPECT_EQ(GetWindowLongPtrA(dialog.window(), GWLP_USERDATA), reinterpret_cast<LONG_PTR>(p));

  ShowWindow(dialog.window(), SW_SHOW);
  EXPECT_EQ(dialog.entries(IDC_DRIVER), devices);
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 1);
  EXPECT_EQ(dialog.entries(IDC_SAMPLERATE), rates);
  EXPECT_EQ(dialog.selection(IDC_SAMPLERATE), 7) << "44100";
  EXPECT_EQ(dialog.selection(IDC_ROLE), 1);
  EXPECT_EQ(dialog.check(IDC_DIRECTSOUND), BST_CHECKED);
}

TEST_F(SettingsDialog, ADialogWithoutAnInstanceStaysEmptyAndIgnoresCommands) {
  PlugIn* p = create();  // the back-ends exist
  chooseBackEndByHost(p, driver_kind::kDirectSound);
  HWND orphan = CreateDialogParamA(currentModule(), MAKEINTRESOURCEA(IDD_SETTINGS), nullptr,
                                   SettingsDialogProc, 0);
  ASSERT_NE(orphan, nullptr);
  DialogView dialog(orphan);
  host.clearMessages();
  HostDouble::pumpMessages();
  EXPECT_TRUE(dialog.entries(IDC_ROLE).empty());
  EXPECT_TRUE(dialog.entries(IDC_DRIVER).empty());
  EXPECT_EQ(dialog.text(IDC_ROLE_LABEL), "Statico");

  dialog.click(IDC_ASIO);
  dialog.command(IDC_SET, BN_CLICKED);
  dialog.leaveEdit();
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound);
  EXPECT_TRUE(DestroyWindow(orphan));
}

TEST_F(SettingsDialog, AnEndedInstanceTakesItsDialogWithIt) {
  HWND owner = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  PlugIn* p = create(owner);
  chooseBackEndByHost(p, driver_kind::kDirectSound);
  HWND dialog = p->dialog;
  // A posted report still waiting when the instance goes must not reach it.
  PostMessageA(dialog, WM_APP_SYNCHOST, 0, 0);
  destroy(p);
  EXPECT_FALSE(IsWindow(dialog));
  host.clearMessages();
  HostDouble::pumpMessages();
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(IsWindow(owner)) << "the host's window is the host's";
  DestroyWindow(owner);
}

}  // namespace

// Choosing the back-end and the role in the dialog, and two dialogs kept in
// step through the host: the back-end change (133 with 1025) and the owner
// context that comes and goes with the instances (133 with 1024).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/driver_state.h"
#include "plugin/process_state.h"
#include "tests/dialog/dialog_test_support.h"

namespace {

using BackEndChoice = FakeDevicesDialogTest;

TEST_F(BackEndChoice, SwitchingFromASIOToDirectSoundTellsTheHostOnceAndRefillsTheLists) {
  registerDriver("A Card", 0);
  PlugIn* p = create();
  DialogView dialog = view(p);
  dialog.click(IDC_ASIO);
  ASSERT_EQ(activeDriverKind.load(), driver_kind::kASIO);
  ASSERT_EQ(dialog.entries(IDC_DRIVER), (std::vector<std::string>{"A Card"}));

  host.clearMessages();
  dialog.click(IDC_DIRECTSOUND);
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound);
  const std::vector<HostMessage> changes = host.messagesWithCode(host_message::kControlMessage);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].arg, control_code::kBackEndChanged);
  EXPECT_EQ(changes[0].value, reinterpret_cast<intptr_t>(&activeDriverKind));
  EXPECT_EQ(changes[0].pointee, driver_kind::kDirectSound);
  EXPECT_TRUE(host.messagesWithCode(host_message::kPropertyChanged).empty())
      << "the user's choice is no property change of the host's";

  EXPECT_EQ(dialog.entries(IDC_DRIVER),
            (std::vector<std::string>{"Out: fake 1", "Out: fake 0", "Primary Sound Driver"}));
  EXPECT_EQ(dialog.entries(IDC_SAMPLERATE).size(), 12u);
  EXPECT_EQ(dialog.selection(IDC_SAMPLERATE), 7);
  EXPECT_EQ(dialog.text(IDC_FRAMESIZE), "8192");
  EXPECT_TRUE(dialog.enabled(IDC_FRAMESIZE));
  EXPECT_EQ(dialog.check(IDC_ASIO), BST_UNCHECKED);
  EXPECT_EQ(dialog.check(IDC_DIRECTSOUND), BST_CHECKED);
  EXPECT_EQ(host.inputPins(p), 2);
}

TEST_F(BackEndChoice, ClickingTheBackEndInForceSendsNothing) {
  PlugIn* p = create();
  DialogView dialog = view(p);
  dialog.click(IDC_DIRECTSOUND);
  host.clearMessages();
  world->clearCalls();
  dialog.click(IDC_DIRECTSOUND);
  EXPECT_TRUE(host.messages().empty());
  EXPECT_TRUE(world->calls().empty()) << "no refill";
}

TEST_F(BackEndChoice, IsRefusedWhileTheBackEndInForceStreamsAndTheMarksGoBack) {
  registerDriver("A Card", 0);
  PlugIn* p = create();
  DialogView dialog = view(p);
  dialog.click(IDC_DIRECTSOUND);
  host.answers.processing = 1;
  p->StartProcessing();
  ASSERT_TRUE(sharedDSDriver->isRunning());
  EXPECT_EQ(dialog.settingsEnabled(), (std::array<bool, 7>{})) << "nothing to touch during a run";

  host.clearMessages();
  dialog.click(IDC_ASIO);
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound);
  EXPECT_EQ(dialog.check(IDC_ASIO), BST_UNCHECKED);
  EXPECT_EQ(dialog.check(IDC_DIRECTSOUND), BST_CHECKED);
  chooseBackEndByHost(p, driver_kind::kASIO);
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound);
  EXPECT_TRUE(host.messagesWithCode(host_message::kControlMessage).empty());
  EXPECT_TRUE(host.messagesWithCode(host_message::kPropertyChanged).empty());

  host.answers.processing = 0;
  p->StopProcessing();
  ASSERT_FALSE(sharedDSDriver->isRunning()) << "the back-end in force could still be stopped";
  EXPECT_EQ(dialog.settingsEnabled(), (std::array<bool, 7>{true, true, true, true, true, true, true}));
  dialog.click(IDC_ASIO);
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kASIO);
}

// Disabling the edit while it has the focus takes the focus away, and the
// edit tells the dialog it lost it: that is no user leaving the edit.
TEST_F(BackEndChoice, AFocusLostToDisablingTheEditAppliesNothingAndDropsTheTypedSize) {
  registerDriver("A Card", 0);
  PlugIn* p = create();
  DialogView dialog = view(p);
  dialog.click(IDC_DIRECTSOUND);
  ShowWindow(dialog.window(), SW_SHOW);
  SetForegroundWindow(dialog.window());

  struct Case { const char* what; std::function<void()> disable; const char* shown; };
  const Case cases[] = {
      {"the host starts a run", [&] { p->StartProcessing(); }, "8192"},
      {"the host chooses ASIO", [&] { chooseBackEndByHost(p, driver_kind::kASIO); }, "256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFocus(dialog.item(IDC_FRAMESIZE));
    ASSERT_EQ(GetFocus(), dialog.item(IDC_FRAMESIZE));
    dialog.type("512");
    host.clearMessages();
    clearCalls();
    c.disable();
    EXPECT_NE(GetFocus(), dialog.item(IDC_FRAMESIZE));
    const std::vector<std::string> sent = reports(host.messages(), {128, 137});
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "128:0"), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "137:1=512"), 0);
    const std::vector<std::string> driverCalls = calls(0);
    EXPECT_EQ(std::count(driverCalls.begin(), driverCalls.end(), "controlPanel"), 0)
        << "no ASIO panel opened unasked";
    EXPECT_EQ(sharedDSDriver->getFrameSize(), 8192);
    EXPECT_EQ(dialog.text(IDC_FRAMESIZE), c.shown);
    p->StopProcessing();
  }
}

class TwoDialogs : public FakeDevicesDialogTest {};

TEST_F(TwoDialogs, ABackEndChosenInOneDialogShowsInTheOther) {
  registerDriver("A Card", 0);
  PlugIn* output = create();
  PlugIn* input = create();
  view(output).click(IDC_ASIO);
  EXPECT_EQ(view(input).check(IDC_ASIO), BST_CHECKED);
  EXPECT_EQ(view(input).entries(IDC_DRIVER), (std::vector<std::string>{"A Card"}));
  EXPECT_EQ(view(input).text(IDC_FRAMESIZE), "256");
  EXPECT_EQ(host.outputPins(input), 2) << "the other instance's pins follow the back-end";

  view(output).click(IDC_DIRECTSOUND);
  DialogView other = view(input);
  EXPECT_EQ(other.check(IDC_ASIO), BST_UNCHECKED);
  EXPECT_EQ(other.check(IDC_DIRECTSOUND), BST_CHECKED);
  EXPECT_EQ(other.entries(IDC_DRIVER),
            (std::vector<std::string>{"In: fake 1", "In: fake 0", "Primary Sound Driver"}))
      << "the card input side lists capture devices";
  EXPECT_EQ(other.selection(IDC_DRIVER), 2);
  EXPECT_EQ(other.entries(IDC_SAMPLERATE).size(), 12u);
  EXPECT_EQ(other.text(IDC_FRAMESIZE), "8192");
}

TEST_F(TwoDialogs, ARateAndFrameSizeChosenInOneShowInTheOtherWhenTheHostSaysSo) {
  PlugIn* output = create();
  PlugIn* input = create();
  view(output).click(IDC_DIRECTSOUND);
  view(output).choose(IDC_SAMPLERATE, 8);
  view(output).type("512");
  view(output).click(IDC_SET);
  DialogView other = view(input);
  ASSERT_EQ(other.selection(IDC_SAMPLERATE), 7) << "each dialog shows what it last wrote";
  ASSERT_EQ(other.text(IDC_FRAMESIZE), "8192");

  input->OnSampleRateNotice(0, 0);
  input->OnFrameSizeNotice(0, 0);
  EXPECT_EQ(other.selection(IDC_SAMPLERATE), 7) << "only mode 1 asks for the new values";
  EXPECT_EQ(other.text(IDC_FRAMESIZE), "8192");
  input->OnSampleRateNotice(0, 1);
  input->OnFrameSizeNotice(0, 1);
  EXPECT_EQ(other.selection(IDC_SAMPLERATE), 8);
  EXPECT_EQ(other.text(IDC_FRAMESIZE), "512");
}

TEST_F(TwoDialogs, RoleListsAreDisabledWhileBothRolesAreTakenAndEnabledAgainAfterOneGoes) {
  PlugIn* first = create();
  view(first).click(IDC_DIRECTSOUND);
  EXPECT_TRUE(view(first).enabled(IDC_ROLE));

  PlugIn* second = create();
  EXPECT_FALSE(view(first).enabled(IDC_ROLE)) << "the new instance's 1024 refreshed the first";
  EXPECT_FALSE(view(second).enabled(IDC_ROLE));
  EXPECT_TRUE(view(second).enabled(IDC_DRIVER));

  destroy(second);
  EXPECT_TRUE(view(first).enabled(IDC_ROLE)) << "the ended instance's 1024 refreshed the first";

  PlugIn* third = create();
  EXPECT_EQ(third->role, 1);
  destroy(first);
  EXPECT_TRUE(view(third).enabled(IDC_ROLE));
}

TEST_F(TwoDialogs, OnlyTheOwnersDialogOffersTheSettings) {
  host.answers.newOwnerContext = 5;
  PlugIn* first = create();
  host.answers.ownerQuery = 5;
  view(first).click(IDC_DIRECTSOUND);
  host.answers.newOwnerContext = 6;  // the host hands the second instance a new context
  PlugIn* second = create();
  ASSERT_EQ(first->ownerContext, 6) << "shared through 1024";
  EXPECT_FALSE(view(first).enabled(IDC_DIRECTSOUND));
  EXPECT_TRUE(view(first).enabled(IDC_DRIVER));

  host.answers.ownerQuery = 6;
  int32_t context = 6;
  first->OnControlMessage(control_code::kOwnerContext, &context, 0);
  second->OnControlMessage(control_code::kOwnerContext, &context, 0);
  EXPECT_TRUE(view(first).enabled(IDC_DIRECTSOUND));
  EXPECT_TRUE(view(second).enabled(IDC_DIRECTSOUND));
}

using RoleChoice = FakeDevicesDialogTest;

TEST_F(RoleChoice, MovingToTheCardInputSideUnderDirectSoundListsCaptureDevices) {
  PlugIn* p = create();
  DialogView dialog = view(p);
  dialog.click(IDC_DIRECTSOUND);
  sharedDSDriver->captureDevice = kDeviceX;
  ASSERT_EQ(RoleMask.load(), 1);
  ASSERT_EQ(host.inputPins(p), 2);
  host.clearMessages();

  dialog.choose(IDC_ROLE, 0);  // "Input  SoundCard"
  EXPECT_EQ(p->role, 1);
  EXPECT_EQ(RoleMask.load(), 2);
  EXPECT_EQ(host.inputPins(p), 0);
  EXPECT_EQ(host.outputPins(p), 2);
  EXPECT_EQ(reports(host.messages(), {2, 3, 29}), (std::vector<std::string>{"3:2", "2:0", "29:1032"}));
  EXPECT_EQ(dialog.entries(IDC_DRIVER),
            (std::vector<std::string>{"In: fake 1", "In: fake 0", "Primary Sound Driver"}));
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 1) << "the capture device in use";
  EXPECT_EQ(dialog.selection(IDC_ROLE), 0);
  EXPECT_EQ(dialog.text(IDC_ROLE_LABEL), "Output (ingressi della scheda audio)");

  dialog.choose(IDC_ROLE, 1);
  EXPECT_EQ(p->role, 0);
  EXPECT_EQ(RoleMask.load(), 1);
  EXPECT_EQ(dialog.entries(IDC_DRIVER).front(), "Out: fake 1");
}

TEST_F(RoleChoice, UnderASIOThePinsFollowTheDriversChannelsOfTheNewSide) {
  registerDriver("Eight In Four Out", 0);
  behaviour(0).inputChannels = 8;
  behaviour(0).outputChannels = 4;
  PlugIn* p = create();
  DialogView dialog = view(p);
  dialog.click(IDC_ASIO);
  EXPECT_EQ(host.inputPins(p), 4);
  EXPECT_EQ(host.outputPins(p), 0);

  host.clearMessages();
  dialog.choose(IDC_ROLE, 0);
  EXPECT_EQ(host.inputPins(p), 0);
  EXPECT_EQ(host.outputPins(p), 8);
  EXPECT_EQ(reports(host.messages(), {2, 3, 29}), (std::vector<std::string>{"3:8", "2:0", "29:1032"}));
  EXPECT_EQ(dialog.entries(IDC_DRIVER), (std::vector<std::string>{"Eight In Four Out"}))
      << "the driver list is the same for both sides";

  dialog.choose(IDC_ROLE, 1);
  EXPECT_EQ(host.inputPins(p), 4);
  EXPECT_EQ(host.outputPins(p), 0);
}

TEST_F(RoleChoice, ARoleThatIsTakenOrUnknownIsRefused) {
  PlugIn* first = create();
  PlugIn* second = create();
  view(first).click(IDC_DIRECTSOUND);
  host.clearMessages();
  struct Case { PlugIn* instance; int32_t role; };
  for (Case c : {Case{first, 1}, Case{second, 0}, Case{first, 2}, Case{first, -1}}) {
    SCOPED_TRACE("role " + std::to_string(c.role));
    const int32_t before = c.instance->role;
    c.instance->OnControlMessage(control_code::kRole, &c.role, 0);
    EXPECT_EQ(c.instance->role, before);
    EXPECT_EQ(RoleMask.load(), 3);
    EXPECT_TRUE(host.messages().empty());
  }
  // A choice the list should not have offered shows the role in force again.
  SendMessageA(view(first).item(IDC_ROLE), CB_SETCURSEL, 0, 0);
  view(first).command(IDC_ROLE, CBN_SELCHANGE);
  EXPECT_EQ(first->role, 0);
  EXPECT_EQ(view(first).selection(IDC_ROLE), 1);
}

}  // namespace

// The WASAPI radio and its Exclusive check box, on fake WASAPI endpoints:
// choosing the back-end, the endpoint lists with "Default", and the check
// box that exists only for WASAPI and is locked while the host runs.
#include <gtest/gtest.h>

#include "drivers/driver_state.h"
#include "drivers/wasapi/wasapi_driver.h"
#include "tests/dialog/dialog_test_support.h"
#include "tests/wasapi/fakes/fake_wasapi.h"

namespace {

class WasapiControls : public DialogTest {
 protected:
  fake_wasapi::World endpoints;
};

bool visible(const DialogView& dialog, int id) {
  return (GetWindowLongA(dialog.item(id), GWL_STYLE) & WS_VISIBLE) != 0;
}

TEST_F(WasapiControls, TheRadioChoosesWASAPIAndShowsItsEndpointsAndTheExclusiveBox) {
  PlugIn* p = create();
  DialogView dialog = view(p);
  EXPECT_FALSE(visible(dialog, IDC_EXCLUSIVE)) << "hidden under DirectSound";

  host.clearMessages();
  dialog.click(IDC_WASAPI);
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kWASAPI);
  const std::vector<HostMessage> changes = host.messagesWithCode(host_message::kControlMessage);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].arg, control_code::kBackEndChanged);
  EXPECT_EQ(changes[0].pointee, driver_kind::kWASAPI);
  EXPECT_EQ(dialog.check(IDC_WASAPI), BST_CHECKED);
  EXPECT_EQ(dialog.check(IDC_DIRECTSOUND), BST_UNCHECKED);
  EXPECT_EQ(dialog.entries(IDC_DRIVER), (std::vector<std::string>{"Default", "Fake endpoint"}));
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 0) << "the default endpoint, followed";
  EXPECT_TRUE(dialog.enabled(IDC_FRAMESIZE)) << "typed, as under DirectSound";
  EXPECT_TRUE(visible(dialog, IDC_EXCLUSIVE));
  EXPECT_TRUE(dialog.enabled(IDC_EXCLUSIVE));
  EXPECT_EQ(dialog.check(IDC_EXCLUSIVE), BST_UNCHECKED);

  dialog.click(IDC_EXCLUSIVE);
  EXPECT_TRUE(sharedWasapiDriver->exclusive);
  dialog.click(IDC_EXCLUSIVE);
  EXPECT_FALSE(sharedWasapiDriver->exclusive);

  // Choosing the endpoint by name keeps its GUID for the next start.
  dialog.choose(IDC_DRIVER, 1);
  EXPECT_TRUE(IsEqualGUID(sharedWasapiDriver->renderEndpoint, endpoints.render.script.guid));

  dialog.click(IDC_DIRECTSOUND);
  EXPECT_FALSE(visible(dialog, IDC_EXCLUSIVE)) << "gone with WASAPI";
}

TEST_F(WasapiControls, TheExclusiveBoxIsLockedWhileTheHostRuns) {
  PlugIn* p = create();
  DialogView dialog = view(p);
  dialog.click(IDC_WASAPI);
  ASSERT_TRUE(dialog.enabled(IDC_EXCLUSIVE));
  host.answers.processing = 1;
  p->StartProcessing();
  HostDouble::pumpMessages();
  EXPECT_FALSE(dialog.enabled(IDC_EXCLUSIVE));
  EXPECT_FALSE(dialog.enabled(IDC_WASAPI));
  host.answers.processing = 0;
  p->StopProcessing();
  HostDouble::pumpMessages();
  EXPECT_TRUE(dialog.enabled(IDC_EXCLUSIVE));
}

// One mode for both card sides: a tick in either dialog shows in the other
// at once; a click where the instance may not change it goes back.
TEST_F(WasapiControls, BothDialogsShowTheModeInForceAfterAChangeFromEitherSide) {
  PlugIn* output = create();
  PlugIn* input = create();
  view(output).click(IDC_WASAPI);
  DialogView first = view(output);
  DialogView second = view(input);
  ASSERT_EQ(second.check(IDC_EXCLUSIVE), BST_UNCHECKED);

  first.click(IDC_EXCLUSIVE);
  EXPECT_TRUE(sharedWasapiDriver->exclusive);
  EXPECT_EQ(first.check(IDC_EXCLUSIVE), BST_CHECKED);
  EXPECT_EQ(second.check(IDC_EXCLUSIVE), BST_CHECKED);

  second.click(IDC_EXCLUSIVE);
  EXPECT_FALSE(sharedWasapiDriver->exclusive);
  EXPECT_EQ(first.check(IDC_EXCLUSIVE), BST_UNCHECKED);
  EXPECT_EQ(second.check(IDC_EXCLUSIVE), BST_UNCHECKED);

  // Another instance owns the card: the click changes nothing, and the box
  // shows the mode in force again.
  host.answers.ownerQuery = output->ownerContext + 1;
  SendMessageA(second.item(IDC_EXCLUSIVE), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(input->dialog, WM_COMMAND, MAKEWPARAM(IDC_EXCLUSIVE, BN_CLICKED),
               reinterpret_cast<LPARAM>(second.item(IDC_EXCLUSIVE)));
  EXPECT_FALSE(sharedWasapiDriver->exclusive);
  EXPECT_EQ(second.check(IDC_EXCLUSIVE), BST_UNCHECKED);
}

}  // namespace

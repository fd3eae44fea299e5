// The dialog under DirectSound: the device list in the order the user sees
// it and the device in use selected, the rate list from the playback
// device's capabilities, and what choosing a device, a rate or a frame size
// does. On fake devices, whose order and failures the test sets, and on
// Wine's own DirectSound.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/directsound/ds_driver.h"
#include "drivers/driver_state.h"
#include "tests/dialog/dialog_test_support.h"

namespace {

const std::vector<std::string> kAllRates = {"4000",  "5512",  "8000",  "11025", "16000", "22050",
                                            "32000", "44100", "48000", "64000", "88200", "96000"};

bool sameDevice(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class DirectSoundControls : public FakeDevicesDialogTest {
 protected:
  // The card output side (role 0) or both sides, under DirectSound.
  PlugIn* createUnderDirectSound() {
    PlugIn* p = create();
    chooseBackEndByHost(p, driver_kind::kDirectSound);
    return p;
  }
  // The refresh the other instance's back-end change brings (1025).
  static void refresh(PlugIn* p) { p->OnControlMessage(control_code::kBackEndChanged, nullptr, 0); }
};

TEST_F(DirectSoundControls, DevicesAreListedInReverseOrderWithTheDefaultDeviceLast) {
  PlugIn* output = createUnderDirectSound();
  PlugIn* input = create();
  struct Case { PlugIn* side; std::vector<std::string> texts; };
  for (Case c : {Case{output, {"Out: fake 1", "Out: fake 0", "Primary Sound Driver"}},
                 Case{input, {"In: fake 1", "In: fake 0", "Primary Sound Driver"}}}) {
    SCOPED_TRACE("role " + std::to_string(c.side->role));
    refresh(c.side);
    DialogView dialog = view(c.side);
    EXPECT_EQ(dialog.entries(IDC_DRIVER), c.texts);
    ASSERT_EQ(dialog.entries(IDC_DRIVER).size(), 3u);
    EXPECT_EQ(guidText(identifierAt(dialog, 0)), guidText(kDeviceY));
    EXPECT_EQ(guidText(identifierAt(dialog, 1)), guidText(kDeviceX));
    EXPECT_EQ(guidText(identifierAt(dialog, 2)), guidText(GUID{})) << "the default device";
    EXPECT_EQ(dialog.selection(IDC_DRIVER), 2);
  }
}

TEST_F(DirectSoundControls, TheDeviceInUseIsSelectedByItsIdentifierAndAVanishedOneSelectsNone) {
  PlugIn* output = createUnderDirectSound();
  PlugIn* input = create();
  struct Case { const char* what; GUID playback; GUID capture; int outputSelects; int inputSelects; };
  const Case cases[] = {
      {"both default", GUID{}, GUID{}, 2, 2},
      {"X to play, Y to record", kDeviceX, kDeviceY, 1, 0},
      {"Y to play, X to record", kDeviceY, kDeviceX, 0, 1},
      {"both vanished", kVanished, kVanished, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sharedDSDriver->playbackDevice = c.playback;
    sharedDSDriver->captureDevice = c.capture;
    refresh(output);
    refresh(input);
    EXPECT_EQ(view(output).selection(IDC_DRIVER), c.outputSelects);
    EXPECT_EQ(view(input).selection(IDC_DRIVER), c.inputSelects);
  }
}

TEST_F(DirectSoundControls, ChoosingADeviceRecordsItForTheSideAndTellsTheHostNothing) {
  PlugIn* output = createUnderDirectSound();
  PlugIn* input = create();
  struct Case { PlugIn* side; int position; GUID playback; GUID capture; };
  for (Case c : {Case{output, 1, kDeviceX, GUID{}}, Case{input, 0, kDeviceX, kDeviceY},
                 Case{output, 2, GUID{}, kDeviceY}}) {
    SCOPED_TRACE("role " + std::to_string(c.side->role) + " chooses " + std::to_string(c.position));
    host.clearMessages();
    world->clearCalls();
    view(c.side).choose(IDC_DRIVER, c.position);
    EXPECT_EQ(guidText(sharedDSDriver->playbackDevice), guidText(c.playback));
    EXPECT_EQ(guidText(sharedDSDriver->captureDevice), guidText(c.capture));
    EXPECT_TRUE(host.messages().empty());
    EXPECT_TRUE(world->calls().empty()) << "the device is opened at the next start";
    EXPECT_EQ(view(c.side).selection(IDC_DRIVER), c.position);
  }
}

TEST_F(DirectSoundControls, TheRateListHoldsTheTableUpToThePlaybackDevicesMaximum) {
  struct Case { const char* what; DWORD maximum; bool probeFails; std::vector<std::string> texts; };
  const Case cases[] = {
      {"maximum 200000", 200000, false, kAllRates},
      {"maximum 48000", 48000, false, {kAllRates.begin(), kAllRates.begin() + 9}},
      {"maximum 3999", 3999, false, {}},
      {"the probe fails", 200000, true, {}},
  };
  PlugIn* p = createUnderDirectSound();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world->caps.dwMaxSecondarySampleRate = c.maximum;
    if (c.probeFails) world->fail("DirectSound8::GetCaps", DSERR_GENERIC);
    refresh(p);
    DialogView dialog = view(p);
    EXPECT_EQ(dialog.entries(IDC_SAMPLERATE), c.texts);
    std::vector<LRESULT> values;
    for (const std::string& text : c.texts) values.push_back(std::stoi(text));
    EXPECT_EQ(dialog.itemData(IDC_SAMPLERATE), values) << "each entry carries its rate";
    EXPECT_EQ(dialog.selection(IDC_SAMPLERATE), c.texts.size() > 7 ? 7 : -1) << "44100 in force";
  }
}

TEST_F(DirectSoundControls, ARateInForceThatIsNotListedSelectsNone) {
  PlugIn* p = createUnderDirectSound();
  sharedDSDriver->setSampleRate(12345);
  refresh(p);
  EXPECT_EQ(view(p).entries(IDC_SAMPLERATE).size(), 12u);
  EXPECT_EQ(view(p).selection(IDC_SAMPLERATE), -1);
}

TEST_F(DirectSoundControls, Choosing48000ReportsTheRateAndNotTheUnchangedFrameSize) {
  PlugIn* p = createUnderDirectSound();
  DialogView dialog = view(p);
  host.clearMessages();
  dialog.choose(IDC_SAMPLERATE, 8);
  EXPECT_EQ(sharedDSDriver->getSampleRate(), 48000);
  EXPECT_EQ(reports(host.messages(), {137, 138}), (std::vector<std::string>{"138:1=48000"}));
  EXPECT_EQ(dialog.selection(IDC_SAMPLERATE), 8);
  EXPECT_EQ(dialog.text(IDC_FRAMESIZE), "8192");
}

TEST_F(DirectSoundControls, SetAppliesATypedFrameSizeTheDriverTakesAndShowsTheSizeInForce) {
  struct Case { const char* typed; std::vector<std::string> reports; const char* shown; };
  const Case cases[] = {
      {"512", {"137:1=512"}, "512"},
      {"512", {}, "512"},  // the value in force
      {"0", {}, "512"},    // refused by the driver
      {"", {}, "512"},
      {"abc", {}, "512"},  // the edit takes digits only
      {"1024", {"137:1=1024"}, "1024"},
  };
  PlugIn* p = createUnderDirectSound();
  DialogView dialog = view(p);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    host.clearMessages();
    dialog.type(c.typed);
    dialog.click(IDC_SET);
    EXPECT_EQ(reports(host.messages(), {128, 137, 138}), c.reports);
    EXPECT_EQ(dialog.text(IDC_FRAMESIZE), c.shown);
    EXPECT_EQ(std::to_string(sharedDSDriver->getFrameSize()), c.shown);
  }
}

TEST_F(DirectSoundControls, LeavingTheEditAppliesTheTypedSizeAsSetDoes) {
  PlugIn* p = createUnderDirectSound();
  DialogView dialog = view(p);
  host.clearMessages();
  dialog.type("2048");
  dialog.leaveEdit();
  EXPECT_EQ(reports(host.messages(), {128, 137, 138}), (std::vector<std::string>{"137:1=2048"}));
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 2048);
}

// The back-end lists at most ChoiceEntries::kMost devices a side, in
// DirectSound's order before it is reversed for the user: the default device
// stays listed, and a choice still records the device behind its entry.
TEST_F(DirectSoundControls, AMachineWithMoreDevicesThanAListingHoldsListsTheFirstOnes) {
  for (uint32_t i = 0; i < 70; ++i) {
    world->addPlaybackDevice(GUID{0xD0000000u + i, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}});
  }
  PlugIn* p = createUnderDirectSound();
  DialogView dialog = view(p);
  const std::vector<std::string> texts = dialog.entries(IDC_DRIVER);
  ASSERT_EQ(texts.size(), static_cast<size_t>(ChoiceEntries::kMost));
  EXPECT_EQ(texts.front(), "Out: fake " + std::to_string(ChoiceEntries::kMost - 2));
  EXPECT_EQ(texts.back(), "Primary Sound Driver");
  EXPECT_EQ(dialog.selection(IDC_DRIVER), ChoiceEntries::kMost - 1);

  view(p).choose(IDC_DRIVER, 0);
  EXPECT_EQ(guidText(sharedDSDriver->playbackDevice),
            guidText(GUID{0xD0000000u + ChoiceEntries::kMost - 4, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}))
      << "fake 0 and 1 are X and Y: fake 62 is the 61st added here";
}

// A host may relay the other side's changes (133 with 1025) from its engine
// thread, which refreshes the list. The list is filled on the dialog's own
// thread only: the other thread neither waits for the dialog's thread nor
// touches the list, and two threads never refill one list while the user's
// choice reads it.
TEST_F(DirectSoundControls, ARefreshFromAnotherThreadFillsTheListOnTheDialogsOwnThread) {
  PlugIn* p = createUnderDirectSound();
  DialogView dialog = view(p);
  view(p).choose(IDC_DRIVER, 1);
  ASSERT_EQ(dialog.selection(IDC_DRIVER), 1);
  world->clearCalls();

  struct Refresh {
    HWND dialog;
    static DWORD WINAPI run(LPVOID context) {
      FillDriverList(static_cast<Refresh*>(context)->dialog);
      return 0;
    }
  } refresh{p->dialog};
  HANDLE thread = CreateThread(nullptr, 0, &Refresh::run, &refresh, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Not pumping at first: a thread that sent to the dialog would wait here.
  const DWORD waited = WaitForSingleObject(thread, 5000);
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    HostDouble::pumpMessages();
  }
  CloseHandle(thread);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the other thread waited for the dialog's thread";
  EXPECT_EQ(world->count("DirectSoundEnumerateA"), 0) << "not listed on the other thread";
  EXPECT_EQ(dialog.entries(IDC_DRIVER).size(), 3u);
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 1);

  HostDouble::pumpMessages();
  EXPECT_EQ(world->count("DirectSoundEnumerateA"), 1) << "listed once the dialog's thread pumps";
  EXPECT_EQ(dialog.entries(IDC_DRIVER), (std::vector<std::string>{"Out: fake 1", "Out: fake 0",
                                                                  "Primary Sound Driver"}));
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 1);
}

// Wine's own DirectSound on the ALSA null and file devices: one device each
// way besides the primary one.
using WineDirectSoundControls = DialogTest;

// A start that opens no direction holds nothing: the settings are free, as
// after a run, so that another device can be chosen; the next start opens.
TEST_F(DirectSoundControls, AStartThatOpensNoDirectionLeavesTheSettingsFree) {
  PlugIn* p = createUnderDirectSound();
  DialogView dialog = view(p);
  const std::array<bool, 7> free = dialog.settingsEnabled();
  ASSERT_TRUE(dialog.enabled(IDC_DRIVER));
  world->fail("DirectSoundCreate8", DSERR_NODRIVER, 1);
  world->fail("DirectSoundCaptureCreate8", DSERR_NODRIVER, 1);
  p->StartProcessing();
  ASSERT_FALSE(sharedDSDriver->isRunning());
  EXPECT_EQ(dialog.settingsEnabled(), free);

  host.answers.processing = 1;
  p->StartProcessing();
  EXPECT_TRUE(sharedDSDriver->isRunning());
  host.answers.processing = 0;
  p->StopProcessing();
}

TEST_F(WineDirectSoundControls, ListWinesDevicesWithThePrimaryDriverLastAndEveryRate) {
  PlugIn* output = create();
  PlugIn* input = create();
  chooseBackEndByHost(output, driver_kind::kDirectSound);
  struct Case { PlugIn* side; std::vector<std::string> texts; };
  for (Case c : {Case{output, {"Out: default", "Primary Sound Driver"}},
                 Case{input, {"In: default", "Primary Sound Driver"}}}) {
    SCOPED_TRACE("role " + std::to_string(c.side->role));
    DialogView dialog = view(c.side);
    EXPECT_EQ(dialog.entries(IDC_DRIVER), c.texts);
    EXPECT_EQ(dialog.selection(IDC_DRIVER), 1);
    ASSERT_EQ(dialog.entries(IDC_DRIVER).size(), 2u);
    EXPECT_FALSE(sameDevice(identifierAt(dialog, 0), GUID{})) << "a device with its identifier";
    EXPECT_TRUE(sameDevice(identifierAt(dialog, 1), GUID{}));
    EXPECT_EQ(dialog.entries(IDC_SAMPLERATE), kAllRates);
    EXPECT_EQ(dialog.selection(IDC_SAMPLERATE), 7);
  }

  view(output).choose(IDC_DRIVER, 0);
  EXPECT_TRUE(sameDevice(sharedDSDriver->playbackDevice, identifierAt(view(output), 0)));
  output->OnControlMessage(control_code::kBackEndChanged, nullptr, 0);
  EXPECT_EQ(view(output).selection(IDC_DRIVER), 0) << "Wine's device is found again by its identifier";
}

}  // namespace

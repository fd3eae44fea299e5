// LoadSettings of an ASIO record: the driver is chosen by its saved name,
// the host and the dialogs learn of it, and nothing else in the record is
// applied.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "resources/resource_ids.h"
#include "tests/settings/record_bytes.h"
#include "tests/settings/settings_fixture.h"

namespace {

namespace rb = record_bytes;

// Loads encoded records into live instances and then reads the shared drivers, the host double's
// message log and the dialogs. The drivers, activeDriverKind and RoleMask are common to all
// instances, so each test first puts another back-end or driver in force than the record asks for;
// a record that was dropped would otherwise look applied. Where message positions are checked, the
// log is cleared right before the load, so that index 0 is the first piece read.
bool isDefault(const GUID& id) {
  static const GUID kNone{};
  return std::memcmp(&id, &kNone, sizeof id) == 0;
}

std::vector<int32_t> codesOf(const std::vector<HostMessage>& log) {
  std::vector<int32_t> codes;
  for (const HostMessage& m : log) codes.push_back(m.code);
  return codes;
}

using ASIOSettingsLoad = SettingsTest;

TEST_F(ASIOSettingsLoad, SelectsTheDriverByNameTellsTheHostAndIgnoresTheRest) {
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kDirectSound);
  // The saved role below is 1, so the later check that the role stayed 0 has meaning only if the
  // instance starts on 0.
  ASSERT_EQ(instance->role, 0);
  rb::Fields saved;
  saved.kind = driver_kind::kASIO;
  // These figures differ both from the ASIO driver's 512 and 44100 and from DirectSound's 8192 and
  // 44100, so a saved value that leaks into either one shows up.
  saved.frames = 1024;
  saved.rate = 96000;
  saved.role = 1;
  saved.capture = kCaptureId;
  saved.playback = kPlaybackId;
  saved.name = kBeta;

  host.clearMessages();
  clearCalls();
  load(instance, rb::encode(saved));

  EXPECT_EQ(activeDriverKind.load(), driver_kind::kASIO);
  EXPECT_EQ(sharedASIODriver->driverIndex, driverPosition(kBeta));
  EXPECT_FALSE(calls(1).empty()) << "the saved driver was probed";
  EXPECT_EQ(instance->role, 0) << "the saved role is not applied";
  EXPECT_EQ(RoleMask.load(), 1);
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 8192) << "nor the DirectSound figures";
  EXPECT_EQ(sharedDSDriver->getSampleRate(), 44100);
  EXPECT_TRUE(isDefault(sharedDSDriver->captureDevice)) << "nor the devices";
  EXPECT_TRUE(isDefault(sharedDSDriver->playbackDevice));

  // Eight pieces read, then SyncHostWithDriver (the owner reports the
  // driver's figures, then the card output side takes the driver's six
  // outputs as inputs), then the other instance is told.
  const std::vector<HostMessage> log = host.messages();
  // Stops the test on a short log, because the range of 17 and the fixed indexes below would run
  // past its end.
  ASSERT_GE(log.size(), 17u);
  EXPECT_EQ(codesOf(std::vector<HostMessage>(log.begin(), log.begin() + 17)),
            (std::vector<int32_t>{14, 14, 14, 14, 14, 14, 14, 14, 22, 15, 137, 138, 129, 2, 130, 133,
                                  22}));
  EXPECT_EQ(log[8].arg, 0) << "message 22 of SyncHostWithDriver";
  // Indexes 10 and 11 hold messages 137 and 138. They carry the driver's own frame size and rate,
  // not the 1024 and 96000 of the record.
  EXPECT_EQ(log[10].pointee, 512);
  EXPECT_EQ(log[11].pointee, 44100);
  EXPECT_EQ(log[13].arg, 6);
  EXPECT_EQ(log[15].arg, control_code::kBackEndChanged);
  EXPECT_EQ(log[15].value, reinterpret_cast<intptr_t>(&activeDriverKind));
  EXPECT_EQ(log[15].pointee, driver_kind::kASIO);
  EXPECT_EQ(host.inputPins(instance), 6);
  EXPECT_EQ(host.outputPins(instance), 0);
  EXPECT_TRUE(sentBy(instance, host_message::kPropertyChanged).empty());

  EXPECT_TRUE(checked(instance, IDC_ASIO));
  EXPECT_FALSE(checked(instance, IDC_DIRECTSOUND));
  EXPECT_EQ(selectedText(instance, IDC_DRIVER), kBeta);
  EXPECT_EQ(selectedText(instance, IDC_SAMPLERATE), "44100");
  EXPECT_EQ(text(instance, IDC_FRAMESIZE), "512");
}

// Roles go out in order of creation, so output holds role 0 and input role 1. Only output loads
// the record, yet the dialog and pins of input have to change as well.
TEST_F(ASIOSettingsLoad, TheOtherInstanceFollowsTheChangeThroughControlCode1025) {
  PlugIn* output = create();
  PlugIn* input = create();
  chooseBackEnd(output, driver_kind::kDirectSound);
  rb::Fields saved;
  saved.kind = driver_kind::kASIO;
  saved.name = kBeta;
  load(output, rb::encode(saved));

  EXPECT_TRUE(checked(input, IDC_ASIO));
  EXPECT_EQ(selectedText(input, IDC_DRIVER), kBeta);
  EXPECT_EQ(host.inputPins(input), 0);
  EXPECT_EQ(host.outputPins(input), 4) << "the card input side takes the driver's four inputs";
}

TEST_F(ASIOSettingsLoad, TheNameMatchesByteForByteWithinItsFieldOrTheFirstDriverIsTaken) {
  const std::string unterminated(rb::kNameBytes, 'B');
  // The zero is appended as a single char because a literal holding it would end there when turned
  // into a string, and the bytes after it would be lost.
  std::string afterTerminator = std::string(kBeta) + '\0' + "garbage";
  struct Case {
    const char* what;
    std::string name;
    int32_t reserved;
    const char* expected;
  };
  // The comparison is exact, so "beta card" finds nothing and falls back to the first driver. In
  // the last case the reserved word is four more 'B' bytes, so a reader that ran past the 128-byte
  // name field would meet no terminator there either.
  const std::vector<Case> cases = {
      {"the exact name", kBeta, 0, kBeta},
      {"bytes after the terminator are not read", afterTerminator, 0, kBeta},
      {"the reserved word is ignored", kBeta, -1, kBeta},
      {"other letter case", "beta card", 0, kAlpha},
      {"not installed", "Gamma Card", 0, kAlpha},
      {"empty", "", 0, kAlpha},
      {"128 bytes without a terminator", unterminated, 0x42424242, kAlpha},
  };
  PlugIn* instance = create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Start from the other driver, so that the selection visibly moves.
    const int start = std::string(c.expected) == kBeta ? driverPosition(kAlpha) : driverPosition(kBeta);
    sharedASIODriver->selectDriver(start);
    rb::Fields saved;
    saved.kind = driver_kind::kASIO;
    saved.name = c.name;
    saved.reserved = c.reserved;
    load(instance, rb::encode(saved));
    EXPECT_EQ(sharedASIODriver->driverIndex, driverPosition(c.expected));
    // Saving writes the name of the driver now selected. A name that matched nothing is therefore
    // not kept: after "Gamma Card" the next save holds kAlpha.
    EXPECT_EQ(rb::nameAt(save(instance)), c.expected);
  }
}

TEST_F(ASIOSettingsLoad, WithoutAnInstalledDriverTheKindIsTakenAndThePinsAreNone) {
  // Runs before create(), so the instance never sees an installed driver.
  ASIORegistry::removeEverything();
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kDirectSound);
  // DirectSound gives the card output side two inputs, which makes the drop to zero below visible.
  ASSERT_EQ(host.inputPins(instance), 2);
  rb::Fields saved;
  saved.kind = driver_kind::kASIO;
  saved.name = kBeta;
  load(instance, rb::encode(saved));
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kASIO);
  EXPECT_EQ(sharedASIODriver->driverIndex, 0);
  EXPECT_EQ(host.inputPins(instance), 0);
  EXPECT_EQ(host.outputPins(instance), 0);
  // With no driver to name, the whole name field is saved as zeros, although the record just
  // loaded named kBeta.
  EXPECT_TRUE(rb::allZero(save(instance), rb::kName, rb::kReserved));
}

}  // namespace

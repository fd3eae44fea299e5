// SaveSettings: the 180-byte record in eight messages 13, read back by
// byte offset as the host's project file holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "tests/settings/record_bytes.h"
#include "tests/settings/settings_fixture.h"

namespace {

namespace rb = record_bytes;

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Works on the driver objects in the test's own process, so a test can set a device or the active
// kind directly and look at the bytes that follow.
class SettingsSave : public SettingsTest {
 protected:
  // The card input side under DirectSound at 512 frames and 48000 Hz, with
  // the chosen devices and the second ASIO driver selected.
  PlugIn* configuredCardInputSide() {
    // Created first to take role 0, which leaves role 1 to the instance that is returned.
    PlugIn* output = create();
    PlugIn* input = create();
    int32_t kind = driver_kind::kDirectSound, rate = 48000, frames = 512;
    output->OnControlMessage(control_code::kBackEnd, &kind, 0);
    output->OnControlMessage(control_code::kSampleRate, &rate, 0);
    output->OnControlMessage(control_code::kFrameSize, &frames, 0);
    // Set on the shared driver object without going through the device list, so the test does not
    // depend on installed devices.
    sharedDSDriver->captureDevice = kCaptureId;
    sharedDSDriver->playbackDevice = kPlaybackId;
    sharedASIODriver->selectDriver(driverPosition(kBeta));
    return input;
  }
};

TEST_F(SettingsSave, EightPiecesOfFourFourFourFourSixteenSixteen128AndFourBytes) {
  PlugIn* input = configuredCardInputSide();
  // Drops what the configuration sent, so that the counts below concern the save alone.
  host.clearMessages();
  const std::vector<uint8_t> bytes = save(input);

  const std::vector<HostMessage> pieces = sentBy(input, host_message::kSaveSettings);
  std::vector<int32_t> sizes;
  for (const HostMessage& m : pieces) sizes.push_back(m.arg);
  // The sizes add up to the whole record: four words make 16, two identifiers 32, the name 128 and
  // the last word 4, together 180.
  EXPECT_EQ(sizes, (std::vector<int32_t>{4, 4, 4, 4, 16, 16, 128, 4}));
  EXPECT_EQ(host.messages().size(), pieces.size()) << "saving sends nothing else";

  ASSERT_EQ(bytes.size(), rb::kSize);
  EXPECT_EQ(rb::wordAt(bytes, rb::kKind), 2);
  EXPECT_EQ(rb::wordAt(bytes, rb::kFrames), 512);
  EXPECT_EQ(rb::wordAt(bytes, rb::kRate), 48000);
  EXPECT_EQ(rb::wordAt(bytes, rb::kRole), 1);
  EXPECT_TRUE(sameGuid(rb::guidAt(bytes, rb::kCapture), kCaptureId)) << "capture device at 16";
  EXPECT_TRUE(sameGuid(rb::guidAt(bytes, rb::kPlayback), kPlaybackId)) << "playback device at 32";
  EXPECT_EQ(rb::nameAt(bytes), kBeta);
  // The name field runs from byte 48 up to the reserved word at 176; the end of the range is
  // exclusive.
  EXPECT_TRUE(rb::allZero(bytes, rb::kName + std::strlen(kBeta), rb::kReserved)) << "zero-padded name";
  EXPECT_EQ(rb::wordAt(bytes, rb::kReserved), 0);
}

TEST_F(SettingsSave, TheDirectSoundFiguresAndTheDriverNameAreSavedWhateverTheBackEnd) {
  PlugIn* input = configuredCardInputSide();
  const std::vector<uint8_t> underDirectSound = save(input);
  for (int32_t kind : {driver_kind::kASIO, driver_kind::kNone}) {
    SCOPED_TRACE(kind);
    // Changed directly, without a control message, so that nothing but the kind differs between
    // the saves.
    activeDriverKind = kind;
    const std::vector<uint8_t> bytes = save(input);
    ASSERT_EQ(bytes.size(), rb::kSize);
    EXPECT_EQ(rb::wordAt(bytes, rb::kKind), kind);
    // The kind fills bytes 0 to 3, so the comparison starts at byte 4 and covers everything else.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()),
              std::vector<uint8_t>(underDirectSound.begin() + 4, underDirectSound.end()));
  }
}

TEST_F(SettingsSave, WithoutAnInstalledASIODriverTheNameFieldIsAllZero) {
  // The drivers are removed before the instance is created; the assertion on the driver count
  // confirms that it found none.
  ASIORegistry::removeEverything();
  PlugIn* instance = create();
  ASSERT_EQ(sharedASIODriver->driverCount, 0);
  const std::vector<uint8_t> bytes = save(instance);
  ASSERT_EQ(bytes.size(), rb::kSize);
  EXPECT_EQ(rb::wordAt(bytes, rb::kKind), -1);
  EXPECT_EQ(rb::wordAt(bytes, rb::kFrames), 8192) << "the DirectSound back-end's defaults";
  EXPECT_EQ(rb::wordAt(bytes, rb::kRate), 44100);
  EXPECT_EQ(rb::wordAt(bytes, rb::kRole), 0);
  // One range from byte 16 to the end covers both identifiers, the name and the reserved word.
  EXPECT_TRUE(rb::allZero(bytes, rb::kCapture, rb::kSize)) << "default devices, no name";
}

}  // namespace

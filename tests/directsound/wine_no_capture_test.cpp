// The driver on Wine's own DirectSound on a machine without a recording
// device (tests/directsound/without_capture_device.sh): a run for the card
// output side alone never asks for the capture device, plays and paces the
// host; a run that needs the card input side too cannot start.
#include <gtest/gtest.h>

#include <memory>

#include "drivers/directsound/ds_driver.h"
#include "drivers/directsound/dsound_api.h"
#include "tests/directsound/ds_test_support.h"

namespace {

constexpr int32_t kCardOutputOnly = 1;
constexpr int32_t kBothSides = 3;

TEST(WineWithoutCaptureDevice, TheCaptureDeviceCannotBeOpenedHere) {
  IDirectSoundCapture8* device = nullptr;
  const HRESULT created = systemDirectSoundApi().captureCreate8(nullptr, &device, nullptr);
  if (SUCCEEDED(created) && device) device->Release();
  EXPECT_FALSE(SUCCEEDED(created)) << "run under without_capture_device.sh";
}

class WineNoCapture : public DirectSoundTest {};

TEST_F(WineNoCapture, TheCardOutputSideAlonePlaysAndPacesTheHost) {
  client.record = false;
  client.sides = kCardOutputOnly;
  DSDriver driver(GetDesktopWindow(), client);
  driver.setFrameSizeAndRate(512, 48000);
  ASSERT_EQ(driver.start(), 1) << "a run that only plays needs no recording device";
  EXPECT_EQ(driver.isRunning(), 1);
  ASSERT_NE(driver.playbackThread, nullptr);
  EXPECT_EQ(driver.captureThread, nullptr);
  EXPECT_TRUE(waitUntil([&] { return client.blockCount() >= 4; }, 30000))
      << "the playback thread triggers the host";
  EXPECT_EQ(driver.stop(), 1);
  EXPECT_EQ(driver.isRunning(), 0);
}

TEST_F(WineNoCapture, ARunThatNeedsTheCardInputSideDoesNotStart) {
  client.record = false;
  client.sides = kBothSides;
  DSDriver driver(GetDesktopWindow(), client);
  driver.setFrameSizeAndRate(512, 48000);
  EXPECT_EQ(driver.start(), 0) << "the card input side has no recording device";
  EXPECT_EQ(driver.isRunning(), 0);
  EXPECT_EQ(driver.playbackThread, nullptr) << "the playback direction was released too";
  EXPECT_EQ(driver.playbackDeviceObject, nullptr);
  EXPECT_TRUE(handlesHeldBy(driver).empty());
  EXPECT_EQ(client.blockCount(), 0);
}

}  // namespace

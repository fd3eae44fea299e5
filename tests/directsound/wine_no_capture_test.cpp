// The driver on Wine's own DirectSound on a machine without a recording
// device (tests/directsound/without_capture_device.sh): the run plays, the
// playback thread paces the host for both card sides, and the card input side
// reads silence.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drivers/card_port.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/directsound/dsound_api.h"
#include "tests/directsound/ds_test_support.h"

namespace {

constexpr int32_t kBothSides = 3;

TEST(WineWithoutCaptureDevice, TheCaptureDeviceCannotBeOpenedHere) {
  IDirectSoundCapture8* device = nullptr;
  const HRESULT created = systemDirectSoundApi().captureCreate8(nullptr, &device, nullptr);
  if (SUCCEEDED(created) && device) device->Release();
  EXPECT_FALSE(SUCCEEDED(created)) << "run under without_capture_device.sh";
}

class WineNoCapture : public DirectSoundTest {};

TEST_F(WineNoCapture, PlaybackStreamsAndPacesBothSidesAndTheInputSideIsSilent) {
  client.record = false;
  client.sides = kBothSides;
  DSDriver driver(GetDesktopWindow(), client);
  driver.setFrameSizeAndRate(512, 48000);
  ASSERT_EQ(driver.start(), 1) << "a run without a recording device still plays";
  EXPECT_EQ(driver.isRunning(), 1);
  ASSERT_NE(driver.playbackThread, nullptr);
  EXPECT_EQ(driver.captureThread, nullptr);
  EXPECT_TRUE(waitUntil([&] { return client.blockCount() >= 4; }, 30000))
      << "the playback thread triggers the host";

  std::vector<double> left(512, 1.0), right(512, 1.0);
  ChannelView views[2] = {{left.data(), 512}, {right.data(), 512}};
  int32_t position = 0;
  driver.readFrame(views, 2, position);
  EXPECT_EQ(left, std::vector<double>(512, 0.0));
  EXPECT_EQ(right, std::vector<double>(512, 0.0));
  EXPECT_EQ(driver.stop(), 1);
  EXPECT_EQ(driver.isRunning(), 0);
}

}  // namespace

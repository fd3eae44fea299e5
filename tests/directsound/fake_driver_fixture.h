// A DSDriver on fake DirectSound, handed the fixture's recording client.
// The test drives the service threads by setting the notification events the
// driver gave the fakes, and waits for what each wake-up visibly does.
#pragma once

#include <cstring>
#include <memory>

#include "drivers/directsound/ds_driver.h"
#include "tests/directsound/ds_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"

class FakeDriverTest : public DirectSoundTest {
 protected:
  void SetUp() override {
    DirectSoundTest::SetUp();
    // The host's window, as LoadEffect hands it over.
    hostWindow = CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hostWindow, nullptr);
    // Both card sides in use unless a test says otherwise: a run opens
    // both directions.
    client.sides = 3;
    driver.reset(new DSDriver(hostWindow, client));
  }
  void TearDown() override {
    // The service threads end while `driver` still names the object (a
    // block handler reads through it; reset empties it before the
    // destructor runs), and before the fakes go.
    if (driver) driver->stop();
    driver.reset();
    if (hostWindow) DestroyWindow(hostWindow);
    DirectSoundTest::TearDown();
  }

  // Starts at 44100 Hz with frame size 512 (blocks of 4608 frames) for the
  // card sides `roles`, which open their directions: playback for the card
  // output side (1), capture for the card input side (2).
  void startStreaming(int32_t roles) {
    client.sides = roles;
    driver->setFrameSizeAndRate(512, 44100);
    ASSERT_EQ(driver->start(), 1);
    if (roles & 1) {
      ASSERT_NE(world.playbackEvent(1), nullptr);
    }
    if (roles & 2) {
      ASSERT_NE(world.captureEvent(1), nullptr);
    }
  }

  DWORD blockBytes() const { return static_cast<DWORD>(driver->blockLength) * 4; }

  // Sets one notification event and waits until the woken thread has asked
  // the client whether anyone still processes: the event is then consumed, and what
  // the thread does for it follows before its next wake-up, unless a stop
  // comes first (the thread then ends without serving).
  void notify(HANDLE event) {
    const int before = processingQueries();
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(waitUntil([&] { return processingQueries() > before; }));
  }

  // Notifies and waits until the thread has finished the block's buffer copy.
  void servePlayback(int block) {
    const int before = world.count("PlaybackBuffer::Unlock");
    notify(world.playbackEvent(block));
    ASSERT_TRUE(waitUntil([&] { return world.count("PlaybackBuffer::Unlock") > before; }));
  }
  void serveCapture(int block) {
    const int before = world.count("CaptureBuffer::Unlock");
    notify(world.captureEvent(block));
    ASSERT_TRUE(waitUntil([&] { return world.count("CaptureBuffer::Unlock") > before; }));
  }

  std::vector<int16_t> playedBlock(int block) {
    const std::vector<uint8_t> bytes =
        world.playbackBuffers().back()->memory.read(block * blockBytes(), blockBytes());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
  }

  // Block b's test samples, interleaved as the playback buffer holds them.
  std::vector<int16_t> interleavedTestBlock(int block) {
    std::vector<int16_t> samples;
    for (int n = 0; n < driver->blockLength; ++n) {
      samples.push_back(testSample(block, 0, n));
      samples.push_back(testSample(block, 1, n));
    }
    return samples;
  }

  fake_dsound::World world;
  HWND hostWindow = nullptr;
  std::unique_ptr<DSDriver> driver;
};

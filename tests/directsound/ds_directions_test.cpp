// Each direction of a run on its own: a machine without a recording device
// (or without a playback device) still streams the other way and paces the
// host; a start that opens neither reports it and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/card_port.h"
#include "tests/directsound/ds_ring_peer.h"
#include "tests/directsound/fake_driver_fixture.h"

namespace {

constexpr int32_t kCardOutputOnly = 1;
constexpr int32_t kCardInputOnly = 2;
constexpr int32_t kBothSides = 3;

class DSDirections : public FakeDriverTest {
 protected:
  // Starts at 44100 Hz with frame size 512 (blocks of 4608 frames), whatever
  // opens.
  int startWith(int32_t sides) {
    client.sides = sides;
    driver->setFrameSizeAndRate(512, 44100);
    return driver->start();
  }

  // Sets one block event and waits until the woken thread has asked whether
  // the host still processes: the event is consumed.
  void wake(HANDLE event) {
    const int before = processingQueries();
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(waitUntil([&] { return processingQueries() > before; }));
  }

  // What the card input side reads from the capture store: one host frame.
  std::vector<double> readInputFrame(int channel) {
    std::vector<double> left(512, 1.0), right(512, 1.0);
    ChannelView views[2] = {{left.data(), 512}, {right.data(), 512}};
    int32_t position = 0;
    driver->readFrame(views, 2, position);
    return channel == 0 ? left : right;
  }
};

TEST_F(DSDirections, WithoutACaptureDeviceThePlaybackThreadPacesEverySideAndInputIsSilent) {
  world.fail("DirectSoundCaptureCreate8", DSERR_NODRIVER);
  for (int32_t sides : {kCardOutputOnly, kBothSides, kCardInputOnly}) {
    ASSERT_EQ(startWith(sides), 1) << "sides " << sides;
    EXPECT_EQ(driver->isRunning(), 1);
    ASSERT_NE(driver->playbackThread, nullptr);
    EXPECT_EQ(driver->captureThread, nullptr);
    EXPECT_EQ(world.count("PlaybackBuffer::Play"), 1);

    const int64_t before = client.blockCount();
    for (int block : {0, 1}) {
      const int unlocks = world.count("PlaybackBuffer::Unlock");
      wake(world.playbackEvent(block));
      ASSERT_TRUE(waitUntil([&] { return world.count("PlaybackBuffer::Unlock") > unlocks; }));
    }
    ASSERT_TRUE(waitUntil([&] { return client.blockCount() == before + 2; }))
        << "sides " << sides << ": the playback thread tells the host of each block";
    EXPECT_EQ(readInputFrame(0), std::vector<double>(512, 0.0)) << "sides " << sides;
    EXPECT_EQ(readInputFrame(1), std::vector<double>(512, 0.0)) << "sides " << sides;
    driver->stop();
    EXPECT_TRUE(world.everythingReleased()) << "sides " << sides;
    world.clearCalls();
  }
}

TEST_F(DSDirections, WithoutAPlaybackDeviceTheCaptureThreadPacesEverySide) {
  world.fail("DirectSoundCreate8", DSERR_NODRIVER);
  for (int32_t sides : {kCardOutputOnly, kBothSides, kCardInputOnly}) {
    ASSERT_EQ(startWith(sides), 1) << "sides " << sides;
    ASSERT_NE(driver->captureThread, nullptr);
    EXPECT_EQ(driver->playbackThread, nullptr);
    EXPECT_EQ(world.count("CaptureBuffer::Start"), 1);

    const int64_t before = client.blockCount();
    for (int block : {0, 1}) wake(world.captureEvent(block));
    ASSERT_TRUE(waitUntil([&] { return client.blockCount() == before + 2; }))
        << "sides " << sides << ": the capture thread tells the host of each block";
    driver->stop();
    EXPECT_TRUE(world.everythingReleased()) << "sides " << sides;
    world.clearCalls();
  }
}

struct FailingStep {
  const char* call;
  HRESULT result;
  bool playbackSide;
};

TEST_F(DSDirections, AStepThatFailsReleasesItsDirectionAtOnceAndTheOtherStreams) {
  client.record = false;
  const FailingStep steps[] = {
      {"DirectSoundCreate8", DSERR_NODRIVER, true},
      {"DirectSound8::SetCooperativeLevel", DSERR_GENERIC, true},
      {"DirectSound8::CreateSoundBuffer", DSERR_OUTOFMEMORY, true},
      {"PlaybackBuffer::QueryInterface(IDirectSoundBuffer8)", E_NOINTERFACE, true},
      {"PlaybackBuffer::QueryInterface(IDirectSoundNotify)", E_NOINTERFACE, true},
      {"DirectSoundCaptureCreate8", DSERR_NODRIVER, false},
      {"DirectSoundCapture8::CreateCaptureBuffer", DSERR_BADFORMAT, false},
      {"CaptureBuffer::QueryInterface(IDirectSoundCaptureBuffer8)", E_NOINTERFACE, false},
      {"CaptureBuffer::QueryInterface(IDirectSoundNotify)", E_NOINTERFACE, false},
  };
  const int threadsBefore = processThreadCount();
  const int handlesBefore = processHandleCount();
  for (const FailingStep& step : steps) {
    fake_dsound::World local;
    local.fail(step.call, step.result);
    DSDriver fresh(nullptr, client);
    EXPECT_EQ(fresh.start(), 1) << step.call;
    EXPECT_EQ(fresh.isRunning(), 1) << step.call;
    EXPECT_EQ(fresh.playbackThread != nullptr, !step.playbackSide) << step.call;
    EXPECT_EQ(fresh.captureThread != nullptr, step.playbackSide) << step.call;
    EXPECT_EQ(processThreadCount(), threadsBefore + 1) << step.call;
    EXPECT_EQ(local.count("PlaybackBuffer::Play"), step.playbackSide ? 0 : 1) << step.call;
    EXPECT_EQ(local.count("CaptureBuffer::Start"), step.playbackSide ? 1 : 0) << step.call;
    const char* side = step.playbackSide ? "Playback" : "Capture";
    bool failedSideGone = true;
    for (auto* o : local.notifies()) {
      if (o->kind() == std::string(side) + "Notify" && !o->destroyed()) failedSideGone = false;
    }
    if (step.playbackSide) {
      for (auto* o : local.playbackDevices()) failedSideGone = failedSideGone && o->destroyed();
    } else {
      for (auto* o : local.captureDevices()) failedSideGone = failedSideGone && o->destroyed();
    }
    EXPECT_TRUE(failedSideGone) << step.call << ": released at once";
    const std::vector<HANDLE> held = handlesHeldBy(fresh);

    EXPECT_EQ(fresh.stop(), 1) << step.call;
    EXPECT_EQ(fresh.isRunning(), 0) << step.call;
    EXPECT_TRUE(local.everythingReleased()) << step.call;
    EXPECT_EQ(processThreadCount(), threadsBefore) << step.call;
    EXPECT_EQ(processHandleCount(), handlesBefore) << step.call;
    for (HANDLE h : held) EXPECT_TRUE(handleIsClosed(h)) << step.call;
  }
}

TEST_F(DSDirections, AStartThatOpensNeitherDirectionFailsLeavesNothingAndTheNextStartTriesAgain) {
  client.record = false;
  const int threadsBefore = processThreadCount();
  const int handlesBefore = processHandleCount();
  world.fail("DirectSoundCreate8", DSERR_NODRIVER, 1);
  world.fail("DirectSoundCaptureCreate8", DSERR_NODRIVER, 1);
  EXPECT_EQ(startWith(kBothSides), 0);
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_EQ(driver->playbackThread, nullptr);
  EXPECT_EQ(driver->captureThread, nullptr);
  EXPECT_TRUE(handlesHeldBy(*driver).empty());
  EXPECT_EQ(processThreadCount(), threadsBefore);
  EXPECT_EQ(processHandleCount(), handlesBefore);
  EXPECT_TRUE(world.everythingReleased());
  EXPECT_EQ(DSRingTestPeer::capture(*driver, 0), nullptr) << "no stores for a run that is not";

  // The devices are back: the next start opens both.
  EXPECT_EQ(driver->start(), 1);
  EXPECT_EQ(driver->isRunning(), 1);
  EXPECT_NE(driver->playbackThread, nullptr);
  EXPECT_NE(driver->captureThread, nullptr);
  EXPECT_EQ(world.count("PlaybackBuffer::Play"), 1);
  EXPECT_EQ(world.count("CaptureBuffer::Start"), 1);
}

}  // namespace

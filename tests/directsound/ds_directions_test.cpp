// The directions of a run: only those of the card sides in use are opened,
// so a machine without a recording device still plays for the card output
// side alone; a side in use whose direction fails at any step fails the
// start, which reports it and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/card_port.h"
#include "tests/directsound/ds_ring_peer.h"
#include "tests/directsound/fake_driver_fixture.h"

namespace {

// The values are bits: 1 and 2 combine to 3 for both sides.
constexpr int32_t kCardOutputOnly = 1;
constexpr int32_t kCardInputOnly = 2;
constexpr int32_t kBothSides = 3;

class DSDirections : public FakeDriverTest {
 protected:
  // Starts at 44100 Hz with frame size 512 (blocks of 4608 frames), whatever
  // opens.
  int startWith(int32_t sides) {
    // The sides must be set before start, which decides from them what to open. A side added later
    // gets no direction during that run.
    client.sides = sides;
    driver->setFrameSizeAndRate(512, 44100);
    return driver->start();
  }

  // Sets one block event and waits until the woken thread has asked whether
  // the host still processes: the event is consumed.
  void wake(HANDLE event) {
    // The count has to be read before the event is set. Read afterwards, it could already include
    // the query waited for, and the wait would then run out.
    const int before = processingQueries();
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(waitUntil([&] { return processingQueries() > before; }));
  }

  // What the card input side reads from the capture store: one host frame.
  std::vector<double> readInputFrame(int channel) {
    // Filled with 1.0 so that a result of silence proves the driver wrote zeros and did not just
    // leave the views alone.
    std::vector<double> left(512, 1.0), right(512, 1.0);
    ChannelView views[2] = {{left.data(), 512}, {right.data(), 512}};
    int32_t position = 0;
    driver->readFrame(views, 2, position);
    return channel == 0 ? left : right;
  }
};

TEST_F(DSDirections, ARunOpensOnlyTheDirectionsOfTheSidesInUse) {
  const struct {
    int32_t sides;
    int playbackDevices;
    int captureDevices;
  } cases[] = {{kCardOutputOnly, 1, 0}, {kCardInputOnly, 0, 1}, {kBothSides, 1, 1}};
  // One driver goes through all three runs, so each must be stopped before the next, and the calls
  // cleared so that the counts belong to a single run.
  for (const auto& c : cases) {
    ASSERT_EQ(startWith(c.sides), 1) << "sides " << c.sides;
    EXPECT_EQ(world.count("DirectSoundCreate8"), c.playbackDevices) << "sides " << c.sides;
    EXPECT_EQ(world.count("DirectSoundCaptureCreate8"), c.captureDevices)
        << "sides " << c.sides << ": no capture device for a run that only plays";
    // A service thread exists exactly for each direction opened, so its handle tells whether that
    // direction runs.
    EXPECT_EQ(driver->playbackThread != nullptr, c.playbackDevices == 1) << "sides " << c.sides;
    EXPECT_EQ(driver->captureThread != nullptr, c.captureDevices == 1) << "sides " << c.sides;
    driver->stop();
    EXPECT_TRUE(world.everythingReleased()) << "sides " << c.sides;
    world.clearCalls();
  }
}

TEST_F(DSDirections, WithoutACaptureDeviceTheCardOutputSidePlaysAndTheInputSideFailsTheStart) {
  // With no call count the failure stays armed for the whole test, so it also meets the two starts
  // at the end.
  world.fail("DirectSoundCaptureCreate8", DSERR_NODRIVER);
  ASSERT_EQ(startWith(kCardOutputOnly), 1);
  ASSERT_NE(driver->playbackThread, nullptr);
  EXPECT_EQ(driver->captureThread, nullptr);
  const int64_t before = client.blockCount();
  for (int block : {0, 1}) {
    // The wait in wake ends when the thread asks about the host, which need not mean the block is
    // copied. Waiting for one more Unlock makes sure block 0 is finished before block 1 is
    // notified.
    const int unlocks = world.count("PlaybackBuffer::Unlock");
    wake(world.playbackEvent(block));
    ASSERT_TRUE(waitUntil([&] { return world.count("PlaybackBuffer::Unlock") > unlocks; }));
  }
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() == before + 2; }))
      << "the playback thread tells the host of each block";
  // A card input side that arrives during the run reads silence.
  client.sides = kBothSides;
  EXPECT_EQ(readInputFrame(0), std::vector<double>(512, 0.0));
  EXPECT_EQ(readInputFrame(1), std::vector<double>(512, 0.0));
  driver->stop();
  EXPECT_TRUE(world.everythingReleased());

  // With both sides in use, the working playback direction does not save the start: it has to be
  // released again along with the rest.
  for (int32_t sides : {kBothSides, kCardInputOnly}) {
    world.clearCalls();
    EXPECT_EQ(startWith(sides), 0) << "sides " << sides;
    EXPECT_EQ(driver->isRunning(), 0) << "sides " << sides;
    EXPECT_TRUE(handlesHeldBy(*driver).empty()) << "sides " << sides;
    EXPECT_TRUE(world.everythingReleased()) << "sides " << sides;
  }
}

TEST_F(DSDirections, WithoutAPlaybackDeviceTheCardInputSideRecordsAndTheOutputSideFailsTheStart) {
  world.fail("DirectSoundCreate8", DSERR_NODRIVER);
  ASSERT_EQ(startWith(kCardInputOnly), 1);
  ASSERT_NE(driver->captureThread, nullptr);
  EXPECT_EQ(driver->playbackThread, nullptr);
  // Taken after the start, so the comparison below counts just the two blocks notified here, one
  // per event.
  const int64_t before = client.blockCount();
  for (int block : {0, 1}) wake(world.captureEvent(block));
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() == before + 2; }))
      << "the capture thread tells the host of each block";
  driver->stop();
  EXPECT_TRUE(world.everythingReleased());

  // The mirror of the capture case: a working capture direction cannot make up for the missing
  // playback one.
  for (int32_t sides : {kBothSides, kCardOutputOnly}) {
    world.clearCalls();
    EXPECT_EQ(startWith(sides), 0) << "sides " << sides;
    EXPECT_EQ(driver->isRunning(), 0) << "sides " << sides;
    EXPECT_TRUE(world.everythingReleased()) << "sides " << sides;
  }
}

// A call that can fail during opening. The flag says which direction makes the call, and so which
// side can still run alone while the failure is armed.
struct FailingStep {
  const char* call;
  HRESULT result;
  bool playbackSide;
};

// Each step takes one driver through four starts: both sides with the failure, the other side
// alone, both sides meeting the failure armed again, and both sides without it. This shows that a
// failed start leaves no state that spoils a later one.
TEST_F(DSDirections, AStepThatFailsFailsTheStartReleasesEverythingAndTheNextStartTriesAgain) {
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
  // Taken once before the loop, so a thread or handle left by one step would also show in the
  // steps after it.
  const int threadsBefore = processThreadCount();
  const int handlesBefore = processHandleCount();
  for (const FailingStep& step : steps) {
    // A world for each step starts its counts at zero and keeps an armed failure from reaching the
    // next step.
    fake_dsound::World local;
    local.fail(step.call, step.result, 1);
    client.sides = kBothSides;
    DSDriver fresh(nullptr, client);
    EXPECT_EQ(fresh.start(), 0) << step.call;
    EXPECT_EQ(fresh.isRunning(), 0) << step.call;
    EXPECT_EQ(fresh.playbackThread, nullptr) << step.call;
    EXPECT_EQ(fresh.captureThread, nullptr) << step.call;
    // Neither buffer may start to run before both directions are open. Otherwise a failing capture
    // step would show a Play that had to be taken back.
    EXPECT_EQ(local.count("PlaybackBuffer::Play"), 0) << step.call;
    EXPECT_EQ(local.count("CaptureBuffer::Start"), 0) << step.call;
    EXPECT_TRUE(handlesHeldBy(fresh).empty()) << step.call;
    EXPECT_TRUE(local.everythingReleased()) << step.call;
    EXPECT_EQ(processThreadCount(), threadsBefore) << step.call;
    EXPECT_EQ(processHandleCount(), handlesBefore) << step.call;

    // Only the other side in use: the failing direction is not opened, so
    // the failure stays armed for the next start of both.
    client.sides = step.playbackSide ? kCardInputOnly : kCardOutputOnly;
    local.fail(step.call, step.result, 1);
    EXPECT_EQ(fresh.start(), 1) << step.call;
    // One direction means one service thread. Two would mean the unused side had been opened as
    // well.
    EXPECT_EQ(processThreadCount(), threadsBefore + 1) << step.call;
    EXPECT_EQ(fresh.stop(), 1) << step.call;

    client.sides = kBothSides;
    EXPECT_EQ(fresh.start(), 0) << step.call << ": the failure left is met here";
    // The one-sided run has already recorded a Play or a Start. Without clearing, that count would
    // be 2 after the last start instead of 1.
    local.clearCalls();
    EXPECT_EQ(fresh.start(), 1) << step.call << ": the next start tries again";
    EXPECT_EQ(local.count("PlaybackBuffer::Play"), 1) << step.call;
    EXPECT_EQ(local.count("CaptureBuffer::Start"), 1) << step.call;
    EXPECT_EQ(fresh.stop(), 1) << step.call;
    EXPECT_TRUE(local.everythingReleased()) << step.call;
    EXPECT_EQ(processThreadCount(), threadsBefore) << step.call;
    EXPECT_EQ(processHandleCount(), handlesBefore) << step.call;
  }
}

TEST_F(DSDirections, AStartThatOpensNeitherDirectionFailsLeavesNothingAndTheNextStartTriesAgain) {
  client.record = false;
  const int threadsBefore = processThreadCount();
  const int handlesBefore = processHandleCount();
  // Each failure lasts for one call, and the start at the end has to succeed. The first start must
  // therefore use up both, which means it tries the capture device even after the playback device
  // was refused.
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

// Opening and closing a DirectSound run on fake devices: what is created, in
// which order and with which descriptions, and that close releases exactly
// what open made, however far open got.
#include <gtest/gtest.h>

#include <string>

#include "tests/directsound/ds_ring_peer.h"
#include "tests/directsound/fake_driver_fixture.h"

namespace {

using fake_dsound::Call;

// The fake world knows this device only after a test adds it. Until then, choosing it stands for a
// device that has vanished.
constexpr GUID kChosenDevice = {0x9abcdef0, 0x1111, 0x2222, {3, 3, 4, 4, 5, 5, 6, 6}};

// The order matters as well as the calls. Playback is opened completely, then capture, and only
// then do the buffers run, capture first. Notification positions come before Start and Play
// because DirectSound takes them only for a stopped buffer. Each first buffer interface is
// released as soon as its 8 interface has been obtained.
const std::vector<std::string> kOpenCalls = {
    "DirectSoundCreate8",
    "DirectSound8::SetCooperativeLevel",
    "DirectSound8::CreateSoundBuffer",
    "PlaybackBuffer::QueryInterface(IDirectSoundBuffer8)",
    "PlaybackBuffer::Release",
    "PlaybackBuffer::QueryInterface(IDirectSoundNotify)",
    "PlaybackNotify::SetNotificationPositions",
    "PlaybackNotify::Release",
    "DirectSoundCaptureCreate8",
    "DirectSoundCapture8::CreateCaptureBuffer",
    "CaptureBuffer::QueryInterface(IDirectSoundCaptureBuffer8)",
    "CaptureBuffer::Release",
    "CaptureBuffer::QueryInterface(IDirectSoundNotify)",
    "CaptureNotify::SetNotificationPositions",
    "CaptureNotify::Release",
    "CaptureBuffer::Start",
    "PlaybackBuffer::Play",
};

// Both buffers stop before either device is released. There is no Release for a buffer here: the
// buffers end with their devices, which the reference counts in the close test confirm.
const std::vector<std::string> kCloseCalls = {
    "CaptureBuffer::Stop",
    "PlaybackBuffer::Stop",
    "DirectSound8::Release",
    "DirectSoundCapture8::Release",
};

// The fake records arguments as integers, so windows and events have to be compared in that form.
uintptr_t word(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A frame is two channels of two bytes, so 4 bytes. At 44100 Hz that makes 176400 bytes per
// second.
void expectStereo16(const WAVEFORMATEX& f, DWORD rate, const char* which) {
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM) << which;
  EXPECT_EQ(f.nChannels, 2) << which;
  EXPECT_EQ(f.nSamplesPerSec, rate) << which;
  EXPECT_EQ(f.nAvgBytesPerSec, rate * 4) << which;
  EXPECT_EQ(f.nBlockAlign, 4) << which;
  EXPECT_EQ(f.wBitsPerSample, 16) << which;
  EXPECT_EQ(f.cbSize, 0) << which;
}

using DSDriverOpenClose = FakeDriverTest;

// The leak checks below stand on this count: it must see one handle come and go.
TEST(ProcessHandleCount, SeesAnEventOpenedAndClosed) {
  const int before = processHandleCount();
  ASSERT_GT(before, 0);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(processHandleCount(), before + 1);
  CloseHandle(event);
  EXPECT_EQ(processHandleCount(), before);
}

TEST_F(DSDriverOpenClose, OpensBuffersOfTwoBlocksNotifiedAtEachBlocksLastByte) {
  startStreaming(3);
  EXPECT_EQ(world.callNames(), kOpenCalls);

  // 44100 Hz, frame size 512: blocks of 4608 frames, 18432 bytes.
  EXPECT_EQ(driver->blockLength, 4608);
  const DSBUFFERDESC& p = world.playbackDesc;
  // The size holds for four-byte pointers: four DWORDs make 16, the format pointer 4 and the GUID
  // 16. The capture description's 28 is counted the same way, from five DWORDs and two pointers.
  EXPECT_EQ(p.dwSize, 36u);
  EXPECT_EQ(p.dwFlags, 0x18100u);
  // Two blocks of 18432 bytes, so one can be copied while the other is in use.
  EXPECT_EQ(p.dwBufferBytes, 36864u);
  EXPECT_EQ(p.dwReserved, 0u);
  EXPECT_TRUE(p.guid3DAlgorithm == GUID_NULL);
  expectStereo16(world.playbackFormat, 44100, "playback");
  const DSCBUFFERDESC& c = world.captureDesc;
  EXPECT_EQ(c.dwSize, 28u);
  EXPECT_EQ(c.dwFlags, 0x80000000u);
  EXPECT_EQ(c.dwBufferBytes, 36864u);
  EXPECT_EQ(c.dwReserved, 0u);
  EXPECT_EQ(c.dwFXCount, 0u);
  EXPECT_EQ(c.lpDSCFXDesc, nullptr);
  expectStereo16(world.captureFormat, 44100, "capture");

  EXPECT_EQ(world.callsNamed("DirectSound8::SetCooperativeLevel")[0].args,
            (std::vector<uintptr_t>{word(hostWindow), DSSCL_PRIORITY}));
  EXPECT_EQ(world.callsNamed("DirectSound8::CreateSoundBuffer")[0].args,
            (std::vector<uintptr_t>{36, 0x18100, 36864, 0}));
  // The arguments are the number of positions, then an offset and an event for each. Block 0
  // covers bytes 0 to 18431 and block 1 covers 18432 to 36863. The events must follow the same
  // order, because the event that fires tells which block is finished.
  EXPECT_EQ(world.callsNamed("PlaybackNotify::SetNotificationPositions")[0].args,
            (std::vector<uintptr_t>{2, 18431, word(driver->playbackEvents[0]), 36863,
                                    word(driver->playbackEvents[1])}));
  EXPECT_EQ(world.callsNamed("CaptureNotify::SetNotificationPositions")[0].args,
            (std::vector<uintptr_t>{2, 18431, word(driver->captureEvents[0]), 36863,
                                    word(driver->captureEvents[1])}));
  EXPECT_EQ(world.callsNamed("CaptureBuffer::Start")[0].args, std::vector<uintptr_t>{DSCBSTART_LOOPING});
  EXPECT_EQ(world.callsNamed("PlaybackBuffer::Play")[0].args,
            (std::vector<uintptr_t>{0, 0, DSBPLAY_LOOPING}));

  // The driver holds the buffers' 8 interfaces and nothing of the first ones.
  EXPECT_EQ(world.playbackBuffers()[0]->refs(), 1);
  EXPECT_EQ(world.captureBuffers()[0]->refs(), 1);
  EXPECT_EQ(world.notifies()[0]->refs(), 0);
  EXPECT_EQ(world.notifies()[1]->refs(), 0);
}

TEST_F(DSDriverOpenClose, OpenPreparesAFreshRunWithZeroedStoresAndUrgentThreads) {
  startStreaming(3);
  // The two indexes start on different slots, so the host's first samples do not go into the slot
  // that is read first.
  EXPECT_EQ(DSRingTestPeer::writeSlot(*driver), 1);
  EXPECT_EQ(DSRingTestPeer::readSlot(*driver), 0);
  EXPECT_EQ(driver->clock().blocksCounted(), 0);
  EXPECT_FALSE(driver->clock().started()) << "the first trigger is still to come";
  // Covers the capture store and both playback slots in each channel. ASSERT ends the test at the
  // first wrong sample, where EXPECT could report thousands.
  for (int n = 0; n < driver->blockLength; ++n) {
    for (int ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(DSRingTestPeer::capture(*driver, ch)[n], 0);
      ASSERT_EQ(DSRingTestPeer::playback(*driver, 0, ch)[n], 0);
      ASSERT_EQ(DSRingTestPeer::playback(*driver, 1, ch)[n], 0);
    }
  }
  ASSERT_NE(DSRingTestPeer::playbackInterleave(*driver), nullptr);
  ASSERT_NE(DSRingTestPeer::captureInterleave(*driver), nullptr);
  EXPECT_EQ(GetThreadPriority(driver->playbackThread), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(GetThreadPriority(driver->captureThread), THREAD_PRIORITY_TIME_CRITICAL);
  // A timeout of zero only asks whether the event is set. A new run must find it clear.
  EXPECT_EQ(WaitForSingleObject(driver->stopEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(DSDriverOpenClose, CloseEndsTheThreadsThenStopsReleasesAndClosesEverything) {
  client.record = false;
  const int threadsBefore = processThreadCount();
  const int handlesBefore = processHandleCount();
  startStreaming(3);
  EXPECT_EQ(processThreadCount(), threadsBefore + 2);
  // Two threads, two block events for each direction and the stop event make seven. The list has
  // to be copied before stop, because the driver forgets its handles there.
  const std::vector<HANDLE> held = handlesHeldBy(*driver);
  ASSERT_EQ(held.size(), 7u);
  // Drops the calls made while opening, so that the list compared below holds only what close
  // does.
  world.clearCalls();

  driver->stop();
  EXPECT_EQ(world.callNames(), kCloseCalls);
  EXPECT_EQ(processThreadCount(), threadsBefore);
  EXPECT_EQ(processHandleCount(), handlesBefore);
  for (HANDLE h : held) EXPECT_TRUE(handleIsClosed(h)) << h;
  EXPECT_TRUE(handlesHeldBy(*driver).empty());
  EXPECT_TRUE(world.everythingReleased());
  EXPECT_EQ(world.playbackBuffers()[0]->refsWhenDeviceWent.load(), 1)
      << "the buffer ends with its device, holding only the driver's reference";
  EXPECT_EQ(world.captureBuffers()[0]->refsWhenDeviceWent.load(), 1);
  EXPECT_EQ(driver->playbackDeviceObject, nullptr);
  EXPECT_EQ(driver->captureDeviceObject, nullptr);
  EXPECT_EQ(driver->playbackBuffer, nullptr);
  EXPECT_EQ(driver->captureBuffer, nullptr);
  EXPECT_EQ(DSRingTestPeer::playback(*driver, 0, 0), nullptr);
  EXPECT_EQ(DSRingTestPeer::capture(*driver, 1), nullptr);
  EXPECT_EQ(DSRingTestPeer::playbackInterleave(*driver), nullptr);
}

// A buffer that never notifies leaves its side without a block: the start
// fails as when that direction cannot open, whichever step refused.
TEST_F(DSDriverOpenClose, ADirectionThatCannotNotifyOrRunFailsTheStartAndLeavesNothing) {
  client.record = false;
  const char* const refusals[] = {
      "PlaybackNotify::SetNotificationPositions",
      "CaptureNotify::SetNotificationPositions",
      "PlaybackBuffer::Play",
      "CaptureBuffer::Start",
  };
  const int threadsBefore = processThreadCount();
  const int handlesBefore = processHandleCount();
  // Each refusal is tried with both sides and with its own side alone, which makes eight starts.
  // The combination that never opens the refused direction is skipped.
  for (const char* refused : refusals) {
    for (int32_t sides : {1, 2, 3}) {
      // Finding the text at position 0 means the name begins with it.
      // PlaybackNotify::SetNotificationPositions thus belongs to bit 1, and sides 2 is skipped
      // because 2 & 1 is 0.
      const bool playbackStep = std::string(refused).rfind("Playback", 0) == 0;
      if (!(sides & (playbackStep ? 1 : 2))) continue;  // that direction is not opened
      fake_dsound::World local;
      // Refused on every call, not just once, so trying the same step again would not get the run
      // open.
      local.fail(refused, DSERR_GENERIC);
      client.sides = sides;
      DSDriver fresh(nullptr, client);
      EXPECT_EQ(fresh.start(), 0) << refused << ", sides " << sides;
      EXPECT_EQ(fresh.isRunning(), 0) << refused << ", sides " << sides;
      EXPECT_TRUE(handlesHeldBy(fresh).empty()) << refused << ", sides " << sides;
      EXPECT_TRUE(local.everythingReleased()) << refused << ", sides " << sides;
      EXPECT_EQ(processThreadCount(), threadsBefore) << refused << ", sides " << sides;
      EXPECT_EQ(processHandleCount(), handlesBefore) << refused << ", sides " << sides;
      // A stop after a failed start has nothing to end and still answers 1.
      EXPECT_EQ(fresh.stop(), 1);
    }
  }
}

TEST_F(DSDriverOpenClose, AVanishedCaptureDeviceFallsBackToTheDefaultAndIsForgotten) {
  // The device is never added to the world, so the first creation fails and the driver makes a
  // second one for the default. The recorded argument is 1 for the chosen device and 0 for the
  // default.
  driver->captureDevice = kChosenDevice;
  driver->start();
  const std::vector<Call> creations = world.callsNamed("DirectSoundCaptureCreate8");
  ASSERT_EQ(creations.size(), 2u);
  EXPECT_EQ(creations[0].args, std::vector<uintptr_t>{1});
  EXPECT_TRUE(creations[0].device == kChosenDevice);
  EXPECT_EQ(creations[1].args, std::vector<uintptr_t>{0});
  EXPECT_TRUE(isDefaultDevice(driver->captureDevice));
  EXPECT_EQ(world.count("CaptureBuffer::Start"), 1);
  EXPECT_EQ(world.count("PlaybackBuffer::Play"), 1);
}

TEST_F(DSDriverOpenClose, ChosenDevicesThatExistAreOpenedAndKept) {
  // The two sides get different devices, so a driver that mixed them up would fail the comparisons
  // below.
  constexpr GUID kOtherDevice = {0x0fedcba9, 0x7, 0x8, {9, 9, 9, 9, 9, 9, 9, 9}};
  world.addPlaybackDevice(kChosenDevice);
  world.addCaptureDevice(kOtherDevice);
  driver->playbackDevice = kChosenDevice;
  driver->captureDevice = kOtherDevice;
  driver->start();
  ASSERT_EQ(world.count("DirectSoundCreate8"), 1);
  ASSERT_EQ(world.count("DirectSoundCaptureCreate8"), 1);
  EXPECT_TRUE(world.callsNamed("DirectSoundCreate8")[0].device == kChosenDevice);
  EXPECT_TRUE(world.callsNamed("DirectSoundCaptureCreate8")[0].device == kOtherDevice);
  EXPECT_TRUE(driver->playbackDevice == kChosenDevice);
  EXPECT_TRUE(driver->captureDevice == kOtherDevice);
}

// Unlike capture, playback makes a single attempt and keeps the chosen device. The capture buffer
// must not start either, since the whole start fails.
TEST_F(DSDriverOpenClose, AVanishedPlaybackDeviceIsNotReplacedAtOpenAndTheStartFails) {
  driver->playbackDevice = kChosenDevice;
  EXPECT_EQ(driver->start(), 0) << "the card output side has no direction";
  const std::vector<std::string> calls = world.callNames();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "DirectSoundCreate8");
  EXPECT_EQ(world.count("DirectSoundCreate8"), 1) << "no fall-back to the default device";
  EXPECT_EQ(world.count("CaptureBuffer::Start"), 0);
  EXPECT_TRUE(driver->playbackDevice == kChosenDevice) << "only the probe forgets a device";
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_EQ(driver->setFrameSize(512), 512) << "does not count as running";
  EXPECT_TRUE(world.everythingReleased());
}

TEST_F(DSDriverOpenClose, AFrameSizeTooLargeForADirectSoundBufferIsRefusedAndNothingIsMadeForIt) {
  // Even a block of one such frame would need 2 * 268435456 * 4 = 2147483648 bytes, far above
  // DirectSound's limit of 268435455. The call answers with the size that stays in force, 8192.
  EXPECT_EQ(driver->setFrameSize(1 << 28), 8192);
  driver->start();
  // At 8192 a block is a single frame, so two blocks of 4-byte stereo samples take 65536 bytes.
  EXPECT_EQ(world.playbackDesc.dwBufferBytes, 2u * 8192 * 4) << "the run has the size in force";
  EXPECT_EQ(world.captureDesc.dwBufferBytes, 2u * 8192 * 4);
  driver->stop();
  EXPECT_EQ(driver->isRunning(), 0);
}

TEST_F(DSDriverOpenClose, EachRunOpensAgainFromScratch) {
  startStreaming(3);
  driver->stop();
  world.clearCalls();
  driver->start();
  EXPECT_EQ(world.callNames(), kOpenCalls);
  // The world keeps the devices of earlier runs, so two runs leave two entries. A driver that
  // reused its first device would leave one.
  EXPECT_EQ(world.playbackDevices().size(), 2u);
  // The events notified must be those of the new run, because the first run's were closed when it
  // stopped.
  EXPECT_EQ(world.playbackEvent(0), driver->playbackEvents[0]);
  driver->stop();
  EXPECT_TRUE(world.everythingReleased());
}

TEST_F(DSDriverOpenClose, DestroyingARunningDriverEndsItsRunFirst) {
  client.record = false;
  const int threadsBefore = processThreadCount();
  const int handlesBefore = processHandleCount();
  startStreaming(1);
  // Copied while the driver still exists. After the reset there is no object left to ask, and only
  // these values can show that its handles were closed.
  const std::vector<HANDLE> held = handlesHeldBy(*driver);
  driver.reset();
  EXPECT_EQ(processThreadCount(), threadsBefore);
  EXPECT_EQ(processHandleCount(), handlesBefore);
  for (HANDLE h : held) EXPECT_TRUE(handleIsClosed(h));
  EXPECT_TRUE(world.everythingReleased());
}

}  // namespace

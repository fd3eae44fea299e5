// The service threads on fake devices, block by block: which notifications
// are served, what reaches the playback buffer from the ring, what the
// capture channels hold when the host hears of a block, who triggers the
// host, and how the threads end.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "tests/directsound/ds_ring_peer.h"
#include "tests/directsound/fake_driver_fixture.h"

namespace {

// The role values are bits, 1 for the card output side and 2 for the card input side, so
// kBothSides is 1 | 2 = 3.
constexpr int32_t kCardOutputOnly = 1;
constexpr int32_t kCardInputOnly = 2;
constexpr int32_t kBothSides = 3;

// Who sent each trigger, and what the card input side would have read then.
struct TriggerLog {
  // Held while the block handler appends, because either service thread may be the one that runs
  // it. Tests that read the vectors without it stop the driver first.
  std::mutex mutex;
  std::vector<DWORD> senders;
  std::vector<intptr_t> values;
  // One entry per trigger that found capture channels. When there are none the handler logs only
  // the sender and the time stamp, so these two vectors can be shorter than senders.
  std::vector<std::vector<int16_t>> leftAtTrigger;
  std::vector<std::vector<int16_t>> rightAtTrigger;

  int from(DWORD thread) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(senders.begin(), senders.end(), thread));
  }
};

class DSServiceThreads : public FakeDriverTest {
 protected:
  // The base fixture comes first because it creates the driver the handler reads. The handler runs
  // on the thread that triggers the client, so GetCurrentThreadId names the service thread
  // responsible.
  void SetUp() override {
    FakeDriverTest::SetUp();
    client.setBlockHandler([this](int32_t timeStampMs) {
      std::lock_guard<std::mutex> lock(triggers.mutex);
      triggers.senders.push_back(GetCurrentThreadId());
      triggers.values.push_back(timeStampMs);
      const int16_t* left = DSRingTestPeer::capture(*driver, 0);
      const int16_t* right = DSRingTestPeer::capture(*driver, 1);
      if (left) {
        // The samples are copied at the trigger, since the next capture block overwrites the
        // channels.
        triggers.leftAtTrigger.emplace_back(left, left + driver->blockLength);
        triggers.rightAtTrigger.emplace_back(right, right + driver->blockLength);
      }
    });
  }
  void TearDown() override {
    // The threads end before the log they write to goes, and while `driver`,
    // which the handler reads, still names the object.
    if (driver) driver->stop();
    driver.reset();
    // The handler captures this fixture and its log, so it is taken out of the client once no
    // thread can call it any more.
    client.setBlockHandler(nullptr);
    FakeDriverTest::TearDown();
  }

  // Writes straight into the newest capture buffer's memory, which adds no Lock to the call log.
  // It needs a started run: before that there is no buffer, and the block size comes from the
  // driver.
  void fillCaptureBlock(int block, int pattern) {
    const std::vector<int16_t> samples = interleavedTestBlock(pattern);
    world.captureBuffers().back()->memory.write(block * blockBytes(), samples.data(), blockBytes());
  }

  std::vector<uintptr_t> lockOffsets(const std::string& buffer) {
    std::vector<uintptr_t> offsets;
    // The fakes record Lock as offset, bytes, flags, so args[0] is the offset of the block being
    // copied.
    for (const fake_dsound::Call& c : world.callsNamed(buffer + "::Lock")) offsets.push_back(c.args[0]);
    return offsets;
  }

  std::vector<int16_t> testChannel(int pattern, int channel) {
    std::vector<int16_t> samples;
    for (int n = 0; n < driver->blockLength; ++n) samples.push_back(testSample(pattern, channel, n));
    return samples;
  }

  TriggerLog triggers;
};

// The playback thread expects blocks 0, 1, 0, 1 and so on, and skips a notification for the other
// one without losing its place. In 0, 1, 1, 0, 0, 1 the second 1 is skipped because 0 is due, and
// the second 0 because 1 is due, which leaves 0, 1, 0, 1.
TEST_F(DSServiceThreads, PlaybackNotificationsAreServedOnlyInTurn) {
  struct {
    std::vector<int> notifications;
    std::vector<int> blocksServed;
  } const cases[] = {
      {{0, 1, 0, 1}, {0, 1, 0, 1}},
      {{0, 0}, {0}},
      {{1, 0}, {0}},
      {{0, 0, 1}, {0, 1}},
      {{0, 1, 1, 0, 0, 1}, {0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    // The client counts over the whole test, so each case compares against the count at its own
    // start.
    const int64_t triggersBefore = client.blockCount();
    startStreaming(kCardOutputOnly);
    world.clearCalls();
    // notify returns only after the thread has woken. Setting an event that is still signalled has
    // no further effect, so without that wait the two notifications of 0, 0 could merge into one.
    for (int block : c.notifications) notify(world.playbackEvent(block));
    std::vector<uintptr_t> expected;
    // A block is 4608 frames of 4 bytes, so block 1 starts at byte 18432.
    for (int block : c.blocksServed) expected.push_back(block * 18432u);
    const std::string which = ::testing::PrintToString(c.notifications);
    // A stop right after the last wake-up would end the thread before it
    // serves; wait for the blocks, then stop to see that no more came.
    EXPECT_TRUE(waitUntil([&] { return lockOffsets("PlaybackBuffer").size() >= expected.size(); }))
        << which;
    driver->stop();
    EXPECT_EQ(lockOffsets("PlaybackBuffer"), expected) << which;
    EXPECT_EQ(client.blockCount() - triggersBefore, static_cast<int64_t>(c.blocksServed.size()))
        << which << ": skipped notifications trigger nothing";
  }
}

TEST_F(DSServiceThreads, WhatTheWriterPutsInTheRingPlaysOneBlockLaterStartingWithSilence) {
  // The card output side writes one block per trigger into the write slot,
  // under its lock; block k of its output must be the (k+1)th block played.
  std::atomic<int> written{0};
  // Replaces the fixture's logging handler. It runs on the playback thread, so a block is
  // completely written before that thread takes its next notification.
  client.setBlockHandler([&](int32_t) {
    const int block = ++written;
    writeRingSlot(*driver, DSRingTestPeer::writeSlot(*driver), block);
  });
  startStreaming(kCardOutputOnly);
  ASSERT_EQ(DSRingTestPeer::writeSlot(*driver), 1);

  for (int served = 0; served < 6; ++served) {
    const int region = served % 2;
    servePlayback(region);
    // servePlayback waits for the buffer's Unlock, which says nothing about the trigger, so the
    // writer's progress is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return written.load() == served + 1; }));
    if (served == 0) {
      EXPECT_EQ(playedBlock(region), std::vector<int16_t>(2 * driver->blockLength, 0))
          << "the zeroed slot 0 comes first";
    } else {
      // For example, served == 3 fills region 1 with block 3, which the handler wrote when the
      // third block (served == 2) was triggered.
      EXPECT_EQ(playedBlock(region), interleavedTestBlock(served)) << "block " << served;
    }
    // After a serve both indices name the same slot: what the writer fills now is what the next
    // serve plays. After the first serve both are 1, after the second both are 0.
    EXPECT_EQ(DSRingTestPeer::readSlot(*driver), (served + 1) % 2);
    EXPECT_EQ(DSRingTestPeer::writeSlot(*driver), (served + 1) % 2);
  }
}

TEST_F(DSServiceThreads, SlotOneFilledBeforeTheFirstNotificationIsTakenAtTheSecondBlock) {
  startStreaming(kCardOutputOnly);
  // The fixture's handler only logs and writes nothing to the ring, so pattern 7 stays in slot 1
  // until the second block takes it.
  writeRingSlot(*driver, 1, 7);
  servePlayback(0);
  EXPECT_EQ(playedBlock(0), std::vector<int16_t>(2 * driver->blockLength, 0));
  servePlayback(1);
  EXPECT_EQ(playedBlock(1), interleavedTestBlock(7));
}

// The capture thread triggers whenever the card input side is in use, even alongside the output
// side. The playback thread triggers only when the output side is alone, and with no side in use
// nobody does. With both sides a second trigger from playback would run the host twice per block.
TEST_F(DSServiceThreads, TheSidesInUseDecideWhichThreadTriggersTheClient) {
  struct {
    int32_t roles;
    int playbackTriggers;
    int captureTriggers;
  } const cases[] = {
      {kCardOutputOnly, 2, 0},
      {kBothSides, 0, 2},
      {kCardInputOnly, 0, 2},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> lock(triggers.mutex);
      // Windows may give a new thread the id of one that has ended, so senders left from an
      // earlier case could be counted for this one.
      triggers.senders.clear();
    }
    // Both threads run; the roles in use are read at every block.
    startStreaming(kBothSides);
    client.sides = c.roles;
    // The ids are asked for while the threads' handles are still open; stop closes them.
    const DWORD playback = GetThreadId(driver->playbackThread);
    const DWORD capture = GetThreadId(driver->captureThread);
    servePlayback(0);
    serveCapture(0);
    servePlayback(1);
    serveCapture(1);
    // Both threads have ended when stop returns, so a trigger that follows the last Unlock is in
    // the log and no further one can come.
    driver->stop();
    EXPECT_EQ(triggers.from(playback), c.playbackTriggers) << "roles " << c.roles;
    EXPECT_EQ(triggers.from(capture), c.captureTriggers) << "roles " << c.roles;
  }
}

TEST_F(DSServiceThreads, PacingMovesBetweenTheThreadsWhenARoleComesOrGoes) {
  // A thread that decides not to trigger shows nothing; its next wake-up
  // (an out-of-turn playback notification, skipped) shows it has decided.
  startStreaming(kBothSides);
  client.sides = kCardOutputOnly;  // the card input side has gone
  const DWORD playback = GetThreadId(driver->playbackThread);
  const DWORD capture = GetThreadId(driver->captureThread);
  servePlayback(0);
  // The role may change only after this trigger has been seen; otherwise the thread could read the
  // new role for the old block.
  ASSERT_TRUE(waitUntil([&] { return triggers.from(playback) == 1; }));

  client.sides = kBothSides;  // a card input side arrives
  serveCapture(0);
  ASSERT_TRUE(waitUntil([&] { return triggers.from(capture) == 1; }));
  servePlayback(1);
  // Block 0 is due, so this one is skipped. Its processing query shows that the thread has
  // finished block 1, and decided under kBothSides, before the role changes again.
  notify(world.playbackEvent(1));

  client.sides = kCardOutputOnly;  // and goes again
  servePlayback(0);
  ASSERT_TRUE(waitUntil([&] { return triggers.from(playback) == 2; }));
  serveCapture(1);
  driver->stop();
  EXPECT_EQ(triggers.from(playback), 2);
  EXPECT_EQ(triggers.from(capture), 1);
}

TEST_F(DSServiceThreads, WithoutACardOutputSideThePlaybackThreadPlaysSilenceAndClearsTheSlot) {
  startStreaming(kBothSides);
  client.sides = kCardInputOnly;  // the card output side has gone
  writeRingSlot(*driver, 0, 3);  // left over from an earlier writer
  writeRingSlot(*driver, 1, 4);
  servePlayback(0);
  EXPECT_EQ(playedBlock(0), std::vector<int16_t>(2 * driver->blockLength, 0));
  // The slot is copied under its own lock, which the playback side shares, and compared after the
  // lock is released.
  EnterCriticalSection(&DSRingTestPeer::lock(*driver, 0));
  const int16_t* slotLeft = DSRingTestPeer::playback(*driver, 0, 0);
  const int16_t* slotRight = DSRingTestPeer::playback(*driver, 0, 1);
  const std::vector<int16_t> left(slotLeft, slotLeft + driver->blockLength);
  const std::vector<int16_t> right(slotRight, slotRight + driver->blockLength);
  LeaveCriticalSection(&DSRingTestPeer::lock(*driver, 0));
  EXPECT_EQ(left, std::vector<int16_t>(driver->blockLength, 0));
  EXPECT_EQ(right, std::vector<int16_t>(driver->blockLength, 0));
  EXPECT_EQ(DSRingTestPeer::playback(*driver, 1, 0)[0], testSample(4, 0, 0)) << "the other slot waits its turn";

  // Slot 1 still holds pattern 4, yet silence is played: leftovers are dropped slot by slot as
  // each one's turn comes.
  servePlayback(1);
  EXPECT_EQ(playedBlock(1), std::vector<int16_t>(2 * driver->blockLength, 0));
}

TEST_F(DSServiceThreads, TheCaptureChannelsHoldTheBlockJustFilledWhenTheHostIsTriggered) {
  startStreaming(kCardInputOnly);
  // The two regions get different patterns, so a copy from the wrong region would show up in the
  // logged samples.
  fillCaptureBlock(1, 5);
  fillCaptureBlock(0, 6);
  notify(world.captureEvent(1));
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() == 1; }));
  notify(world.captureEvent(0));
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() == 2; }));
  driver->stop();

  EXPECT_EQ(lockOffsets("CaptureBuffer"), (std::vector<uintptr_t>{18432, 0}));
  ASSERT_EQ(triggers.leftAtTrigger.size(), 2u);
  EXPECT_EQ(triggers.leftAtTrigger[0], testChannel(5, 0));
  EXPECT_EQ(triggers.rightAtTrigger[0], testChannel(5, 1));
  EXPECT_EQ(triggers.leftAtTrigger[1], testChannel(6, 0));
  EXPECT_EQ(triggers.rightAtTrigger[1], testChannel(6, 1));
}

// Unlike playback, capture keeps no turn: the notification alone picks the region, and a repeated
// one is copied and triggered again. The order 1, 1, 0, 0 therefore gives four locks and four
// triggers.
TEST_F(DSServiceThreads, CaptureNotificationsAreServedInWhateverOrderTheyCome) {
  startStreaming(kCardInputOnly);
  for (int block : {1, 1, 0, 0}) serveCapture(block);
  driver->stop();
  EXPECT_EQ(lockOffsets("CaptureBuffer"), (std::vector<uintptr_t>{18432, 18432, 0, 0}));
  EXPECT_EQ(client.blockCount(), 4);
}

TEST_F(DSServiceThreads, ALostBufferIsRestoredAndLockedOnceMore) {
  world.fail("PlaybackBuffer::Lock", DSERR_BUFFERLOST, 1);
  world.fail("CaptureBuffer::Lock", DSERR_BUFFERLOST, 1);
  startStreaming(kBothSides);
  world.clearCalls();
  fillCaptureBlock(0, 8);
  servePlayback(0);
  serveCapture(0);
  driver->stop();

  std::vector<std::string> playbackCalls;
  std::vector<std::string> captureCalls;
  // The two threads' calls interleave in no fixed order, so each buffer's calls are picked out and
  // compared on their own.
  for (const std::string& name : world.callNames()) {
    if (name.rfind("PlaybackBuffer::", 0) == 0) playbackCalls.push_back(name);
    if (name.rfind("CaptureBuffer::", 0) == 0) captureCalls.push_back(name);
  }
  EXPECT_EQ(playbackCalls, (std::vector<std::string>{"PlaybackBuffer::Lock", "PlaybackBuffer::Restore",
                                                     "PlaybackBuffer::Lock", "PlaybackBuffer::Unlock",
                                                     "PlaybackBuffer::Stop"}));
  // Capture buffers have no Restore in DirectSound, so the second Lock follows the first directly.
  EXPECT_EQ(captureCalls, (std::vector<std::string>{"CaptureBuffer::Lock", "CaptureBuffer::Lock",
                                                    "CaptureBuffer::Unlock", "CaptureBuffer::Stop"}));
  ASSERT_EQ(triggers.leftAtTrigger.size(), 1u);
  EXPECT_EQ(triggers.leftAtTrigger[0], testChannel(8, 0));
}

TEST_F(DSServiceThreads, AFailedBlockCopyKeepsTheOldBlockAndTheThreadGoesOn) {
  startStreaming(kBothSides);
  fillCaptureBlock(0, 1);
  // Pattern 1 reaches the capture channels before any failure is armed; it is the old block that
  // the failed read must leave in place.
  serveCapture(0);
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() == 1; }));

  world.fail("PlaybackBuffer::Lock", DSERR_GENERIC, 1);
  world.fail("CaptureBuffer::Lock", DSERR_GENERIC, 1);
  fillCaptureBlock(1, 2);
  notify(world.playbackEvent(0));
  notify(world.captureEvent(1));
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() == 2; }))
      << "the block is triggered as usual";

  writeRingSlot(*driver, DSRingTestPeer::writeSlot(*driver), 9);
  // Region 1 is served at once, so the failed copy still used up region 0's turn.
  servePlayback(1);
  driver->stop();

  EXPECT_EQ(playedBlock(0), std::vector<int16_t>(2 * driver->blockLength,
                                                 static_cast<int16_t>(0xA5A5)))
      << "the block whose write failed keeps what it held";
  EXPECT_EQ(playedBlock(1), interleavedTestBlock(9)) << "the next block is served";
  ASSERT_EQ(triggers.leftAtTrigger.size(), 2u);
  EXPECT_EQ(triggers.leftAtTrigger[1], testChannel(1, 0)) << "the previous capture block again";
}

// With no earlier block to fall back on, the channels still hold the zeros they start with, and
// the host is triggered all the same.
TEST_F(DSServiceThreads, AFirstCaptureReadThatFailsHandsTheHostSilence) {
  startStreaming(kCardInputOnly);
  fillCaptureBlock(0, 3);
  world.fail("CaptureBuffer::Lock", DSERR_GENERIC, 1);
  notify(world.captureEvent(0));
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() == 1; }));
  driver->stop();
  ASSERT_EQ(triggers.leftAtTrigger.size(), 1u);
  EXPECT_EQ(triggers.leftAtTrigger[0], std::vector<int16_t>(driver->blockLength, 0));
  EXPECT_EQ(triggers.rightAtTrigger[0], std::vector<int16_t>(driver->blockLength, 0));
}

TEST_F(DSServiceThreads, AZeroAnswerToTheProcessingQueryEndsTheRunAndStopsBothBuffers) {
  startStreaming(kBothSides);
  world.clearCalls();
  client.processing = false;

  // One thread hears it; the other ends with it at once, without a block.
  ASSERT_TRUE(SetEvent(world.playbackEvent(0)));
  // The threads are awaited through their handles and not by calling stop, which would end them
  // itself and hide whether the client's answer did.
  EXPECT_EQ(WaitForSingleObject(driver->playbackThread, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(driver->captureThread, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(world.callNames(), (std::vector<std::string>{"CaptureBuffer::Stop", "PlaybackBuffer::Stop"}))
      << "neither buffer goes on looping its last two blocks";
  EXPECT_EQ(client.blockCount(), 0);
  EXPECT_EQ(driver->isRunning(), 0) << "the run is over";

  // A later stop still releases everything.
  const std::vector<HANDLE> held = handlesHeldBy(*driver);
  driver->stop();
  for (HANDLE h : held) EXPECT_TRUE(handleIsClosed(h));
  EXPECT_TRUE(world.everythingReleased());
}

TEST_F(DSServiceThreads, AfterTheHostEndedTheRunTheNextStartOpensAnew) {
  startStreaming(kCardOutputOnly);
  client.processing = false;
  ASSERT_TRUE(SetEvent(world.playbackEvent(0)));
  ASSERT_EQ(WaitForSingleObject(driver->playbackThread, 20000), WAIT_OBJECT_0);
  ASSERT_EQ(driver->isRunning(), 0);

  // Set back before the start, or the new run would end at its first wake-up as well.
  client.processing = true;
  EXPECT_EQ(driver->start(), 1);
  EXPECT_EQ(driver->isRunning(), 1);
  ASSERT_EQ(world.playbackBuffers().size(), 2u) << "a new playback buffer";
  EXPECT_TRUE(world.playbackDevices()[0]->destroyed()) << "the ended run was released first";
  EXPECT_EQ(world.count("PlaybackBuffer::Play"), 2);
  servePlayback(0);
  servePlayback(1);
  // The ended run triggered nothing, so both counted blocks belong to the new run.
  EXPECT_TRUE(waitUntil([&] { return client.blockCount() == 2; })) << "the new run triggers the host";
}

TEST_F(DSServiceThreads, AfterTheHostEndedTheRunTheSettersApplyAgain) {
  startStreaming(kCardOutputOnly);
  client.processing = false;
  ASSERT_TRUE(SetEvent(world.playbackEvent(0)));
  ASSERT_EQ(WaitForSingleObject(driver->playbackThread, 20000), WAIT_OBJECT_0);
  // The setter takes the new size with no stop in between, and by the end of the call the ended
  // run's objects are released and no new run has begun.
  EXPECT_EQ(driver->setFrameSize(1024), 1024);
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_TRUE(world.everythingReleased());
}

TEST_F(DSServiceThreads, AStopEndsEachThreadWithoutAskingTheClient) {
  startStreaming(kBothSides);
  const int before = processingQueries();
  driver->stop();
  EXPECT_EQ(processingQueries() - before, 0);
}

// A host whose "still processing" answer needs a lock its stopping thread
// holds: stop must not wait for that answer.
class LockedHostClient final : public CardClient {
 public:
  // A manual-reset event that starts signalled: the lock is free at first, and a waiting thread
  // passes without taking it.
  LockedHostClient() : free_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}
  ~LockedHostClient() { CloseHandle(free_); }
  void blockReady(int32_t) override {}
  void blockShapeChanged(int32_t) override {}
  bool stillProcessing() override {
    // Counted before the wait, so that a query shows even while it is blocked.
    ++asked;
    // Bounded, so that a test of the old behaviour ends once the lock goes.
    WaitForSingleObject(free_, 30000);
    return true;
  }
  int32_t sidesInUse() override { return 1; }
  void take() { ResetEvent(free_); }
  void give() { SetEvent(free_); }
  std::atomic<int> asked{0};

 private:
  HANDLE free_;
};

TEST_F(DSServiceThreads, StopDoesNotWaitOnAHostCallbackBlockedOnTheStoppingThreadsLock) {
  // Declared before the driver and so destroyed after it, because the driver's threads may call
  // the host for as long as the driver lives.
  LockedHostClient host;
  DSDriver locked(nullptr, host);
  locked.setFrameSizeAndRate(512, 44100);
  ASSERT_EQ(locked.start(), 1);
  ASSERT_NE(locked.playbackThread, nullptr);
  struct Stopper {
    LockedHostClient& host;
    DSDriver& driver;
    static DWORD WINAPI run(void* self) {
      Stopper& s = *static_cast<Stopper*>(self);
      // The lock is held for the whole of stop, so a service thread that asked the host now could
      // not answer until stop had returned.
      s.host.take();
      s.driver.stop();
      s.host.give();
      return 0;
    }
  } stopper{host, locked};
  HANDLE thread = CreateThread(nullptr, 0, &Stopper::run, &stopper, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The 10 s limit is shorter than the host's own 30 s wait, so a stop that hangs on the host is
  // reported and not hidden by that wait running out.
  const bool stopped = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  if (!stopped) {
    host.give();  // undo the deadlock so that the test can end
    // The thread uses stopper, host and locked, which are locals of this test, so it must end
    // before they go.
    WaitForSingleObject(thread, 60000);
  }
  CloseHandle(thread);
  EXPECT_TRUE(stopped) << "stop waited for a host that waited for the stopping thread";
  EXPECT_EQ(host.asked.load(), 0);
}

TEST_F(DSServiceThreads, EveryRunsTimeLineStartsAtZero) {
  for (int run = 0; run < 2; ++run) {
    {
      std::lock_guard<std::mutex> lock(triggers.mutex);
      triggers.values.clear();
    }
    startStreaming(kCardOutputOnly);
    for (int block : {0, 1, 0}) servePlayback(block);
    driver->stop();
    ASSERT_EQ(triggers.values.size(), 3u) << "run " << run;
    EXPECT_EQ(triggers.values[0], 0) << "run " << run;
    // Two blocks served within the same millisecond may carry equal stamps, so only going
    // backwards is ruled out.
    EXPECT_LE(triggers.values[0], triggers.values[1]);
    EXPECT_LE(triggers.values[1], triggers.values[2]);
    EXPECT_GE(driver->clock().blocksCounted(), 3);
  }
}

}  // namespace

// Ending a DirectSound run from any thread: a stop or the driver's end
// called on a service thread inside the host's callback, and a stop whose
// service thread is held inside the host by the stopping thread. None of
// them waits for a thread that cannot end; what the run holds is released
// by the next call from another thread, or by the last service thread when
// the driver itself was ended.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"
#include "tests/directsound/fake_driver_fixture.h"

namespace {

constexpr int32_t kCardOutputOnly = 1;
constexpr int32_t kBothSides = 3;

// A host whose trigger and processing query run what the test hands them,
// on the service thread that calls, as a host's callback does.
class ScriptedHost final : public CardClient {
 public:
  std::atomic<int32_t> sides{kCardOutputOnly};
  std::function<void()> onTrigger;  // set before the run starts
  std::function<void()> onQuery;
  std::atomic<int> triggers{0};
  std::atomic<int> queries{0};
  std::atomic<bool> callbackReturned{false};

  void blockReady(int32_t) override {
    ++triggers;
    if (onTrigger) onTrigger();
    callbackReturned = true;
  }
  void blockShapeChanged(int32_t) override {}
  bool stillProcessing() override {
    ++queries;
    if (onQuery) onQuery();
    callbackReturned = onQuery != nullptr;
    return true;
  }
  int32_t sidesInUse() override { return sides.load(); }
};

class DSStopAnywhere : public DirectSoundTest {
 protected:
  // Starts `driver` at 44100 Hz with frames of 512 (blocks of 4608 frames).
  static int startAt44100(DSDriver& driver) {
    driver.setFrameSizeAndRate(512, 44100);
    return driver.start();
  }

  fake_dsound::World world;
};

TEST_F(DSStopAnywhere, AStopInsideTheTriggerEndsTheRunAndReturnsAndTheNextCallReleasesIt) {
  for (int32_t sides : {kCardOutputOnly, kBothSides}) {
    ScriptedHost host;
    host.sides = sides;
    DSDriver driver(nullptr, host);
    std::atomic<int> stopAnswer{-1};
    host.onTrigger = [&] { stopAnswer = driver.stop(); };
    ASSERT_EQ(startAt44100(driver), 1);
    // The thread that paces the host: capture while the card input side is in use.
    const bool captureTriggers = sides & 2;
    HANDLE pacing = captureTriggers ? driver.captureThread : driver.playbackThread;
    ASSERT_TRUE(SetEvent(captureTriggers ? world.captureEvent(0) : world.playbackEvent(0)));

    ASSERT_TRUE(waitUntil([&] { return host.callbackReturned.load(); }, 10000))
        << "sides " << sides << ": the stop inside the trigger waited for its own thread";
    EXPECT_EQ(stopAnswer.load(), 1);
    EXPECT_EQ(driver.isRunning(), 0) << "the run is over for the host at once";
    EXPECT_EQ(WaitForSingleObject(pacing, 10000), WAIT_OBJECT_0) << "and the thread ends";
    EXPECT_EQ(host.triggers.load(), 1);
    EXPECT_GE(world.count("PlaybackBuffer::Stop"), 1) << "the buffer does not loop on";

    const std::vector<HANDLE> held = handlesHeldBy(driver);
    EXPECT_FALSE(held.empty()) << "released by the next call, not by the service thread";
    EXPECT_EQ(driver.stop(), 1);
    for (HANDLE h : held) EXPECT_TRUE(handleIsClosed(h)) << "sides " << sides;
    EXPECT_TRUE(world.everythingReleased()) << "sides " << sides;

    // And a new run streams again.
    host.onTrigger = nullptr;
    EXPECT_EQ(driver.start(), 1);
    EXPECT_EQ(driver.isRunning(), 1);
    EXPECT_EQ(driver.stop(), 1);
    EXPECT_TRUE(world.everythingReleased());
    world.clearCalls();
  }
}

TEST_F(DSStopAnywhere, AStartInsideTheTriggerAfterAStopThereIsRefusedUntilTheRunIsReleased) {
  ScriptedHost host;
  DSDriver driver(nullptr, host);
  std::atomic<int> restart{-1};
  host.onTrigger = [&] {
    driver.stop();
    restart = driver.start();
  };
  ASSERT_EQ(startAt44100(driver), 1);
  HANDLE thread = driver.playbackThread;
  ASSERT_TRUE(SetEvent(world.playbackEvent(0)));
  ASSERT_TRUE(waitUntil([&] { return host.callbackReturned.load(); }, 10000));
  EXPECT_EQ(restart.load(), 0) << "the ended run still holds the devices";
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  host.onTrigger = nullptr;
  EXPECT_EQ(driver.start(), 1) << "from another thread the old run is released first";
  EXPECT_EQ(world.playbackDevices().size(), 2u);
  EXPECT_TRUE(world.playbackDevices()[0]->destroyed());
  driver.stop();
}

struct EndingCase {
  const char* where;
  int32_t sides;
  bool inQuery;  // inside the processing query instead of the trigger
};

TEST_F(DSStopAnywhere, TheDriverEndedOnItsOwnServiceThreadIsReleasedByTheLastThreadToEnd) {
  const EndingCase cases[] = {
      {"trigger on the playback thread", kCardOutputOnly, false},
      {"trigger on the capture thread", kBothSides, false},
      {"processing query", kBothSides, true},
  };
  for (const EndingCase& c : cases) {
    fake_dsound::World local;
    ScriptedHost host;
    host.sides = c.sides;
    const int threadsBefore = processThreadCount();
    DSDriver* driver = new DSDriver(nullptr, host);
    std::atomic<bool> ended{false};
    std::function<void()> end = [&] {
      if (ended.exchange(true)) return;
      DSDriver::destroy(driver);
    };
    if (c.inQuery) {
      host.onQuery = end;
    } else {
      host.onTrigger = end;
    }
    ASSERT_EQ(startAt44100(*driver), 1) << c.where;
    ASSERT_TRUE(SetEvent((c.sides & 2) ? local.captureEvent(0) : local.playbackEvent(0)));

    EXPECT_TRUE(waitUntil([&] { return ended.load() && host.callbackReturned.load(); }, 10000))
        << c.where << ": ending the driver waited for its own thread";
    EXPECT_TRUE(waitUntil([&] { return processThreadCount() == threadsBefore; }, 10000))
        << c.where << ": the service threads end";
    EXPECT_TRUE(waitUntil([&] { return local.everythingReleased(); }, 10000))
        << c.where << ": the last thread released the run";
    EXPECT_EQ(host.triggers.load(), c.inQuery ? 0 : 1) << c.where;
  }
}

// A host whose trigger waits for a lock that its stopping thread holds, as
// a host does that keeps its engine lock across StopProcessing and takes it
// to process a block.
class EngineLockedHost final : public CardClient {
 public:
  EngineLockedHost() : free_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {}
  ~EngineLockedHost() { CloseHandle(free_); }
  void blockReady(int32_t) override {
    inside = true;
    WaitForSingleObject(free_, 30000);  // bounded, so that the old code's test ends
    inside = false;
  }
  void blockShapeChanged(int32_t) override {}
  bool stillProcessing() override { return true; }
  int32_t sidesInUse() override { return kCardOutputOnly; }
  void take() { ResetEvent(free_); }
  void give() { SetEvent(free_); }
  std::atomic<bool> inside{false};

 private:
  HANDLE free_;
};

struct Stopper {
  EngineLockedHost& host;
  DSDriver* driver;
  bool destroy;
  static DWORD WINAPI run(void* self) {
    Stopper& s = *static_cast<Stopper*>(self);
    if (s.destroy) {
      DSDriver::destroy(s.driver);
    } else {
      s.driver->stop();
    }
    return 0;
  }
};

// Runs the stopper while the engine lock is taken; true when it returned
// before the lock was given back.
bool returnsWhileLocked(Stopper& stopper) {
  stopper.host.take();
  HANDLE thread = CreateThread(nullptr, 0, &Stopper::run, &stopper, 0, nullptr);
  if (!thread) return false;
  const bool returned = WaitForSingleObject(thread, 15000) == WAIT_OBJECT_0;
  stopper.host.give();
  WaitForSingleObject(thread, 60000);
  CloseHandle(thread);
  return returned;
}

TEST_F(DSStopAnywhere, AStopDoesNotWaitWithoutLimitForAThreadHeldInsideTheHost) {
  client.record = false;
  EngineLockedHost host;
  DSDriver driver(nullptr, host);
  ASSERT_EQ(startAt44100(driver), 1);
  HANDLE thread = driver.playbackThread;
  ASSERT_TRUE(SetEvent(world.playbackEvent(0)));
  host.take();
  ASSERT_TRUE(waitUntil([&] { return host.inside.load(); }));

  Stopper stopper{host, &driver, false};
  EXPECT_TRUE(returnsWhileLocked(stopper)) << "the stop waited for a thread that waited for it";
  EXPECT_EQ(driver.isRunning(), 0);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0)
      << "once the host lets it go, the thread ends without serving another block";
  driver.stop();
  EXPECT_TRUE(world.everythingReleased());
  EXPECT_EQ(driver.start(), 1) << "and the next run opens";
  driver.stop();
}

TEST_F(DSStopAnywhere, EndingTheDriverWhileAThreadIsHeldInsideTheHostLeavesItToThatThread) {
  client.record = false;
  EngineLockedHost host;
  const int threadsBefore = processThreadCount();
  DSDriver* driver = new DSDriver(nullptr, host);
  ASSERT_EQ(startAt44100(*driver), 1);
  ASSERT_TRUE(SetEvent(world.playbackEvent(0)));
  host.take();
  ASSERT_TRUE(waitUntil([&] { return host.inside.load(); }));

  Stopper stopper{host, driver, true};
  EXPECT_TRUE(returnsWhileLocked(stopper));
  EXPECT_TRUE(waitUntil([&] { return processThreadCount() == threadsBefore; }));
  EXPECT_TRUE(waitUntil([&] { return world.everythingReleased(); }));
}

}  // namespace

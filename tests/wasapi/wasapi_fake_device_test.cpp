// The WASAPI back-end on fake devices: how it opens (shared, exclusive,
// the alignment retry, the polled fallback, refusals), how its service
// thread serves and paces, and how a run ends when the device goes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"
#include "drivers/card_port.h"
#include "drivers/sample_conversion.h"
#include "drivers/wasapi/wasapi_driver.h"
#include "tests/hang_bound.h"
#include "tests/recording_card_client.h"
#include "tests/wasapi/fakes/fake_wasapi.h"

namespace {

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

// A client that also counts the wake-ups and the ends of runs.
class Client final : public CardClient {
 public:
  RecordingCardClient inner;
  std::atomic<int> wakes{0};
  std::atomic<int> endedByDriver{0};
  void blockReady(int32_t ms) override { inner.blockReady(ms); }
  void blockShapeChanged(int32_t n) override { inner.blockShapeChanged(n); }
  bool stillProcessing() override { return inner.stillProcessing(); }
  int32_t sidesInUse() override {
    ++sideQueries;
    return inner.sidesInUse();
  }
  std::atomic<int> sideQueries{0};
  void wakeForRequests() override { ++wakes; }
  void runEndedByDriver() override {
    ++endedByDriver;
    note("ended");
  }
  void reloadBegins() override { note("begins"); }
  void reloadEnds() override { note("ends"); }
  void shapeInForce(int32_t frames, int32_t rate) override {
    note("shape " + std::to_string(frames) + " " + std::to_string(rate));
  }
  void channelsMayHaveChanged() override { note("channels"); }
  std::vector<std::string> changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }

 private:
  void note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back(what);
  }
  std::mutex mutex_;
  std::vector<std::string> changes_;

 public:
};

class WasapiFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.reset(new WasapiDriver(nullptr, client));
    // The test's pauses between two wakes are no device stopping.
    driver->silenceLimitMs = 60000;
  }
  void TearDown() override {
    if (driver) driver->stop();
    driver.reset();
  }

  // Starts with frame size 256 at 48000 Hz, both sides in use unless told.
  int start(int32_t sides = card_side::kOutput | card_side::kInput) {
    client.inner.sides = sides;
    driver->setFrameSizeAndRate(256, 48000);
    return driver->start();
  }

  // Lets the render side find `free` frames free of what it keeps queued,
  // wakes it and waits until it asked the device.
  // The wake is over once the thread has asked which sides are in use,
  // after serving both directions (its trigger may still be under way).
  void wakeRender(UINT32 free) {
    world.render.padding = 1440 - free;
    const int before = client.sideQueries.load();
    ASSERT_TRUE(SetEvent(world.render.event.load()));
    ASSERT_TRUE(waitUntil([&] { return client.sideQueries.load() > before; }));
  }
  void wakeCapture(int32_t frames, DWORD flags = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * 8, 0);
    for (int32_t f = 0; f < frames; ++f) {
      const float v = static_cast<float>(captured_ + f) / 65536.0f;
      std::memcpy(&bytes[f * 8], &v, 4);
      std::memcpy(&bytes[f * 8 + 4], &v, 4);
    }
    captured_ += frames;
    if (frames > 0) world.queuePacket(bytes, frames, flags);
    world.render.padding = 1440;  // the render side has nothing to do
    const int before = client.sideQueries.load();
    ASSERT_TRUE(SetEvent(world.capture.event.load()));
    ASSERT_TRUE(waitUntil([&] { return client.sideQueries.load() > before; }));
  }
  // Waits for the triggers of the last wake: exactly `count`, none more.
  ::testing::AssertionResult blocks(int64_t count) {
    waitUntil([&] { return client.inner.blockCount() >= count; }, 2000);
    Sleep(2);
    const int64_t seen = client.inner.blockCount();
    if (seen == count) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seen << " blocks, not " << count;
  }

  // As the plug-in serves a wake-up: the requests, then, when a reload
  // waits for it, the host's answer whether it still processes.
  void serviceRequests() {
    if (driver->serviceRequests()) driver->resumeAfterRequests(client.stillProcessing());
  }

  fake_wasapi::World world;
  Client client;
  std::unique_ptr<WasapiDriver> driver;
  int32_t captured_ = 0;
};

TEST_F(WasapiFakeTest, SharedModeOpensTheMixFormatEventDrivenInTheMultithreadedApartment) {
  ASSERT_EQ(start(), 1) << driver->failureReason();
  EXPECT_EQ(driver->isRunning(), 1);
  ASSERT_EQ(world.render.initializes.size(), 1u);
  const fake_wasapi::InitializeCall& call = world.render.initializes[0];
  EXPECT_EQ(call.mode, AUDCLNT_SHAREMODE_SHARED);
  EXPECT_TRUE(call.flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
  EXPECT_FALSE(call.flags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM);  // the mix rate
  EXPECT_EQ(call.format.Format.wBitsPerSample, 32);
  EXPECT_EQ(call.format.Format.nChannels, 2);
  EXPECT_NE(world.render.event.load(), nullptr);
  EXPECT_NE(world.capture.event.load(), world.render.event.load());
  EXPECT_EQ(world.coInitializes.load(), 1);
  EXPECT_EQ(world.mmcssJoins.load(), 1);
  EXPECT_EQ(driver->sampleWidth(), 2);
  EXPECT_EQ(driver->channelsOn(card_side::kOutput), 2);
  // 256-frame blocks in 480-frame periods: one host frame per block.
  EXPECT_EQ(driver->blockLength(), 256);
  // Both sides in use: the capture side paces, and the host's blocks are
  // placed what a wake takes (1440) and a capture period ahead, before the
  // 1440 frames queued in the device.
  EXPECT_EQ(driver->outputLatency(), 1440 + 480 + 1440);
  EXPECT_EQ(driver->inputLatency(), 256 + 480);

  driver->stop();
  EXPECT_EQ(world.coUninitializes.load(), 1);
  EXPECT_EQ(world.mmcssReverts.load(), 1);
  EXPECT_EQ(world.liveObjects(), 0);
}

TEST_F(WasapiFakeTest, AnotherRateThanTheMixIsResampledByTheEngine) {
  driver->setFrameSizeAndRate(256, 44100);
  ASSERT_EQ(driver->start(), 1);
  const DWORD flags = world.render.initializes[0].flags;
  EXPECT_TRUE(flags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM);
  EXPECT_TRUE(flags & AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY);
  EXPECT_EQ(world.render.initializes[0].format.Format.nSamplesPerSec, 44100u);
}

TEST_F(WasapiFakeTest, ASixteenBitMixStreamsSixteenBitSamplesOnTheSixteenBitScale) {
  world.render.script.mix = fake_wasapi::int16Mix(2, 48000);
  ASSERT_EQ(start(card_side::kOutput), 1);
  EXPECT_EQ(driver->sampleWidth(), 1);
  std::vector<double> left(256, 1234.9), right(256, 40000.0);
  const ChannelView views[2] = {{left.data(), 256}, {right.data(), 256}};
  int32_t position = 0;
  ASSERT_TRUE(driver->writeFrame(views, 2, position));
  // Handed over before the host was told of any block, the block plays a
  // cushion less itself (1920) after the 960 frames queued at the start:
  // at frame 2880, within two wakes.
  for (int i = 0; i < 2; ++i) wakeRender(1440);
  const std::vector<int16_t> played = world.renderedInt16();
  ASSERT_GE(played.size(), 2u * (2880 + 256));
  EXPECT_EQ(played[2 * 2879], 0);
  EXPECT_EQ(played[2 * 2880], 1234);
  // Beyond 16 bits, as every 16-bit card's samples are converted.
  EXPECT_EQ(played[2 * 2880 + 1], sample_conversion::hostToInt16(40000.0));
}

TEST_F(WasapiFakeTest, OnlyWholeBlocksTriggerWhateverEachWakeMoves) {
  ASSERT_EQ(start(card_side::kOutput), 1);
  // The first 960 frames went to the device before it started; blocks
  // count from their end.
  ASSERT_EQ(world.render.rendered.size(), 960u * 8);
  int64_t played = 0;
  for (UINT32 free : {0u, 256u, 512u, 960u, 100u, 0u, 156u}) {
    wakeRender(free);
    played += free;
    EXPECT_TRUE(blocks(played / 256)) << "after " << free;
  }
  const std::vector<int32_t> stamps = client.inner.timeStamps();
  for (size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_EQ(stamps[i], static_cast<int32_t>(i * 256 * 1000 / 48000)) << i;
  }
}

TEST_F(WasapiFakeTest, TheCaptureSidePacesWhileTheCardInputSideIsInUse) {
  ASSERT_EQ(start(card_side::kOutput | card_side::kInput), 1);
  // The host reads each block after its trigger, bit for bit: frame f is
  // f / 65536 as a float, f * 32768 on the host's 32-bit scale.
  std::vector<double> left(256), right(256);
  const ChannelView views[2] = {{left.data(), 256}, {right.data(), 256}};
  int32_t position = 0;
  int64_t read = 0;
  const int32_t sizes[] = {0, 256, 512, 1440, 100};
  const int64_t after[] = {0, 1, 3, 8, 9};
  for (int i = 0; i < 5; ++i) {
    wakeCapture(sizes[i]);
    EXPECT_TRUE(blocks(after[i])) << i;
    for (; read < after[i]; ++read) {
      driver->readFrame(views, 2, position);
      for (int n = 0; n < 256; n += 51) {
        ASSERT_EQ(left[n], (read * 256 + n) * 32768.0) << read << " " << n;
        ASSERT_EQ(right[n], left[n]);
      }
    }
  }
}

TEST_F(WasapiFakeTest, FlaggedCapturePacketsCountAsDiscontinuities) {
  ASSERT_EQ(start(card_side::kInput), 1);
  wakeCapture(256);
  wakeCapture(256, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
  wakeCapture(256, AUDCLNT_BUFFERFLAGS_SILENT);
  EXPECT_EQ(driver->discontinuities(), 1);
  EXPECT_TRUE(blocks(3));
  // The host reads them as its resync count (value -5).
  int32_t count = -1;
  EXPECT_TRUE(driver->troubleCount(CardPort::Trouble::kResyncRequests, count));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, count));
  EXPECT_EQ(count, 0);
}

// Frames the device played as silence where the host's were due are
// counted, a block that came partly late as well as one that never came,
// and the host reads each gap as one position jump (value -6), as ASIO's.
TEST_F(WasapiFakeTest, EveryFramePlayedInsteadOfTheHostsCountsAndEachGapIsADropout) {
  ASSERT_EQ(start(card_side::kOutput), 1);
  int32_t count = -1;
  ASSERT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, count));
  EXPECT_EQ(count, 0);
  // 960 frames were queued before the start. The first block is told at
  // 1440, 224 frames past its end: it is placed at 1440 - 224 + 1440 = 2656.
  wakeRender(480);
  EXPECT_TRUE(blocks(1));
  wakeRender(480);
  EXPECT_TRUE(blocks(3));
  EXPECT_EQ(driver->renderRing().framesStarved(), 0);  // the cushion's silence is no loss
  // The host hands nothing over; the device plays on to 2880.
  wakeRender(960);
  EXPECT_EQ(driver->renderRing().framesStarved(), 2880 - 2656);
  ASSERT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, count));
  EXPECT_EQ(count, 1);
  // Its first block now comes, its head already played as silence: it plays
  // whole one cushion after the present (1920 frames of silence more, in
  // the same gap), so that the blocks after it are not late as well.
  std::vector<double> left(256, 700.0), right(256, 700.0);
  const ChannelView views[2] = {{left.data(), 256}, {right.data(), 256}};
  int32_t position = 0;
  ASSERT_TRUE(driver->writeFrame(views, 2, position));
  EXPECT_EQ(driver->renderRing().framesStarved(), 2880 - 2656 + 1920);
  EXPECT_EQ(driver->renderRing().framesQueued(), 1920 + 256);
  ASSERT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, count));
  EXPECT_EQ(count, 1);
  // A device that took its whole queue at once (as Wine's does, into ALSA)
  // lost nothing: the silence before the moved block is already counted.
  wakeRender(1440);
  ASSERT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(driver->renderRing().framesStarved(), 2880 - 2656 + 1920);
}

// A wake that comes after the render device has played all it held (the
// machine held the thread up) finds a gap no ring sees: one dropout, and
// the frames the device had nothing for, by the clock. A wake late by the
// clock that finds frames still queued (the device's side was held up as
// well) lost nothing and counts nothing.
TEST_F(WasapiFakeTest, AWakeAfterTheRenderDeviceRanDryIsADropout) {
  ASSERT_EQ(start(card_side::kOutput), 1);
  world.microseconds = 10000;  // 480 frames after the start, of the 960 queued
  wakeRender(960);             // topped up to 1440
  world.microseconds = 40000;  // 1440 more: exactly what the wake left
  wakeRender(1440);
  EXPECT_EQ(driver->renderFramesRunDry(), 0);
  // (The host hands nothing over here: the ring counts that gap itself.)
  int32_t before = -1;
  ASSERT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, before));
  world.microseconds = 80000;  // 1920 frames on by the clock, of 1440,
  wakeRender(960);             // but the device still holds 480
  int32_t after = -1;
  ASSERT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(driver->renderFramesRunDry(), 0);
  world.microseconds = 120000;  // 1920 frames on, of 1440, and nothing left
  wakeRender(1440);
  ASSERT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, after));
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(driver->renderFramesRunDry(), 480);
}

TEST_F(WasapiFakeTest, EventsWhileNotStreamingTriggerNothing) {
  ASSERT_EQ(start(card_side::kOutput), 1);
  const HANDLE event = world.render.event.load();
  client.inner.processing = false;  // the host ends the run
  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(waitUntil([&] { return driver->isRunning() == 0; }));
  const int64_t blocks = client.inner.blockCount();
  for (int i = 0; i < 5; ++i) {
    world.render.padding = 0;
    SetEvent(event);
    Sleep(5);
  }
  EXPECT_EQ(client.inner.blockCount(), blocks);
  EXPECT_EQ(client.wakes.load(), 0);  // the host ended it: nothing to tell
  // The next start opens anew.
  client.inner.processing = true;
  ASSERT_EQ(driver->start(), 1);
  EXPECT_EQ(driver->isRunning(), 1);
  EXPECT_EQ(world.render.initializes.size(), 2u);
}

TEST_F(WasapiFakeTest, ExclusiveModeTriesTheBestFormatAndRetriesAnUnalignedPeriod) {
  world.render.script.exclusiveKinds = 1u << 3 | 1u << 4;  // 24-bit packed and 16-bit
  world.render.script.exclusiveEventResult = AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED;
  world.render.script.unalignedBufferFrames = 448;
  world.render.script.exclusiveBufferFrames = 448;
  world.capture.script.present = false;
  driver->exclusive = true;
  ASSERT_EQ(start(card_side::kOutput), 1) << driver->failureReason();
  ASSERT_EQ(world.render.initializes.size(), 2u);
  EXPECT_EQ(world.render.activations.load(), 2);  // a new client for the retry
  const auto& first = world.render.initializes[0];
  const auto& second = world.render.initializes[1];
  EXPECT_EQ(first.mode, AUDCLNT_SHAREMODE_EXCLUSIVE);
  EXPECT_EQ(first.format.Format.wBitsPerSample, 24);
  EXPECT_EQ(first.duration, 100000);
  EXPECT_EQ(second.duration, 93333);  // 448 frames at 48000 Hz
  EXPECT_EQ(second.periodicity, 93333);
  EXPECT_TRUE(second.flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
  EXPECT_FALSE(driver->polled());
  EXPECT_EQ(driver->periodFrames(), 448);
  EXPECT_EQ(driver->sampleWidth(), 2);
}

TEST_F(WasapiFakeTest, ExclusiveModeFallsBackToAPolledStreamWhereEventsAreRefused) {
  world.render.script.exclusiveEventResult = AUDCLNT_E_DEVICE_IN_USE;
  world.render.script.exclusiveBufferFrames = 3840;
  world.capture.script.present = false;
  driver->exclusive = true;
  ASSERT_EQ(start(card_side::kOutput), 1) << driver->failureReason();
  ASSERT_EQ(world.render.initializes.size(), 2u);
  EXPECT_FALSE(world.render.initializes[1].flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK);
  EXPECT_TRUE(driver->polled());
  // Paced by its own timer: blocks come without any event.
  world.render.padding = 0;
  ASSERT_TRUE(waitUntil([&] { return client.inner.blockCount() >= 4; }));
}

TEST_F(WasapiFakeTest, ExclusiveModeRefusedFailsWithAReasonAndNeverFallsBackToShared) {
  struct Case {
    unsigned kinds;
    HRESULT polled;
    const char* reason;
  } cases[] = {
      {0, S_OK, "takes none of the formats"},
      {0x1f, AUDCLNT_E_DEVICE_IN_USE, "in use"},
      {0x1f, AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED, "does not allow exclusive mode"},
  };
  for (const Case& c : cases) {
    world.render.initializes.clear();
    world.render.script.exclusiveKinds = c.kinds;
    world.render.script.exclusiveEventResult = AUDCLNT_E_DEVICE_IN_USE;
    world.render.script.exclusivePolledResult = c.polled;
    world.capture.script.present = false;
    driver->exclusive = true;
    EXPECT_EQ(start(card_side::kOutput), 0);
    EXPECT_EQ(driver->isRunning(), 0);
    EXPECT_NE(std::strstr(driver->failureReason(), c.reason), nullptr) << driver->failureReason();
    for (const auto& call : world.render.initializes) EXPECT_EQ(call.mode, AUDCLNT_SHAREMODE_EXCLUSIVE);
    EXPECT_EQ(world.liveObjects(), 0);
  }
}

TEST_F(WasapiFakeTest, AChosenDeviceInvalidatedMidRunEndsTheRunOnTheHostsThread) {
  driver->renderEndpoint = world.render.script.guid;
  ASSERT_EQ(start(card_side::kOutput), 1);
  wakeRender(256);
  world.render.invalidated = true;
  SetEvent(world.render.event.load());
  ASSERT_TRUE(waitUntil([&] { return client.wakes.load() == 1; }));
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_TRUE(driver->endedByDevice());
  EXPECT_TRUE(driver->deviceWentAway());
  EXPECT_STREQ(driver->failureReason(), "the playback device went away (0x88890004)");
  serviceRequests();
  EXPECT_EQ(client.endedByDriver.load(), 1);
  EXPECT_EQ(world.liveObjects(), 0);
  // A second wake-up finds nothing more to do.
  serviceRequests();
  EXPECT_EQ(client.endedByDriver.load(), 1);
}

TEST_F(WasapiFakeTest, ALongSilenceMeansTheDeviceStopped) {
  driver->silenceLimitMs = 0;
  ASSERT_EQ(start(card_side::kOutput), 1);
  // No event for ten periods (at least 200 ms).
  ASSERT_TRUE(waitUntil([&] { return client.wakes.load() == 1; }, 3000));
  EXPECT_TRUE(driver->endedByDevice());
  EXPECT_FALSE(driver->deviceWentAway());
  EXPECT_STREQ(driver->failureReason(), "the device stopped: no event came for ten periods");
  serviceRequests();
  EXPECT_EQ(client.endedByDriver.load(), 1);
  ASSERT_EQ(driver->start(), 1);
  EXPECT_STREQ(driver->failureReason(), "");
}

TEST_F(WasapiFakeTest, AServiceThreadAlreadyInAnotherApartmentStreamsAndNeverUninitialises) {
  world.coInitializeResult = RPC_E_CHANGED_MODE;
  world.mmcssRefused = true;  // and MMCSS refuses: it streams on regardless
  ASSERT_EQ(start(card_side::kOutput), 1) << driver->failureReason();
  wakeRender(512);
  EXPECT_TRUE(blocks(512 / 256));
  driver->stop();
  EXPECT_EQ(world.coUninitializes.load(), 0);
  EXPECT_EQ(world.mmcssReverts.load(), 0);
}

// A run opens the endpoints of the card sides in use and no other: one
// that only plays starts no capture stream (nor the engine's thread for it).
TEST_F(WasapiFakeTest, ARunOpensOnlyTheDirectionsOfTheCardSidesInUse) {
  struct Case {
    int32_t sides;
    size_t renders, captures;
  } cases[] = {
      {card_side::kOutput, 1, 0},
      {card_side::kInput, 0, 1},
      {card_side::kOutput | card_side::kInput, 1, 1},
  };
  size_t renders = 0, captures = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(start(c.sides), 1) << c.sides << ": " << driver->failureReason();
    renders += c.renders;
    captures += c.captures;
    EXPECT_EQ(world.render.initializes.size(), renders) << c.sides;
    EXPECT_EQ(world.capture.initializes.size(), captures) << c.sides;
    driver->stop();
  }
  // Playing only, the render side paces and its margin is what a wake
  // takes: 1440 ahead, before the 1440 queued in the device.
  ASSERT_EQ(start(card_side::kOutput), 1);
  EXPECT_EQ(driver->outputLatency(), 1440 + 1440);
}

TEST_F(WasapiFakeTest, ACaptureDeviceMissingLeavesTheRenderSideToPace) {
  world.capture.script.present = false;
  ASSERT_EQ(start(card_side::kOutput | card_side::kInput), 1);
  wakeRender(960);
  EXPECT_TRUE(blocks(960 / 256));
}

// A chosen endpoint is found by its GUID; one that is not there fails the
// start with a reason, in either mode and either direction, instead of
// playing or recording on the default device.
TEST_F(WasapiFakeTest, AChosenEndpointIsFoundByItsGuidAndAMissingOneFailsTheStart) {
  driver->renderEndpoint = world.render.script.guid;
  ASSERT_EQ(start(), 1);
  driver->stop();
  driver->renderEndpoint = GUID{0xdead, 0, 0, {0}};
  EXPECT_EQ(start(), 0);
  EXPECT_STREQ(driver->failureReason(), "the chosen playback device is not there (0x8007048F)");
  EXPECT_EQ(world.render.initializes.size(), 1u);
  driver->exclusive = true;
  EXPECT_EQ(start(), 0);
  driver->exclusive = false;
  driver->renderEndpoint = GUID{};
  driver->captureEndpoint = GUID{0xbeef, 0, 0, {0}};
  EXPECT_EQ(start(), 0);
  EXPECT_STREQ(driver->failureReason(), "the chosen recording device is not there (0x8007048F)");
  // Only the sides in use matter: a run that only plays does not look.
  EXPECT_EQ(start(card_side::kOutput), 1);
  driver->stop();
  // A record naming no endpoint follows the default.
  driver->captureEndpoint = GUID{};
  EXPECT_EQ(start(), 1);
}

// The device that a run following the default device streams to goes away:
// one reload on the host's thread, bracketed as an ASIO driver's reset, and
// the stream goes on on the new default.
TEST_F(WasapiFakeTest, AnInvalidatedDefaultDeviceIsReloadedOnceAndStreamingResumes) {
  ASSERT_EQ(start(card_side::kOutput), 1);
  wakeRender(256);
  world.render.invalidated = true;
  SetEvent(world.render.event.load());
  ASSERT_TRUE(waitUntil([&] { return client.wakes.load() == 1; }));
  world.render.invalidated = false;
  world.render.padding = 0;  // the new device's buffer is empty
  serviceRequests();
  EXPECT_EQ(client.changes(),
            (std::vector<std::string>{"begins", "shape 256 48000", "channels", "ends"}));
  EXPECT_EQ(driver->reloads(), 1);
  EXPECT_EQ(driver->isRunning(), 1);
  EXPECT_EQ(world.render.initializes.size(), 2u);
  const int64_t before = client.inner.blockCount();
  wakeRender(512);
  EXPECT_TRUE(blocks(before + 512 / 256)) << "streaming resumed from a new queue";
  serviceRequests();  // nothing more asked
  EXPECT_EQ(driver->reloads(), 1);
}

TEST_F(WasapiFakeTest, ANewDefaultDeviceReloadsASharedRunButNeverAnExclusiveOne) {
  ASSERT_EQ(start(card_side::kOutput), 1);
  IMMNotificationClient* listener = world.listener.load();
  ASSERT_NE(listener, nullptr);
  listener->OnDefaultDeviceChanged(eRender, eMultimedia, L"other");  // another role
  listener->OnDefaultDeviceChanged(eRender, eConsole, L"new");
  listener->OnDefaultDeviceChanged(eRender, eConsole, L"newer");  // one reload for both
  EXPECT_EQ(client.wakes.load(), 1);
  serviceRequests();
  EXPECT_EQ(driver->reloads(), 1);
  EXPECT_EQ(driver->isRunning(), 1);
  driver->stop();
  EXPECT_EQ(world.listener.load(), nullptr) << "not listening once stopped";

  world.capture.script.present = false;
  driver->exclusive = true;
  ASSERT_EQ(start(card_side::kOutput), 1);
  EXPECT_EQ(world.listener.load(), nullptr) << "an exclusive stream stays on its device";
  wakeRender(0);
  world.render.invalidated = true;
  SetEvent(world.render.event.load());
  ASSERT_TRUE(waitUntil([&] { return client.endedByDriver.load() == 0 && client.wakes.load() == 2; }));
  serviceRequests();
  EXPECT_EQ(driver->reloads(), 1);
  EXPECT_EQ(client.endedByDriver.load(), 1);
  EXPECT_EQ(driver->isRunning(), 0);
}

// A host that stops the card, or ends every instance, inside its answer to
// a trigger: the service thread cannot wait for itself.
TEST_F(WasapiFakeTest, AStopOrTheEndOfTheDriverOnItsOwnServiceThreadNeitherHangsNorCrashes) {
  client.inner.setBlockHandler([&](int32_t) { driver->stop(); });
  ASSERT_EQ(start(card_side::kOutput), 1);
  world.render.padding = 0;
  SetEvent(world.render.event.load());
  ASSERT_TRUE(waitUntil([&] { return driver->isRunning() == 0; }));
  client.inner.setBlockHandler(nullptr);
  ASSERT_EQ(driver->start(), 1) << "the next start releases what the stop left and opens";
  driver->stop();

  WasapiDriver* owned = driver.release();
  std::atomic<bool> destroyed{false};
  client.inner.setBlockHandler([&](int32_t) {
    if (destroyed.exchange(true)) return;
    WasapiDriver::destroy(owned);
  });
  owned->setFrameSizeAndRate(256, 48000);
  ASSERT_EQ(owned->start(), 1);
  world.render.padding = 0;
  SetEvent(world.render.event.load());
  ASSERT_TRUE(waitUntil([&] { return destroyed.load() && world.liveObjects() == 0; }));
  client.inner.setBlockHandler(nullptr);
}


// A host whose engine lock is held by the thread that stops, while its
// answer to a trigger, on the service thread, waits for that lock: the
// stop cannot wait for the service thread without end.
class HeldInsideTheHost : public WasapiFakeTest {
 protected:
  void SetUp() override {
    WasapiFakeTest::SetUp();
    letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(letGo, nullptr);
    client.inner.setBlockHandler([this](int32_t) {
      if (holds.load()) {
        inside = true;
        WaitForSingleObject(letGo, 30000);
      }
    });
  }
  void TearDown() override {
    SetEvent(letGo);
    WasapiFakeTest::TearDown();
    CloseHandle(letGo);
  }

  // Starts and wakes the render side until the service thread is inside
  // the host's answer.
  void holdTheServiceThread() {
    ASSERT_EQ(start(card_side::kOutput), 1);
    holds = true;
    world.render.padding = 0;
    ASSERT_TRUE(SetEvent(world.render.event.load()));
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }));
  }

  // Runs `call` on a thread of its own; whether it returned while the
  // service thread was still held (well before the host's 30 s).
  bool returnsWhileHeld(std::function<void()> call) {
    struct Call {
      std::function<void()> run;
      static DWORD WINAPI proc(void* self) {
        static_cast<Call*>(self)->run();
        return 0;
      }
    } job{std::move(call)};
    HANDLE thread = CreateThread(nullptr, 0, &Call::proc, &job, 0, nullptr);
    if (!thread) return false;
    const bool returned = WaitForSingleObject(thread, 15000) == WAIT_OBJECT_0;
    SetEvent(letGo);
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
    return returned;
  }

  HANDLE letGo = nullptr;
  std::atomic<bool> holds{false};
  std::atomic<bool> inside{false};
};

TEST_F(HeldInsideTheHost, AStopEndsTheRunForTheHostAndTheNextCallReleasesIt) {
  ASSERT_NO_FATAL_FAILURE(holdTheServiceThread());
  const int blocksBefore = static_cast<int>(client.inner.blockCount());
  EXPECT_TRUE(returnsWhileHeld([&] { driver->stop(); }))
      << "the stop waited for a thread that waited for it";
  EXPECT_EQ(driver->isRunning(), 0);
  holds = false;
  driver->stop();
  EXPECT_EQ(world.liveObjects(), 0) << "the next stop released the run";
  EXPECT_EQ(client.inner.blockCount(), blocksBefore) << "no trigger after the stop";
  EXPECT_EQ(start(card_side::kOutput), 1) << "and the next run opens";
}

// The last instance ends while the service thread is held inside the host
// (its trigger waiting for a lock of the host's that the ending thread
// holds): the end returns, and the service thread frees the back-end once
// the host lets it go.
TEST_F(HeldInsideTheHost, TheEndOfTheBackEndReturnsAndTheServiceThreadFreesItOnceLetGo) {
  ASSERT_NO_FATAL_FAILURE(holdTheServiceThread());
  WasapiDriver* ending = driver.release();
  EXPECT_TRUE(returnsWhileHeld([&] { WasapiDriver::destroy(ending); }))
      << "the end waited for a thread that waited for it";
  EXPECT_TRUE(waitUntil([&] { return world.liveObjects() == 0; })) << "the run's objects went";
}

TEST_F(HeldInsideTheHost, AStartMeanwhileIsRefusedUntilTheRunIsReleased) {
  ASSERT_NO_FATAL_FAILURE(holdTheServiceThread());
  int started = -1;
  EXPECT_TRUE(returnsWhileHeld([&] {
    driver->stop();
    started = driver->start();
  }));
  EXPECT_EQ(started, 0) << "the held run leaves no room for a new one";
  holds = false;
  EXPECT_EQ(start(card_side::kOutput), 1) << "once released, a start opens";
}

TEST_F(WasapiFakeTest, AStartInsideTheTriggerAfterAStopThereIsRefused) {
  std::atomic<int> startedInside{-1};
  client.inner.setBlockHandler([&](int32_t) {
    if (startedInside.load() != -1) return;
    driver->stop();
    startedInside = driver->start();
  });
  ASSERT_EQ(start(card_side::kOutput), 1);
  world.render.padding = 0;
  SetEvent(world.render.event.load());
  ASSERT_TRUE(waitUntil([&] { return startedInside.load() != -1; }));
  EXPECT_EQ(startedInside.load(), 0) << "the thread still serving the run cannot serve a new one";
  client.inner.setBlockHandler(nullptr);
  ASSERT_TRUE(waitUntil([&] { return driver->isRunning() == 0; }));
  EXPECT_EQ(driver->start(), 1) << "the next start from the host's thread opens";
}

// A host that stops inside its first trigger, on the service thread, once
// another thread holds the process-wide lock and waits for that thread (its
// own stop, or a reload). The stop does what the plug-in's does on a
// streaming thread: the lock is only tried, and the run ends without it.
class StopInsideTheTrigger : public WasapiFakeTest {
 protected:
  void SetUp() override {
    WasapiFakeTest::SetUp();
    inTrigger = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(inTrigger, nullptr);
    client.inner.setBlockHandler([this](int32_t) {
      if (entered.exchange(true)) return;
      SetEvent(inTrigger);
      for (int k = 0; k < 10000 && !heldElsewhere; ++k) Sleep(1);
      BackEndLock lock(!driver->streamsOnThisThread());
      if (lock.held()) {
        driver->stop();
      } else {
        driver->endRunWithoutLock();
      }
      stoppedInside = true;
    });
  }
  void TearDown() override {
    client.inner.setBlockHandler(nullptr);
    WasapiFakeTest::TearDown();
    CloseHandle(inTrigger);
  }

  // Starts and wakes the render side; returns once its first trigger is
  // under way.
  void startAndEnterTheTrigger() {
    ASSERT_EQ(start(card_side::kOutput), 1);
    world.render.padding = 0;
    ASSERT_TRUE(SetEvent(world.render.event.load()));
    ASSERT_EQ(WaitForSingleObject(inTrigger, 10000), WAIT_OBJECT_0);
  }

  // Runs `work` holding the lock, as the plug-in holds it around the
  // back-end's stop and reload, and lets the trigger go on meanwhile; then
  // checks, still holding it, that the service thread ended without it and
  // the run was released.
  template <class Work>
  void holdTheLockFor(const char* what, Work work) {
    HangBound bound(what, 20000);
    ASSERT_TRUE(bound.watching());
    BackEndLock lock;
    heldElsewhere = true;
    work();
    EXPECT_TRUE(stoppedInside.load()) << "the service thread ended before the other thread went on";
    EXPECT_EQ(world.liveObjects(), 0) << "and the run was released without waiting out a bound";
  }

  // The next start opens afresh and streams.
  void nextRunStreams() {
    const int64_t blocks = client.inner.blockCount();
    ASSERT_EQ(start(card_side::kOutput), 1);
    world.render.padding = 0;
    SetEvent(world.render.event.load());
    EXPECT_TRUE(waitUntil([&] { return client.inner.blockCount() > blocks; }));
    driver->stop();
  }

  HANDLE inTrigger = nullptr;
  std::atomic<bool> entered{false};
  std::atomic<bool> heldElsewhere{false};
  std::atomic<bool> stoppedInside{false};
};

TEST_F(StopInsideTheTrigger, WhileAnotherThreadStopsBothReturnAtOnce) {
  ASSERT_NO_FATAL_FAILURE(startAndEnterTheTrigger());
  holdTheLockFor("a stop inside the trigger beside another thread's stop", [&] { driver->stop(); });
  EXPECT_EQ(driver->isRunning(), 0);
  nextRunStreams();
}

TEST_F(StopInsideTheTrigger, DuringAReloadLeavesTheRunEnded) {
  ASSERT_NO_FATAL_FAILURE(startAndEnterTheTrigger());
  IMMNotificationClient* listener = world.listener.load();
  ASSERT_NE(listener, nullptr);
  listener->OnDefaultDeviceChanged(eRender, eConsole, L"new");
  holdTheLockFor("a stop inside the trigger beside a reload", [&] { serviceRequests(); });
  EXPECT_EQ(driver->reloads(), 1);
  EXPECT_EQ(driver->isRunning(), 0) << "the host's end holds";
  EXPECT_EQ(client.endedByDriver.load(), 1) << "the settings are free again";
  nextRunStreams();
}

}  // namespace

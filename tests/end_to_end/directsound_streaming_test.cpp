// Both card sides under DirectSound, on fake devices whose notifications the
// test fires itself: what the capture device records is processed by the
// host, looped back through the ring and played one block later, block by
// block.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "tests/directsound/ds_ring_peer.h"
#include "drivers/directsound/ds_driver.h"
#include "tests/directsound/ds_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "host/processing_loop.h"
#include "tests/linked_plugin.h"

namespace {

constexpr int kFrame = 512;
constexpr int kBlock = 4608;  // 44100 Hz, frames of 512: nine frames a block

class DirectSoundStreaming : public LinkedPluginTest {
 protected:
  void SetUp() override {
    LinkedPluginTest::SetUp();
    host.answers.processing = 1;  // the host processes until the test says otherwise
  }
  void TearDown() override {
    loop.detach();
    host.answers.processing = 0;
    LinkedPluginTest::TearDown();
  }

  void createBothSides() {
    output = create();
    input = create();
    HostDouble::pumpMessages();
    int32_t kind = 2, rate = 44100, frames = kFrame;
    output->OnControlMessage(2048, &kind, 0);
    output->OnControlMessage(128, &rate, 0);
    output->OnControlMessage(129, &frames, 0);
    ASSERT_EQ(sharedDSDriver->getBlockLength(), kBlock);
  }

  void start() {
    loop.frameLength = kFrame;
    loop.followFramesPerBlock = true;
    loop.loopback = true;
    loop.prepare();
    output->StartProcessing();
    input->StartProcessing();
    ASSERT_NE(world.captureEvent(1), nullptr);
  }

  DWORD blockBytes() const { return kBlock * 4; }

  // The capture device fills block `region` with block `pattern`'s samples;
  // the capture thread reads it, and the host processes one block of frames.
  void capture(int region, int pattern) {
    std::vector<int16_t> samples;
    for (int n = 0; n < kBlock; ++n) {
      samples.push_back(testSample(pattern, 0, n));
      samples.push_back(testSample(pattern, 1, n));
    }
    world.captureBuffers().back()->memory.write(region * blockBytes(), samples.data(), blockBytes());
    const int64_t before = loop.framesProcessed();
    ASSERT_TRUE(SetEvent(world.captureEvent(region)));
    ASSERT_TRUE(waitUntil([&] { return loop.framesProcessed() >= before + 9; }));
  }

  // The playback device finished block `region`; the playback thread puts
  // the next ring slot there.
  std::vector<int16_t> play(int region) {
    const int before = world.count("PlaybackBuffer::Unlock");
    EXPECT_TRUE(SetEvent(world.playbackEvent(region)));
    EXPECT_TRUE(waitUntil([&] { return world.count("PlaybackBuffer::Unlock") > before; }));
    const std::vector<uint8_t> bytes =
        world.playbackBuffers().back()->memory.read(region * blockBytes(), blockBytes());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
  }

  static std::vector<int16_t> interleaved(int pattern) {
    std::vector<int16_t> samples;
    for (int n = 0; n < kBlock; ++n) {
      samples.push_back(testSample(pattern, 0, n));
      samples.push_back(testSample(pattern, 1, n));
    }
    return samples;
  }

  fake_dsound::World world;
  ProcessingLoop loop{host};
  PlugIn* output = nullptr;
  PlugIn* input = nullptr;
};

TEST_F(DirectSoundStreaming, CapturedBlocksLoopBackThroughTheRingOneBlockLater) {
  createBothSides();
  start();
  const std::vector<int16_t> silence(2 * kBlock, 0);

  // The first block played is ring slot 0, zeroed at open. From then on the
  // block the host wrote after one playback notification plays at the next.
  EXPECT_EQ(play(0), silence);
  capture(0, 1);
  EXPECT_EQ(output->writePosition, 0) << "nine frames of 512 fill the block of 4608";
  EXPECT_EQ(play(1), interleaved(1));
  capture(1, 2);
  EXPECT_EQ(play(0), interleaved(2));
  capture(0, 3);
  EXPECT_EQ(play(1), interleaved(3));
  EXPECT_EQ(input->readPosition, 0);
  EXPECT_EQ(loop.framesProcessed(), 3 * 9);
  EXPECT_TRUE(world.misuse().empty());
}

TEST_F(DirectSoundStreaming, AStopAnnouncedAndConfirmedSilencesTheSlotBeingWritten) {
  createBothSides();
  start();
  capture(0, 1);  // ring slot 1 now holds block 1
  DSDriver& ds = *sharedDSDriver;
  const int slot = DSRingTestPeer::writeSlot(ds);

  struct Step { int code; bool processBetween; bool silenced; };
  // code 2 alone, and code 1 followed by a written frame, change nothing;
  // code 1 then code 2 clears one frame at the start of each channel.
  for (Step step : {Step{2, false, false}, Step{1, true, false}, Step{1, false, true}}) {
    SCOPED_TRACE(step.code);
    output->writePosition = 0;
    loop.processFrames(1);  // a frame of block-1 samples written at 0
    const int16_t written = DSRingTestPeer::playback(ds, slot, 0)[0];
    ASSERT_NE(written, 0);
    if (step.code == 1) output->OnHostEvent(1, 1, 0, 0);
    if (step.processBetween) {
      output->writePosition = 0;
      loop.processFrames(1);
    }
    output->OnHostEvent(1, 2, 0, 0);
    for (int channel = 0; channel < 2; ++channel) {
      const int16_t* samples = DSRingTestPeer::playback(ds, slot, channel);
      if (step.silenced) {
        for (int n = 0; n < kFrame; ++n) ASSERT_EQ(samples[n], 0) << n;
        EXPECT_NE(samples[kFrame], 0) << "only one frame's samples are cleared";
      } else {
        EXPECT_NE(samples[0], 0);
      }
    }
  }
}

TEST_F(DirectSoundStreaming, TheOwnerStartsTheBackEndOnceAndTheLastDestroyStopsIt) {
  createBothSides();
  start();
  EXPECT_EQ(world.playbackBuffers().size(), 1u) << "started once for two instances";
  EXPECT_EQ(world.count("DirectSoundCaptureCreate8"), 1);
  EXPECT_EQ(output->readPosition + output->writePosition + input->readPosition, 0);

  // The host still processes: stopping leaves the back-end running.
  host.answers.processing = 1;
  output->StopProcessing();
  input->StopProcessing();
  EXPECT_EQ(sharedDSDriver->isRunning(), 1);

  // Destroyed while streaming: the last instance stops the back-end and
  // releases every device object before the back-end goes.
  loop.detach();
  host.destroy(input);
  EXPECT_EQ(sharedDSDriver->isRunning(), 1);
  host.destroy(output);
  EXPECT_EQ(sharedDSDriver, nullptr);
  EXPECT_TRUE(world.everythingReleased());
  EXPECT_TRUE(world.misuse().empty());
}

TEST_F(DirectSoundStreaming, AFrameLongerThanTheBlockIsCutAtTheSlotsEnd) {
  createBothSides();
  start();
  DSDriver& ds = *sharedDSDriver;
  const int slot = DSRingTestPeer::writeSlot(ds);
  std::vector<double> samples(kBlock + 1000, 7.0);
  PinRecord pins[2] = {{samples.data(), 0, 0, kBlock + 1000}, {nullptr, 0, 0, -40}};
  PinRecord* records[2] = {&pins[0], &pins[1]};
  uint8_t flags = 1;
  output->writePosition = kBlock - 10;
  EXPECT_EQ(output->Process(records, nullptr, &flags), 1);
  EXPECT_EQ(DSRingTestPeer::playback(ds, slot, 0)[kBlock - 1], 7) << "slot " << slot << " first "
                                                     << DSRingTestPeer::playback(ds, slot, 0)[kBlock - 10];
  EXPECT_EQ(output->writePosition, 0) << "the position wraps at the block's end";
}

TEST_F(DirectSoundStreaming, LoudHostSamplesAreLimitedToTheSixteenBitRangeInTheRing) {
  createBothSides();
  start();
  DSDriver& ds = *sharedDSDriver;
  const int slot = DSRingTestPeer::writeSlot(ds);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { double host; int16_t card; };
  const Case cases[] = {{40000.7, 32767}, {-40000.7, -32768}, {32767.9, 32767}, {-32768.9, -32768},
                        {32768.0, 32767}, {-32769.0, -32768}, {1e12, 32767}, {-1e12, -32768},
                        {nan, 0}, {-1.9, -1}};
  std::vector<double> samples;
  for (int k = 0; k < 3; ++k) {  // lanes of the vector code and the one-sample tail
    for (const Case& c : cases) samples.push_back(c.host);
  }
  const int n = static_cast<int>(samples.size());
  PinRecord pins[2] = {{samples.data(), 0, 0, n}, {samples.data(), 0, 0, n}};
  PinRecord* records[2] = {&pins[0], &pins[1]};
  uint8_t flags = 1;
  EXPECT_EQ(output->Process(records, nullptr, &flags), 1);
  for (int channel = 0; channel < 2; ++channel) {
    const int16_t* ring = DSRingTestPeer::playback(ds, slot, channel);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(ring[i], cases[i % 10].card) << "channel " << channel << " sample " << i;
    }
  }
}

TEST_F(DirectSoundStreaming, APinCountNearTheInt32LimitKeepsBothPositionsInsideTheBlock) {
  createBothSides();
  start();
  DSDriver& ds = *sharedDSDriver;
  const int slot = DSRingTestPeer::writeSlot(ds);
  uint8_t flags = 1;
  constexpr int32_t kHuge = 2147483647;

  // Card output side: a normal frame, then one whose count is near the limit
  // (its buffer holds what fits in the block), then a normal frame again.
  std::vector<double> first(kBlock, 5.0), second(kBlock, 9.0);
  PinRecord pins[2] = {{first.data(), 0, 0, kFrame}, {first.data(), 0, 0, kFrame}};
  PinRecord* records[2] = {&pins[0], &pins[1]};
  ASSERT_EQ(output->Process(records, nullptr, &flags), 1);
  EXPECT_EQ(output->writePosition, kFrame);
  pins[0].count = kHuge;
  ASSERT_EQ(output->Process(records, nullptr, &flags), 1);
  EXPECT_EQ(output->writePosition, 0) << "on by what fitted: the block's end, so back to 0";
  pins[0] = {second.data(), 0, 0, kFrame};
  ASSERT_EQ(output->Process(records, nullptr, &flags), 1);
  EXPECT_EQ(output->writePosition, kFrame);
  EXPECT_EQ(DSRingTestPeer::playback(ds, slot, 0)[0], 9) << "the next frame lands at the slot's start";
  EXPECT_EQ(DSRingTestPeer::playback(ds, slot, 0)[kFrame], 5);

  // Card input side: a first pin without a buffer moves the position by its
  // count, here near the limit.
  capture(0, 1);
  input->readPosition = kFrame;
  std::vector<double> read(kFrame, -1.0);
  PinRecord outs[2] = {{nullptr, 0, 0, kHuge}, {read.data(), 0, 0, kFrame}};
  PinRecord* outRecords[2] = {&outs[0], &outs[1]};
  ASSERT_EQ(input->Process(nullptr, outRecords, &flags), 1);
  EXPECT_EQ(input->readPosition, 0);
  outs[0] = {nullptr, 0, 0, kFrame};
  ASSERT_EQ(input->Process(nullptr, outRecords, &flags), 1);
  EXPECT_EQ(input->readPosition, kFrame);
  for (int n = 0; n < kFrame; ++n) {
    ASSERT_EQ(read[n], DSRingTestPeer::capture(ds, 1)[n]) << "read from the block's start, sample " << n;
  }
}

}  // namespace

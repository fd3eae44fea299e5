// Both ends of the WASAPI hand-over, frame by frame: what the host writes
// plays at its place in time, late blocks and a starving device are
// counted, captured packets of any size make whole blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/card_port.h"
#include "drivers/conversion_kernels.h"
#include "drivers/wasapi/wasapi_ring.h"

namespace {

DeviceSamples int16Stereo() {
  const auto& k = sample_conversion::bestKernels();
  return {2, 2, k.int16.fromHost, k.int16.toHost};
}

// Writes host frames of `frameSize` until one block of `blockLength` is
// handed over; sample n of channel c of block b is b * 1000 + n * 2 + c + 1.
void writeBlock(RenderRing& ring, int block, int32_t blockLength, int32_t frameSize) {
  std::vector<double> left(frameSize), right(frameSize);
  int32_t position = 0;
  for (int32_t start = 0; start < blockLength; start += frameSize) {
    for (int32_t n = 0; n < frameSize; ++n) {
      left[n] = block * 1000 + (start + n) * 2 + 1;
      right[n] = block * 1000 + (start + n) * 2 + 2;
    }
    const ChannelView views[2] = {{left.data(), frameSize}, {right.data(), frameSize}};
    ASSERT_TRUE(ring.writeFrame(views, 2, position));
  }
  ASSERT_EQ(position, 0);
}

std::vector<int16_t> take(RenderRing& ring, int32_t frames) {
  std::vector<int16_t> samples(2 * frames, 0x5555);
  ring.take(reinterpret_cast<uint8_t*>(samples.data()), frames);
  return samples;
}

// The first block is placed one cushion after the end of what has played
// when it is handed over; the others follow it.
TEST(WasapiRenderRing, CushionThenTheHostsBlocksInOrderAcrossAnyTakes) {
  RenderRing ring;
  const int32_t block = 256, cushion = 256 + 2 * 480;
  ASSERT_TRUE(ring.allocate(int16Stereo(), block, cushion, 1440));
  ring.restart();
  take(ring, 100);  // the device started first
  for (int b = 0; b < 4; ++b) writeBlock(ring, b, block, 64);
  EXPECT_EQ(ring.framesQueued(), cushion + 3 * block);

  std::vector<int16_t> played;
  for (int32_t amount : {0, 256, 512, 1440, 7, 300}) {
    const std::vector<int16_t> got = take(ring, amount);
    played.insert(played.end(), got.begin(), got.end());
  }
  ASSERT_EQ(played.size(), 2u * (256 + 512 + 1440 + 7 + 300));
  const int32_t first = cushion - block;  // after the 100 frames already played
  for (int32_t f = 0; f < first; ++f) ASSERT_EQ(played[2 * f], 0) << f;
  for (int b = 0; b < 4; ++b) {
    for (int32_t n = 0; n < block; ++n) {
      const size_t at = 2 * (first + b * block + n);
      ASSERT_EQ(played[at], b * 1000 + n * 2 + 1) << b << " " << n;
      ASSERT_EQ(played[at + 1], b * 1000 + n * 2 + 2);
    }
  }
  EXPECT_EQ(ring.blocksDropped(), 0);
}

TEST(WasapiRenderRing, AStarvedDeviceHearsSilenceAndTheLateBlockKeepsTheLatency) {
  RenderRing ring;
  const int32_t block = 256, cushion = 256 + 2 * 480;
  ASSERT_TRUE(ring.allocate(int16Stereo(), block, cushion, 1440));
  ring.restart();
  writeBlock(ring, 0, block, 256);
  const int64_t starvedBefore = ring.framesStarved();
  // The device plays the first block and a block beyond it before the host
  // hands over the next one.
  take(ring, cushion + block);
  EXPECT_EQ(ring.framesStarved() - starvedBefore, block);
  EXPECT_EQ(ring.blocksDropped(), 0);
  writeBlock(ring, 7, block, 256);
  EXPECT_EQ(ring.blocksDropped(), 1);
  // The late block plays one cushion after the present: the output latency
  // stays what was reported.
  EXPECT_EQ(ring.framesQueued(), cushion);
  const std::vector<int16_t> next = take(ring, cushion);
  for (int32_t f = 0; f < cushion - block; ++f) ASSERT_EQ(next[2 * f], 0) << f;
  EXPECT_EQ(next[2 * (cushion - block)], 7001);
  EXPECT_EQ(next[2 * cushion - 1], 7000 + 255 * 2 + 2);
}

TEST(WasapiRenderRing, AHostRunningAheadOfTheRingLosesBlocksNotEarlierOnes) {
  RenderRing ring;
  const int32_t block = 480, cushion = 480 + 2 * 480;
  ASSERT_TRUE(ring.allocate(int16Stereo(), block, cushion, 960));
  ring.restart();
  int written = 0;
  while (ring.blocksDropped() == 0 && written < 100) writeBlock(ring, written++, block, 480);
  ASSERT_LT(written, 100);
  const std::vector<int16_t> played = take(ring, cushion + block);
  EXPECT_EQ(played[2 * (cushion - block)], 1);  // block 0 survived the overrun
}

TEST(WasapiRenderRing, WithoutStoresNothingMovesAndSilenceClearsTheBlockBeingWritten) {
  RenderRing ring;
  std::vector<double> samples(64, 5.0);
  const ChannelView views[1] = {{samples.data(), 64}};
  int32_t position = 0;
  EXPECT_TRUE(ring.writeFrame(views, 1, position));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(ring.writeFrame(views, 0, position));

  ASSERT_TRUE(ring.allocate(int16Stereo(), 128, 128, 128));
  ring.restart();
  ASSERT_TRUE(ring.writeFrame(views, 1, position));
  ring.silence(2, 64);
  ASSERT_TRUE(ring.writeFrame(views, 1, position));
  EXPECT_EQ(position, 0);
  // A cushion of one block: the block plays at once.
  const std::vector<int16_t> played = take(ring, 128);
  EXPECT_EQ(played[0], 0);
  EXPECT_EQ(played[2 * 64], 5);
}

std::vector<uint8_t> packet(int32_t frames, int32_t first) {
  std::vector<int16_t> samples(2 * frames);
  for (int32_t f = 0; f < frames; ++f) {
    samples[2 * f] = static_cast<int16_t>((first + f) % 30000);
    samples[2 * f + 1] = static_cast<int16_t>(-((first + f) % 30000));
  }
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

TEST(WasapiCaptureRing, PacketsOfAnySizeMakeWholeBlocksReadExactly) {
  CaptureRing ring;
  const int32_t block = 256;
  ASSERT_TRUE(ring.allocate(int16Stereo(), block, 1440));
  ring.restart();
  // The host reads each block after the packet that completed it, 64
  // frames at a time, in order and without skipping.
  std::vector<double> left(64), right(64);
  const ChannelView views[2] = {{left.data(), 64}, {right.data(), 64}};
  int32_t position = 0;
  int32_t first = 0;
  int read = 0;
  const int32_t sizes[] = {0, 256, 512, 1440, 100, 100};
  const int64_t expected[] = {0, 1, 2, 5, 1, 0};
  for (size_t i = 0; i < 6; ++i) {
    const int64_t made = ring.put(packet(sizes[i], first).data(), sizes[i]);
    EXPECT_EQ(made, expected[i]) << i;
    first += sizes[i];
    for (int64_t b = 0; b < made; ++b, ++read) {
      for (int part = 0; part < 4; ++part) {
        ring.readFrame(views, 2, position);
        for (int n = 0; n < 64; ++n) {
          const int frame = read * block + part * 64 + n;
          ASSERT_EQ(left[n], frame % 30000) << read << " " << part << " " << n;
          ASSERT_EQ(right[n], -(frame % 30000));
        }
      }
    }
  }
  EXPECT_EQ(read, 9);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(ring.blocksSkipped(), 0);
}

TEST(WasapiCaptureRing, AHostFarBehindSkipsToTheNewestBlockAndEarlyReadsAreSilent) {
  CaptureRing ring;
  const int32_t block = 256;
  ASSERT_TRUE(ring.allocate(int16Stereo(), block, 256));
  ring.restart();
  std::vector<double> left(256, 9.0);
  const ChannelView views[1] = {{left.data(), 256}};
  int32_t position = 0;
  ring.readFrame(views, 1, position);  // nothing captured yet
  EXPECT_EQ(left[0], 0.0);
  EXPECT_EQ(left[255], 0.0);

  for (int b = 0; b < 40; ++b) ring.put(packet(block, b * block).data(), block);
  ring.readFrame(views, 1, position);
  EXPECT_EQ(left[0], 39 * block);
  EXPECT_GT(ring.blocksSkipped(), 0);
  // A silent packet reads as zeros.
  ring.put(nullptr, block);
  ring.readFrame(views, 1, position);
  EXPECT_EQ(left[10], 0.0);
}

}  // namespace

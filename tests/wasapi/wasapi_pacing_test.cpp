// The WASAPI back-end's block, period and latency arithmetic.
#include <gtest/gtest.h>

#include "drivers/card_client.h"
#include "drivers/wasapi/wasapi_pacing.h"

namespace {

TEST(WasapiPacing, BlocksAreWholeHostFramesFittingOnePeriod) {
  struct Case {
    int32_t frameSize, period, blockLength, framesPerBlock;
  } cases[] = {
      {64, 480, 448, 7},    {256, 480, 256, 1},   {100, 480, 400, 4}, {480, 480, 480, 1},
      {481, 480, 481, 1},   {8192, 480, 8192, 1}, {1, 480, 480, 480}, {64, 441, 384, 6},
      {1 << 20, 480, 1 << 20, 1},
  };
  for (const Case& c : cases) {
    const WasapiBlock block = wasapiBlockFor(c.frameSize, c.period);
    EXPECT_EQ(block.blockLength, c.blockLength) << c.frameSize << " in " << c.period;
    EXPECT_EQ(block.framesPerBlock, c.framesPerBlock) << c.frameSize << " in " << c.period;
  }
}

TEST(WasapiPacing, PeriodsConvertBetweenTimeAndFrames) {
  EXPECT_EQ(periodFramesFor(100000, 48000), 480);
  EXPECT_EQ(periodFramesFor(100000, 44100), 441);
  EXPECT_EQ(periodFramesFor(30000, 44100), 132);  // 132.3
  EXPECT_EQ(periodFramesFor(0, 48000), 1);
  // The aligned period of a 448-frame buffer at 44100 Hz: 101587.3 units.
  EXPECT_EQ(alignedPeriod(448, 44100), 101587);
  EXPECT_EQ(alignedPeriod(480, 48000), 100000);
  EXPECT_EQ(alignedPeriod(480, 0), 0);
}

TEST(WasapiPacing, CushionQueueAndLatencies) {
  EXPECT_EQ(renderQueueTarget(480, 1920), 1440);
  EXPECT_EQ(renderQueueTarget(480, 1440), 1440);
  EXPECT_EQ(renderStartQueue(480, 1440), 960);
  EXPECT_EQ(renderStartQueue(480, 480), 480);
  EXPECT_EQ(renderQueueTarget(480, 480), 480);  // an exclusive buffer of one period
  // The margin: what a wake takes, and a capture period more when capture paces.
  EXPECT_EQ(placementMargin(false, 960, 480), 960);
  EXPECT_EQ(placementMargin(true, 960, 480), 1440);
  EXPECT_EQ(renderCushion(256, 960, 480), 256 + 1440);
  EXPECT_EQ(outputLatencyFrames(1440, 960), 2400);
  EXPECT_EQ(outputLatencyFrames(-5, 960), 960);
  EXPECT_EQ(inputLatencyFrames(256, 480), 736);
  // Near the bounds still within int32.
  EXPECT_EQ(renderCushion(1 << 20, 960, 480), (1 << 20) + 1440);
  EXPECT_EQ(outputLatencyFrames(INT32_MAX, 960), INT32_MAX);
  EXPECT_EQ(inputLatencyFrames(1 << 20, 480), (1 << 20) + 480);
}

TEST(WasapiPacing, WakesTopTheQueueUpToItsTargetWithinTheBuffer) {
  struct Case {
    int32_t padding, target, buffer, wanted;
  } cases[] = {
      {0, 960, 1440, 960}, {500, 960, 1440, 460}, {960, 960, 1440, 0}, {1200, 960, 1440, 0},
      {0, 1440, 1000, 1000}, {400, 1440, 1000, 600}, {-1, 960, 1440, 0}, {0, 0, 1440, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderFramesWanted(c.padding, c.target, c.buffer), c.wanted)
        << c.padding << " of " << c.target << " in " << c.buffer;
  }
}

// Block b of the host plays from the first block's place plus b blocks: the
// first is placed the margin ahead of where the render side stood against
// the end of block 0 on the pacing side.
TEST(WasapiPacing, TheFirstBlockIsPlacedAgainstThePacingSide) {
  EXPECT_EQ(firstBlockFrame(1216, 0, 960), 2176u);    // told exactly at the block's end
  EXPECT_EQ(firstBlockFrame(1440, 224, 960), 2176u);  // the same schedule, told 224 frames on
  EXPECT_EQ(firstBlockFrame(0, 5000, 960), 0u);       // never before the run's start
}

TEST(WasapiPacing, ADeviceRunsDryOnlyOnceItsQueueIsPlayed) {
  EXPECT_EQ(framesRunDry(20000, 48000, 960), 0);   // 960 played of 960
  EXPECT_EQ(framesRunDry(30000, 48000, 960), 480);
  EXPECT_EQ(framesRunDry(1000000, 44100, 441), 43659);
  EXPECT_EQ(framesRunDry(-5, 48000, 0), 0);        // a clock that went back
  EXPECT_EQ(framesRunDry(20000, 0, 0), 0);
  // Hours of a stalled device still answer without overflow.
  EXPECT_EQ(framesRunDry(int64_t{36000} * 1000000, 384000, 0), int64_t{36000} * 384000);
}

TEST(WasapiPacing, SilenceMeansTenPeriodsAndAtLeast200Ms) {
  EXPECT_EQ(silenceTimeoutMs(480, 48000), 200u);
  EXPECT_EQ(silenceTimeoutMs(4800, 48000), 1000u);
  EXPECT_EQ(silenceTimeoutMs(480, 0), 200u);
  EXPECT_EQ(pollIntervalMs(480, 48000), 10u);
  EXPECT_EQ(pollIntervalMs(10, 48000), 1u);
}

TEST(WasapiPacing, OnlyWholeBlocksCount) {
  EXPECT_EQ(blocksCrossed(0, 255, 256), 0);
  EXPECT_EQ(blocksCrossed(0, 256, 256), 1);
  EXPECT_EQ(blocksCrossed(255, 257, 256), 1);
  EXPECT_EQ(blocksCrossed(256, 256 + 1440, 256), 5);
  EXPECT_EQ(blocksCrossed(300, 200, 256), 0);
  EXPECT_EQ(blocksCrossed(0, 100, 0), 0);
}

TEST(WasapiPacing, StampsAreCardTimeOneBlockApart) {
  EXPECT_EQ(blockStampMs(0, 480, 48000), 0);
  EXPECT_EQ(blockStampMs(1, 480, 48000), 10);
  EXPECT_EQ(blockStampMs(3, 256, 48000), 16);  // 16.0
  EXPECT_EQ(blockStampMs(100, 441, 44100), 1000);
  // 24.8 days of card time wraps like the host's own millisecond counter.
  EXPECT_EQ(blockStampMs(2147484, 48000, 48000), static_cast<int32_t>(2147484000u));
}

TEST(WasapiPacing, CaptureSidePacesWhileTheCardInputSideIsInUse) {
  const int32_t out = card_side::kOutput, in = card_side::kInput;
  struct Case {
    int32_t sides;
    bool renderOpen, captureOpen, capture, render;
  } cases[] = {
      {out, true, true, false, true},   {in, true, true, true, false},
      {out | in, true, true, true, false}, {0, true, true, false, false},
      {in, true, false, false, true},   {out, false, true, true, false},
      {0, false, true, false, false},   {out, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capturePaces(c.sides, c.renderOpen, c.captureOpen), c.capture) << c.sides;
    EXPECT_EQ(renderPaces(c.sides, c.renderOpen, c.captureOpen), c.render) << c.sides;
  }
}

TEST(WasapiPacing, ARunOpensTheDirectionsOfTheSidesInUse) {
  const int32_t out = card_side::kOutput, in = card_side::kInput;
  struct Case {
    int32_t sides;
    bool render, capture;
  } cases[] = {{out, true, false}, {in, false, true}, {out | in, true, true}, {0, true, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(directionsFor(c.sides).render, c.render) << c.sides;
    EXPECT_EQ(directionsFor(c.sides).capture, c.capture) << c.sides;
  }
}

TEST(WasapiPacing, FrameSizesAndRatesTaken) {
  EXPECT_FALSE(wasapiFrameSizeTaken(0));
  EXPECT_FALSE(wasapiFrameSizeTaken(-5));
  EXPECT_TRUE(wasapiFrameSizeTaken(1));
  EXPECT_TRUE(wasapiFrameSizeTaken(1 << 20));
  EXPECT_FALSE(wasapiFrameSizeTaken((1 << 20) + 1));
  EXPECT_FALSE(wasapiRateTaken(7999));
  EXPECT_TRUE(wasapiRateTaken(8000));
  EXPECT_TRUE(wasapiRateTaken(384000));
  EXPECT_FALSE(wasapiRateTaken(384001));
}

}  // namespace

// The block rule and the trigger time line, value by value.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "drivers/directsound/block_clock.h"
#include "drivers/directsound/block_rule.h"

namespace {

struct BlockCase {
  int32_t sampleRate;
  int32_t frameSize;
  int32_t blockLength;
  int32_t framesPerBlock;
};

TEST(BlockRule, ShortFramesGrowToTheLeastMultipleAboveTheShortestBlock) {
  const BlockCase cases[] = {
      {44100, 8192, 8192, 1},   // longer than the shortest block: one frame
      {44100, 4096, 4096, 1},   // exactly the shortest block: not enlarged
      {44100, 512, 4608, 9},    // 4096 is a multiple of 512: one frame more
      {44100, 1000, 5000, 5},
      {48000, 512, 4608, 9},    // a = 4458
      {48000, 256, 4608, 18},
      {96000, 8192, 16384, 2},  // a = 8916
      {44100, 1, 4097, 4097},
      {8000, 100000, 100000, 1},
  };
  for (const BlockCase& c : cases) {
    const BlockShape shape = blockShapeFor(c.frameSize, c.sampleRate);
    EXPECT_EQ(shape.blockLength, c.blockLength) << c.sampleRate << " Hz, frame " << c.frameSize;
    EXPECT_EQ(shape.framesPerBlock, c.framesPerBlock) << c.sampleRate << " Hz, frame " << c.frameSize;
  }
}

// A counter at 10 MHz, as Windows and Wine run it, started at an arbitrary value.
constexpr int64_t kFrequency = 10000000;
constexpr int64_t kOrigin = 987654321012;
constexpr double kBlockMs = 4608 * 1000.0 / 44100;  // 104.4897...

int64_t counterAt(double msAfterOrigin) {
  return kOrigin + static_cast<int64_t>(msAfterOrigin * (kFrequency / 1000));
}

BlockClockState freshRun() { return BlockClockState{0.0, 0.0, true, 0}; }

struct ClockCase {
  const char* what;
  std::vector<double> triggerMs;  // trigger times after the first one
  std::vector<int32_t> values;
  int32_t finalCount;
};

TEST(BlockClock, SendsBlockGridTimesAndJumpsOverStalls) {
  const ClockCase cases[] = {
      {"on time",
       {0, kBlockMs, 2 * kBlockMs, 3 * kBlockMs, 4 * kBlockMs, 5 * kBlockMs},
       {0, 104, 208, 313, 417, 522},
       6},
      {"stall to 450 ms, then on time", {0, kBlockMs, 450, 5 * kBlockMs}, {0, 104, 417, 522}, 6},
      {"early triggers still advance one block", {0, 10, 20, 21}, {0, 104, 208, 313}, 4},
      {"just under two blocks late is one block", {0, 2 * kBlockMs - 0.5}, {0, 104}, 2},
  };
  for (const ClockCase& c : cases) {
    BlockClockState state = freshRun();
    std::vector<int32_t> values;
    for (double t : c.triggerMs) {
      values.push_back(nextTriggerTime(state, counterAt(t), kFrequency, 4608, 44100));
    }
    EXPECT_EQ(values, c.values) << c.what;
    EXPECT_EQ(state.triggerCount, c.finalCount) << c.what;
    EXPECT_FALSE(state.firstTrigger) << c.what;
  }
}

TEST(BlockClock, ExactlyTwoBlocksLateAlreadyJumps) {
  // 4410 frames at 44100 Hz: blocks of exactly 100 ms; a counter in ms.
  BlockClockState state = freshRun();
  EXPECT_EQ(nextTriggerTime(state, 5000, 1000, 4410, 44100), 0);
  EXPECT_EQ(nextTriggerTime(state, 5200, 1000, 4410, 44100), 200);
  EXPECT_EQ(state.triggerCount, 3);
  EXPECT_EQ(nextTriggerTime(state, 5399, 1000, 4410, 44100), 300) << "199 ms late: on the grid";
  EXPECT_EQ(state.triggerCount, 4);
}

TEST(BlockClock, TheStallSetsTheCountToTheBlockOfThePresentTime) {
  BlockClockState state = freshRun();
  nextTriggerTime(state, counterAt(0), kFrequency, 4608, 44100);
  nextTriggerTime(state, counterAt(kBlockMs), kFrequency, 4608, 44100);
  EXPECT_EQ(nextTriggerTime(state, counterAt(450), kFrequency, 4608, 44100), 417);
  EXPECT_EQ(state.triggerCount, 5);  // delta 346 ms: three blocks jumped
  EXPECT_DOUBLE_EQ(state.lastTriggerMs, 417.0);
  EXPECT_DOUBLE_EQ(state.originMs, static_cast<double>(kOrigin) * 1000000.0 / kFrequency / 1000.0);
}

TEST(BlockClock, AFreshRunStartsAtZeroWhateverTheCounterSays) {
  for (int64_t counter : {int64_t{0}, kOrigin, int64_t{1} << 60}) {
    BlockClockState state = freshRun();
    EXPECT_EQ(nextTriggerTime(state, counter, kFrequency, 4608, 44100), 0) << counter;
    EXPECT_EQ(state.triggerCount, 1);
  }
}

TEST(BlockClock, AnUnreadableCounterFrequencyStillAdvancesBlockByBlock) {
  BlockClockState state = freshRun();
  std::vector<int32_t> values;
  for (int i = 0; i < 4; ++i) values.push_back(nextTriggerTime(state, kOrigin, 0, 4608, 44100));
  EXPECT_EQ(values, (std::vector<int32_t>{0, 104, 208, 313}));
}

TEST(TriggerClock, StepsAsTheTimeLineDoesAndARestartBeginsANewOne) {
  TriggerClock clock;
  for (int run = 0; run < 2; ++run) {
    clock.restart();
    EXPECT_FALSE(clock.started());
    BlockClockState state = freshRun();
    for (int64_t counter : {kOrigin, kOrigin + 1000, kOrigin + 50000000, kOrigin + 50000001}) {
      const int32_t expected = nextTriggerTime(state, counter, kFrequency, 4608, 44100);
      EXPECT_EQ(clock.next(counter, kFrequency, 4608, 44100), expected) << "run " << run;
      EXPECT_EQ(clock.blocksCounted(), state.triggerCount) << "run " << run;
    }
    EXPECT_TRUE(clock.started());
  }
}

// Two threads triggering at once, as while the pacing moves between the
// service threads: every trigger advances the one time line by one block, so
// no two triggers carry the same stamp and none is lost.
TEST(TriggerClock, TwoThreadsAdvancingAtOnceLoseNoBlock) {
  constexpr int kEach = 20000;
  TriggerClock clock;
  clock.restart();
  std::vector<int32_t> values[2];
  auto run = [&clock](std::vector<int32_t>& into) {
    // An unreadable counter: every trigger is "early" and moves one block on.
    for (int k = 0; k < kEach; ++k) into.push_back(clock.next(0, 0, 4608, 44100));
  };
  std::thread first(run, std::ref(values[0]));
  std::thread second(run, std::ref(values[1]));
  first.join();
  second.join();

  EXPECT_EQ(clock.blocksCounted(), 2 * kEach);
  std::vector<int32_t> all = values[0];
  all.insert(all.end(), values[1].begin(), values[1].end());
  std::sort(all.begin(), all.end());
  BlockClockState alone = freshRun();
  for (int k = 0; k < 2 * kEach; ++k) {
    ASSERT_EQ(all[k], nextTriggerTime(alone, 0, 0, 4608, 44100)) << "block " << k;
  }
}

}  // namespace

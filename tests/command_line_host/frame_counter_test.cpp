// --verify's check on paths made up here: a counter that comes back as sent,
// and one that a path drops, repeats, skips and alters, each fault counted
// exactly, on both card widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/sonbridge-host/frame_counter.h"

namespace {

using namespace sonbridge_host;

// What a loopback of `delay` frames brings back of counter frames 0..: the
// path edits `sent` (the frames it delivers, in order) before the delay.
std::vector<int32_t> cameBack(const CounterCode& code, const std::vector<int64_t>& sent,
                              int64_t delay) {
  std::vector<int32_t> input(static_cast<size_t>(delay), 0);
  for (int64_t n : sent) input.push_back(n < 0 ? 0 : counterWord(code, n));
  return input;
}

std::vector<int64_t> frames(int64_t from, int64_t to) {
  std::vector<int64_t> v;
  for (int64_t n = from; n < to; ++n) v.push_back(n);
  return v;
}

CounterTally check(const CounterCode& code, const std::vector<int32_t>& input) {
  CounterCheck c(code);
  for (int32_t word : input) c.feed(word);
  c.finish();
  return c.tally();
}

TEST(FrameCounter, SamplesFitTheCardAndAreNeverZero) {
  const CounterCode narrow = counterCodeFor(CardScale::k16Bit);
  const CounterCode wide = counterCodeFor(CardScale::k32Bit);
  EXPECT_EQ(narrow.bits, 16);
  EXPECT_EQ(wide.bits, 24);
  for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{32767}, int64_t{65519}, int64_t{65520},
                    int64_t{65521}, int64_t{1} << 40}) {
    const double s = counterSample(narrow, n);
    EXPECT_NE(s, 0.0);
    EXPECT_GE(s, -32768.0);
    EXPECT_LE(s, 32767.0);
    // What the card delivers, back on the 32-bit scale, is the word.
    EXPECT_EQ(cardSampleToScale(s, CardScale::k16Bit), counterWord(narrow, n)) << n;
    const double w = counterSample(wide, n);
    EXPECT_NE(w, 0.0);
    EXPECT_EQ(cardSampleToScale(w, CardScale::k32Bit), counterWord(wide, n)) << n;
    // A float mixer's 24-bit mantissa carries it unchanged.
    EXPECT_EQ(static_cast<double>(static_cast<float>(w / 2147483648.0)) * 2147483648.0, w) << n;
  }
  EXPECT_EQ(counterWord(narrow, 65521), counterWord(narrow, 0)) << "the period";
  EXPECT_NE(counterWord(narrow, 65536), counterWord(narrow, 0)) << "no power of two brings it back";
}

TEST(FrameCounter, AnExactPathLocksOnAndCountsEveryFrameExact) {
  for (CardScale scale : {CardScale::k16Bit, CardScale::k32Bit}) {
    const CounterCode code = counterCodeFor(scale);
    // Longer than the 16-bit period: the counter wraps and is still followed.
    const CounterTally t = check(code, cameBack(code, frames(0, 150000), 2048));
    EXPECT_TRUE(t.exactAfterLock());
    EXPECT_EQ(t.beforeLock, 2048);
    EXPECT_EQ(t.lockInputFrame, 2048);
    EXPECT_EQ(t.firstCounterFrame, 0);
    EXPECT_EQ(t.delay, 2048);
    EXPECT_EQ(t.lastDelay, 2048);
    EXPECT_EQ(t.exact, 150000);
    EXPECT_EQ(t.dropouts(), 0);
  }
  // The first frames did not play: the counter is found where it starts.
  const CounterCode code = counterCodeFor(CardScale::k16Bit);
  const CounterTally late = check(code, cameBack(code, frames(300, 5000), 1000));
  EXPECT_TRUE(late.exactAfterLock());
  EXPECT_EQ(late.firstCounterFrame, 300);
  EXPECT_EQ(late.delay, 700);
}

TEST(FrameCounter, AFaultyPathHasEachFaultCounted) {
  struct Case {
    const char* what;
    std::vector<int64_t> sent;  // -1: a zero frame
    int64_t lost, lostRuns, delayed, repeated, repeats, jumped, jumps, altered, lastDelay;
  };
  const int64_t d = 100;
  auto join = [](std::vector<std::vector<int64_t>> parts) {
    std::vector<int64_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<int64_t> zeros3 = {-1, -1, -1};
  const Case cases[] = {
      // Three frames played as silence; the counter goes on in time.
      {"zeros in place of frames", join({frames(0, 500), zeros3, frames(503, 1000)}), 3, 1, 0, 0, 0, 0, 0, 0, d},
      // Silence pushed in: the frames after it come late.
      {"zeros inserted", join({frames(0, 500), zeros3, frames(500, 1000)}), 3, 1, 3, 0, 0, 0, 0, 0, d + 3},
      // Fewer zeros than the counter stepped back by: frames came twice.
      {"zeros and a step back", join({frames(0, 500), {-1}, frames(498, 1000)}), 1, 1, 0, 3, 1, 0, 0, 0, d + 3},
      {"a frame twice", join({frames(0, 500), frames(499, 1000)}), 0, 0, 0, 1, 1, 0, 0, 0, d + 1},
      {"a block again", join({frames(0, 500), frames(244, 1000)}), 0, 0, 0, 256, 1, 0, 0, 0, d + 256},
      {"frames skipped", join({frames(0, 500), frames(564, 1000)}), 0, 0, 0, 0, 0, 64, 1, 0, d - 64},
      {"two places", join({frames(0, 300), zeros3, frames(303, 600), frames(610, 1000)}), 3, 1, 0, 0, 0, 10, 1, 0, d - 10},
  };
  for (CounterCode code : {counterCodeFor(CardScale::k16Bit), counterCodeFor(CardScale::k32Bit)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const CounterTally t = check(code, cameBack(code, c.sent, d));
      EXPECT_TRUE(t.locked);
      EXPECT_FALSE(t.exactAfterLock());
      EXPECT_EQ(t.delay, d);
      EXPECT_EQ(t.lost, c.lost);
      EXPECT_EQ(t.lostRuns, c.lostRuns);
      EXPECT_EQ(t.delayed, c.delayed);
      EXPECT_EQ(t.repeated, c.repeated);
      EXPECT_EQ(t.repeats, c.repeats);
      EXPECT_EQ(t.jumped, c.jumped);
      EXPECT_EQ(t.jumps, c.jumps);
      EXPECT_EQ(t.altered, c.altered);
      EXPECT_EQ(t.lastDelay, c.lastDelay);
      EXPECT_EQ(t.framesAfterLock(), static_cast<int64_t>(c.sent.size()));
    }
  }
}

TEST(FrameCounter, AlteredSamplesAreCountedWhereTheyAre) {
  const CounterCode code = counterCodeFor(CardScale::k16Bit);
  std::vector<int32_t> input = cameBack(code, frames(0, 1000), 10);
  input[10 + 400] = counterWord(code, 401) + (1 << 16);  // one sample off by one step
  input[10 + 600] ^= 1 << 20;                             // a bit flipped
  input[10 + 601] ^= 1 << 20;
  input[10 + 800] = counterWord(code, 400);  // a stray copy of an old frame, alone
  const CounterTally t = check(code, input);
  EXPECT_EQ(t.altered, 4);
  EXPECT_EQ(t.exact, 996);
  EXPECT_EQ(t.dropouts(), 0) << "an altered sample moves no frame";
  EXPECT_EQ(t.lastDelay, 10);

  // Low bits a 16-bit code never has, on a 32-bit card: altered.
  const CounterCode wide = counterCodeFor(CardScale::k32Bit);
  std::vector<int32_t> noisy = cameBack(wide, frames(0, 100), 0);
  noisy[50] |= 1;
  EXPECT_EQ(check(wide, noisy).altered, 1);

  // A gain in the path: every frame altered, and no lock-on at all.
  std::vector<int32_t> scaled = cameBack(code, frames(0, 100), 0);
  for (int32_t& w : scaled) w = static_cast<int32_t>(w / 2);
  const CounterTally none = check(code, scaled);
  EXPECT_FALSE(none.locked);
  EXPECT_FALSE(none.exactAfterLock());
  EXPECT_EQ(none.beforeLock, 100);
}

TEST(FrameCounter, SilenceOrTooShortARunNeverLocks) {
  const CounterCode code = counterCodeFor(CardScale::k16Bit);
  EXPECT_FALSE(check(code, std::vector<int32_t>(5000, 0)).locked);
  EXPECT_FALSE(check(code, {counterWord(code, 7)}).locked);
  // Two frames that follow on are enough at the end of a run.
  EXPECT_TRUE(check(code, {counterWord(code, 7), counterWord(code, 8)}).exactAfterLock());
}

TEST(FrameCounter, TheVerifierChecksEachChannelUpToTheRunsFrames) {
  const CounterCode code = counterCodeFor(CardScale::k16Bit);
  // Three channels captured, two looped; channel 2 loses a frame.
  std::vector<int32_t> interleaved;
  for (int64_t t = 0; t < 2000; ++t) {
    const int64_t n = t - 50;
    interleaved.push_back(n < 0 ? 0 : counterWord(code, n));
    interleaved.push_back(n < 0 || t == 700 ? 0 : counterWord(code, n));
    interleaved.push_back(12345);
  }
  CounterVerifier verifier(code, 2, 1500);
  // Fed as a ring drains: in pieces of any size.
  for (size_t at = 0; at < 2000; at += 333) {
    verifier.feed(interleaved.data() + at * 3, std::min<size_t>(333, 2000 - at), 3);
  }
  verifier.finish();
  ASSERT_EQ(verifier.channels(), 2);
  EXPECT_TRUE(verifier.tally(0).exactAfterLock());
  EXPECT_EQ(verifier.tally(0).framesAfterLock(), 1450) << "only the run's frames";
  EXPECT_EQ(verifier.tally(1).lost, 1);
  EXPECT_EQ(verifier.tally(1).delay, 50);
}

}  // namespace

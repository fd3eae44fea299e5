// A late host or service thread, forced by setting the notification events
// in an order no on-time run would see: no block plays twice, and every
// block lost or handed twice that way is counted where the host reads
// dropouts.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/sample_conversion.h"
#include "tests/directsound/ds_ring_peer.h"
#include "tests/directsound/fake_driver_fixture.h"

namespace {

constexpr int32_t kCardOutputOnly = 1;
constexpr int32_t kCardInputOnly = 2;
constexpr int kFrame = 512;  // the fixture's frame size; a block is 9 frames

class DSLateBlocks : public FakeDriverTest {
 protected:
  int32_t lost() {
    int32_t count = -1;
    EXPECT_TRUE(driver->troubleCount(CardPort::Trouble::kPositionJumps, count));
    return count;
  }

  // The card output side's frames of block b's test samples, through the
  // driver as the host's Process hands them: `frames` of them from the start.
  void writeBlock(int block, int frames) {
    for (int f = 0; f < frames; ++f) {
      std::vector<double> left(kFrame), right(kFrame);
      for (int n = 0; n < kFrame; ++n) {
        const int16_t l = testSample(block, 0, f * kFrame + n);
        const int16_t r = testSample(block, 1, f * kFrame + n);
        sample_conversion::card16ToHost(&l, &left[n], 1);
        sample_conversion::card16ToHost(&r, &right[n], 1);
      }
      ChannelView views[2] = {{left.data(), kFrame}, {right.data(), kFrame}};
      ASSERT_TRUE(driver->writeFrame(views, 2, writePosition));
    }
  }
  void writeBlock(int block) { writeBlock(block, driver->blockLength / kFrame); }

  // One whole block as the card input side reads it, left channel, in card
  // samples again.
  std::vector<int16_t> readBlock() {
    std::vector<int16_t> block;
    for (int f = 0; f < driver->blockLength / kFrame; ++f) {
      std::vector<double> left(kFrame), right(kFrame);
      ChannelView views[2] = {{left.data(), kFrame}, {right.data(), kFrame}};
      driver->readFrame(views, 2, readPosition);
      std::vector<int16_t> samples(kFrame);
      sample_conversion::hostToCard16(left.data(), samples.data(), kFrame);
      block.insert(block.end(), samples.begin(), samples.end());
    }
    return block;
  }

  std::vector<int16_t> leftOf(int block) {
    std::vector<int16_t> samples;
    for (int n = 0; n < driver->blockLength; ++n) samples.push_back(testSample(block, 0, n));
    return samples;
  }

  // A capture notification for `region` holding block `pattern`, served up
  // to the trigger that tells the host (the store is complete by then).
  void capture(int region, int pattern) {
    const std::vector<int16_t> samples = interleavedTestBlock(pattern);
    world.captureBuffers().back()->memory.write(region * blockBytes(), samples.data(), blockBytes());
    const int64_t before = client.blockCount();
    notify(world.captureEvent(region));
    ASSERT_TRUE(waitUntil([&] { return client.blockCount() > before; }));
  }

  std::vector<int16_t> silentBlock() { return std::vector<int16_t>(2 * driver->blockLength, 0); }

  int32_t writePosition = 0;
  int32_t readPosition = 0;
};

TEST_F(DSLateBlocks, ASlotTheHostDidNotFillInTimePlaysSilenceAndCounts) {
  startStreaming(kCardOutputOnly);
  servePlayback(0);
  EXPECT_EQ(playedBlock(0), silentBlock()) << "the run's silent first block";
  writeBlock(1);
  servePlayback(1);
  writeBlock(2);
  servePlayback(0);
  writeBlock(3);
  servePlayback(1);
  EXPECT_EQ(playedBlock(1), interleavedTestBlock(3));
  EXPECT_EQ(lost(), 0) << "a host on time loses nothing";

  // The host is late for the next block: slot 0 still holds block 2, which
  // has played already.
  servePlayback(0);
  EXPECT_EQ(playedBlock(0), silentBlock()) << "block 2 must not play twice";
  EXPECT_EQ(lost(), 1);

  // Its late block lands in the slot played next.
  writeBlock(4);
  servePlayback(1);
  EXPECT_EQ(playedBlock(1), interleavedTestBlock(4));
  EXPECT_EQ(lost(), 1);

  // It catches up by two blocks before the next notification: the third
  // finds both slots waiting and takes the place of the second.
  writeBlock(5);
  writeBlock(6);
  writeBlock(7);
  EXPECT_EQ(lost(), 2);
  servePlayback(0);
  EXPECT_EQ(playedBlock(0), interleavedTestBlock(5));
  servePlayback(1);
  EXPECT_EQ(playedBlock(1), interleavedTestBlock(7));
  EXPECT_EQ(lost(), 2);

  // A block only begun when its slot is taken: what came in time plays and
  // the rest is silence. Its rest lands in the slot just taken, which plays
  // nothing of it, and the slot played next is still empty.
  writeBlock(8, 4);
  servePlayback(0);
  std::vector<int16_t> partial = interleavedTestBlock(8);
  std::fill(partial.begin() + 2 * 4 * kFrame, partial.end(), 0);
  EXPECT_EQ(playedBlock(0), partial);
  EXPECT_EQ(lost(), 3);
  writeBlock(8, 5);
  servePlayback(1);
  EXPECT_EQ(playedBlock(1), silentBlock());
  EXPECT_EQ(lost(), 4);
  writeBlock(9);
  servePlayback(0);
  EXPECT_EQ(playedBlock(0), interleavedTestBlock(9));
  EXPECT_EQ(lost(), 4);
}

TEST_F(DSLateBlocks, ABlockWrittenBeforeThePlaybackThreadTookItsTurnWaitsForTheNext) {
  // Both sides' notifications come at once; which thread the system runs
  // first changes from block to block. The host, triggered by the capture
  // thread, may write its next block before the playback thread takes the
  // one before it, or after.
  startStreaming(kCardOutputOnly);
  servePlayback(0);
  // At the first block the host has not written yet: silence, not a loss.
  // From then on each notification plays the block before its own,
  // whichever came first, and none is lost.
  const bool hostFirst[] = {false, true, true, false, true, false, false, true, true, true};
  int block = 0;
  int region = 1;
  for (bool first : hostFirst) {
    ++block;
    if (first) writeBlock(block);
    servePlayback(region);
    if (!first) writeBlock(block);
    EXPECT_EQ(playedBlock(region), block == 1 ? silentBlock() : interleavedTestBlock(block - 1))
        << "block " << block;
    region = 1 - region;
  }
  servePlayback(region);
  EXPECT_EQ(playedBlock(region), interleavedTestBlock(block));
  EXPECT_EQ(lost(), 0);
}

TEST_F(DSLateBlocks, AHostThatStoppedWritingIsNotCountedLate) {
  startStreaming(kCardOutputOnly);
  for (int region : {0, 1, 0}) servePlayback(region);
  EXPECT_EQ(lost(), 0) << "the run's first blocks come before the host writes";
  writeBlock(1);
  servePlayback(1);
  driver->silenceOutputs(2);  // the host stops, and says so
  for (int region : {0, 1, 0}) servePlayback(region);
  EXPECT_EQ(playedBlock(0), silentBlock());
  EXPECT_EQ(lost(), 0);
}

TEST_F(DSLateBlocks, ACapturedBlockLostUnreadOrReadTwiceCounts) {
  startStreaming(kCardInputOnly);
  capture(0, 1);
  capture(1, 2);  // before the host reads at all: the run's start, not a loss
  EXPECT_EQ(lost(), 0);
  EXPECT_EQ(readBlock(), leftOf(2));
  capture(0, 3);
  EXPECT_EQ(readBlock(), leftOf(3));
  EXPECT_EQ(lost(), 0) << "a host on time loses nothing";

  // The host is late: block 4 is overwritten by block 5 before it is read.
  capture(1, 4);
  capture(0, 5);
  EXPECT_EQ(lost(), 1);
  EXPECT_EQ(readBlock(), leftOf(5));

  // The capture thread is late: the host reads before the next block came,
  // and reads block 5 a second time.
  EXPECT_EQ(readBlock(), leftOf(5));
  EXPECT_EQ(lost(), 2);
  EXPECT_EQ(readBlock(), leftOf(5));
  EXPECT_EQ(lost(), 3) << "each time again";
  capture(1, 6);
  EXPECT_EQ(readBlock(), leftOf(6));
  EXPECT_EQ(lost(), 3);
}

}  // namespace

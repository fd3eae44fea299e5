// The recording's way from the back-end's thread to the file: whole host
// frames interleaved in order, nothing overwritten when the reader lags, and
// a file written piece by piece that reads back as one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/capture_ring.h"
#include "tools/sonbridge-host/wav_writer.h"

namespace {

using namespace sonbridge_host;

// Passes numbered frames through a CaptureRing, and pieces of samples through a WavWriter and back
// from the file. A ring is filled by observe, one call per channel for each host frame, and
// emptied by drain, which appends interleaved samples and returns the frames it moved. The right
// channel is the left one negated, so swapped or shifted samples show up. A writer is opened,
// limited, appended to and finished before its file is read.
void deliver(CaptureRing& ring, double first, int count) {
  std::vector<double> left(count), right(count);
  for (int j = 0; j < count; ++j) {
    left[j] = first + j;
    right[j] = -(first + j);
  }
  ring.observe(0, left.data(), count);
  ring.observe(1, right.data(), count);
}

TEST(CaptureRing, FramesComeOutInterleavedInOrderAcrossTheRingsEnd) {
  CaptureRing ring(2, 10, CardScale::k32Bit);
  std::vector<int32_t> out;
  deliver(ring, 1, 4);
  deliver(ring, 5, 4);
  EXPECT_EQ(ring.drain(out), 8u);
  deliver(ring, 9, 4);  // wraps around the end of the ring
  EXPECT_EQ(ring.drain(out), 4u);
  ASSERT_EQ(out.size(), 24u);
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(out[2 * n], n + 1) << n;
    EXPECT_EQ(out[2 * n + 1], -(n + 1)) << n;
  }
  EXPECT_EQ(ring.droppedFrames(), 0);
}

// The ring holds 8 of its 10 frames when 4 more arrive. The 2 that would fit are not taken: all 4
// count as dropped, and the next drain ends at frame 8. 16-bit samples come out in the upper half
// of 32 bits, so 1 becomes 1 << 16.
TEST(CaptureRing, AFrameThatDoesNotFitIsDroppedWholeAndUnreadFramesStay) {
  CaptureRing ring(2, 10, CardScale::k16Bit);
  deliver(ring, 1, 4);
  deliver(ring, 5, 4);
  deliver(ring, 9, 4);  // 12 frames in a ring of 10: the last host frame is dropped
  std::vector<int32_t> out;
  EXPECT_EQ(ring.drain(out), 8u);
  EXPECT_EQ(ring.droppedFrames(), 4);
  EXPECT_EQ(out.front(), 1 << 16);
  EXPECT_EQ(out.back(), -(8 << 16)) << "the frames before the drop, untouched";
  deliver(ring, 13, 4);
  out.clear();
  EXPECT_EQ(ring.drain(out), 4u) << "room again once drained";
  EXPECT_EQ(out[0], 13 << 16);
}

TEST(WavWriter, AFileWrittenPieceByPieceReadsBackWithItsSizesAndLimit) {
  const std::string path = scratchPath("pieces.wav");
  WavWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path, WavEncoding::kPcm16, 2, 48000, error)) << error;
  writer.limitFrames(5);
  const int32_t first[] = {1 << 16, -(1 << 16), 2 << 16, -(2 << 16)};
  const int32_t second[] = {3 << 16, 0, 4 << 16, 0, 5 << 16, 0, 6 << 16, 0};
  ASSERT_TRUE(writer.append(first, 2, error)) << error;
  // Only 3 of these 4 frames fit under the limit of 5, yet the append succeeds: reaching the limit
  // is not an error.
  ASSERT_TRUE(writer.append(second, 4, error)) << error;
  EXPECT_EQ(writer.frames(), 5) << "the limit cuts the second piece";
  ASSERT_TRUE(writer.finish(error)) << error;

  WavAudio audio;
  int64_t clipped = 0;
  ASSERT_TRUE(readWavFile(path, audio, clipped, error)) << error;
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.frames(), 5);
  EXPECT_EQ(audio.samples, (std::vector<int32_t>{1 << 16, -(1 << 16), 2 << 16, -(2 << 16), 3 << 16,
                                                 0, 4 << 16, 0, 5 << 16, 0}));
  // A 44-byte header, then 5 frames of 2 channels at 2 bytes each.
  EXPECT_EQ(readText(path).size(), 44u + 20u);
}

TEST(WavWriter, AFolderThatDoesNotExistIsReportedAtOpen) {
  WavWriter writer;
  std::string error;
  EXPECT_FALSE(writer.open(scratchPath("missing\\x.wav"), WavEncoding::kPcm16, 2, 48000, error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_TRUE(writer.finish(error)) << "nothing to finish";
}

}  // namespace

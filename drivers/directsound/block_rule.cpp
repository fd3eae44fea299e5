#include "drivers/directsound/block_rule.h"

namespace {
// 4096 frames at 44100 Hz, in seconds: the shortest block worth waking for.
constexpr double kShortestBlockSeconds = 4096.0 / 44100.0;
}  // namespace

BlockShape blockShapeFor(int32_t frameSize, int32_t sampleRate) {
  const double frameSeconds = static_cast<double>(frameSize) / static_cast<double>(sampleRate);
  if (frameSeconds >= kShortestBlockSeconds) return BlockShape{frameSize, 1};

  // The least multiple of the frame size strictly above the shortest block:
  // a shortest block that is already a multiple still gets one frame more.
  // No overflow: frameSize <= a < sampleRate * 0.093, so the sum stays below 2^31.
  const int32_t a = static_cast<int32_t>(static_cast<double>(sampleRate) * kShortestBlockSeconds);
  const int32_t blockLength = a + frameSize - (a % frameSize);
  return BlockShape{blockLength, blockLength / frameSize};
}

bool blockWithinBound(int32_t frameSize, int32_t sampleRate) {
  return blockShapeFor(frameSize, sampleRate).blockLength <= kLongestBlock;
}

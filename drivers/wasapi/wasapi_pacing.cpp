/*
 * The arithmetic that fits the host's fixed blocks to the device's periods, as functions without
 * state. Periods become frames and blocks first; from those come the queue levels, the margin that
 * places the first block, the latencies and the wait times, and blocksCrossed turns stream
 * positions into blocks due. Sums are made in 64 bits and clamped where they could pass the 32-bit
 * range.
 */
#include "drivers/wasapi/wasapi_pacing.h"

#include <algorithm>

#include "drivers/card_client.h"

// The block is as many whole host frames as fit in a period, but at least one: a period of 480
// gives 3 x 128 = 384 with host frames of 128, and 1024 with host frames of 1024.
WasapiBlock wasapiBlockFor(int32_t frameSize, int32_t periodFrames) {
  const int32_t n = std::max<int32_t>(1, periodFrames / frameSize);
  // frameSize is at most kLongestFrameSize, so n * frameSize fits when
  // n > 1 (then n * frameSize <= periodFrames).
  return WasapiBlock{n * frameSize, n};
}

int32_t periodFramesFor(Duration100ns period, int32_t rate) {
  // Adding half the divisor rounds to the nearest frame: 101587 units at 44100 Hz give 448 frames,
  // and alignedPeriod turns 448 back into 101587.
  const int64_t frames = (period * rate + 5000000) / 10000000;
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(frames, INT32_MAX)));
}

Duration100ns alignedPeriod(uint32_t frames, int32_t rate) {
  if (rate <= 0) return 0;
  return (static_cast<int64_t>(frames) * 10000000 + rate / 2) / rate;
}

int32_t renderCushion(int32_t blockLength, int32_t wakeTakesMost, int32_t periodFrames) {
  const int64_t cushion = static_cast<int64_t>(blockLength) +
                          placementMargin(true, wakeTakesMost, periodFrames);
  return static_cast<int32_t>(std::min<int64_t>(cushion, INT32_MAX));
}

int32_t renderQueueTarget(int32_t periodFrames, int32_t bufferFrames) {
  return std::min(3 * periodFrames, bufferFrames);
}

int32_t renderStartQueue(int32_t periodFrames, int32_t bufferFrames) {
  return std::min(2 * periodFrames, bufferFrames);
}

int32_t renderFramesWanted(int32_t padding, int32_t target, int32_t bufferFrames) {
  // A queue already at its target gets nothing; otherwise the request is also held to the room
  // left in the buffer.
  if (padding < 0 || padding >= target || padding >= bufferFrames) return 0;
  return std::min(target - padding, bufferFrames - padding);
}

uint64_t firstBlockFrame(uint64_t taken, int64_t pastFirstEnd, int32_t margin) {
  // Computed signed and clamped at 0, because a negative result would become a huge position once
  // unsigned. With 960 taken, 100 past the first end and a margin of 480, the block lands at 1340.
  const int64_t frame = static_cast<int64_t>(taken) - pastFirstEnd + std::max(margin, 0);
  return static_cast<uint64_t>(std::max<int64_t>(frame, 0));
}

int32_t placementMargin(bool capturePaces, int32_t wakeTakesMost, int32_t periodFrames) {
  const int64_t margin = static_cast<int64_t>(std::max(wakeTakesMost, 0)) +
                         (capturePaces ? std::max(periodFrames, 0) : 0);
  return static_cast<int32_t>(std::min<int64_t>(margin, INT32_MAX));
}

int64_t framesRunDry(int64_t elapsedUs, int32_t rate, int64_t queued) {
  if (elapsedUs <= 0 || rate <= 0) return 0;
  // Whole seconds and the remainder are scaled apart to keep the products small. 1500000 us at
  // 48000 Hz is 72000 frames played; with 71000 queued, 1000 ran dry.
  const int64_t played = elapsedUs / 1000000 * rate + elapsedUs % 1000000 * rate / 1000000;
  return std::max<int64_t>(0, played - std::max<int64_t>(queued, 0));
}

uint32_t silenceTimeoutMs(int32_t periodFrames, int32_t rate) {
  // Ten periods in milliseconds, with a floor of 200: 480 frames at 48000 Hz come to 100 and are
  // raised to it.
  const int64_t tenPeriods = rate > 0 ? static_cast<int64_t>(periodFrames) * 10000 / rate : 0;
  return static_cast<uint32_t>(std::max<int64_t>(200, tenPeriods));
}

uint32_t pollIntervalMs(int32_t periodFrames, int32_t rate) {
  const int64_t ms = rate > 0 ? static_cast<int64_t>(periodFrames) * 1000 / rate : 0;
  return static_cast<uint32_t>(std::max<int64_t>(1, ms));
}

int32_t outputLatencyFrames(int32_t margin, int32_t queueTarget) {
  const int64_t frames = static_cast<int64_t>(std::max(margin, 0)) + std::max(queueTarget, 0);
  return static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
}

int32_t inputLatencyFrames(int32_t blockLength, int32_t periodFrames) {
  return static_cast<int32_t>(
      std::min<int64_t>(static_cast<int64_t>(blockLength) + periodFrames, INT32_MAX));
}

int64_t blocksCrossed(uint64_t before, uint64_t after, int32_t blockLength) {
  if (blockLength <= 0 || after <= before) return 0;
  const uint64_t length = static_cast<uint64_t>(blockLength);
  // Each position is divided by itself, so block boundaries are counted, not lengths: from 500 to
  // 1500 with blocks of 512 crosses two, though the difference holds one.
  return static_cast<int64_t>(after / length - before / length);
}

int32_t blockStampMs(int64_t block, int32_t blockLength, int32_t rate) {
  if (rate <= 0) return 0;
  // Wraps like the host's own millisecond counter after 24.8 days.
  const int64_t ms = block * blockLength * 1000 / rate;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

// Never true together with renderPaces for the same arguments. With both streams open, used inputs
// make capture pace and render paces for outputs alone; with one open, it paces for either side.
// When no side is in use, neither does.
bool capturePaces(int32_t sides, bool renderOpen, bool captureOpen) {
  if (!captureOpen) return false;
  if (!renderOpen) return (sides & (card_side::kOutput | card_side::kInput)) != 0;
  return (sides & card_side::kInput) != 0;
}

bool renderPaces(int32_t sides, bool renderOpen, bool captureOpen) {
  if (!renderOpen) return false;
  if (!captureOpen) return (sides & (card_side::kOutput | card_side::kInput)) != 0;
  return (sides & card_side::kOutput) && !(sides & card_side::kInput);
}

StreamDirections directionsFor(int32_t sides) {
  const bool output = (sides & card_side::kOutput) != 0;
  const bool input = (sides & card_side::kInput) != 0;
  if (!output && !input) return {true, true};
  return {output, input};
}

bool wasapiFrameSizeTaken(int32_t frames) { return frames > 0 && frames <= kLongestFrameSize; }
bool wasapiRateTaken(int32_t hertz) { return hertz >= 8000 && hertz <= 384000; }

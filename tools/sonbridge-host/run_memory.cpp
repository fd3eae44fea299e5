/*
 * Works out a run's buffer sizes from its configuration alone, so that checkRunFits can refuse one
 * before allocation. Sums are done in 64 bits, since a large frame size times its pins could
 * overflow 32.
 */
#include "tools/sonbridge-host/run_memory.h"

#include <algorithm>
#include <cstdio>

#include "host/processing_loop.h"

namespace sonbridge_host {

namespace {

// What the processing loop allocates for `frames` samples per pin: the card
// input side's output pins are its sources, the card output side's input
// pins its sinks.
int64_t loopBytes(const Configuration& config, bool loopback, int32_t frames) {
  return ProcessingLoop::bytesFor(config.cardInputPins, config.cardOutputPins, frames, loopback);
}

}  // namespace

int64_t captureRingFrames(const Configuration& config) {
  const int64_t block = int64_t{std::max(config.frameSize, 0)} * std::max(config.framesPerTrigger, 1);
  // At 48000 Hz a block of 512 gives max(2048, 96000) = 96000 frames; the blocks decide only once
  // one exceeds half a second.
  return std::max<int64_t>(4 * block, 2 * int64_t{std::max(config.rate, 0)});
}

int64_t runBufferBytes(const Configuration& config, bool loopback, bool recording) {
  int64_t bytes = loopBytes(config, loopback, config.frameSize);
  if (recording) bytes += captureRingFrames(config) * std::max(config.cardInputPins, 0) * 4;
  return bytes;
}

int32_t followedFrameCapacity(const Configuration& config, bool loopback) {
  constexpr int64_t kLargestDriverBuffer = 8192;
  // The floor of 8 keeps the division below from dividing by zero when no pins are in use.
  const int64_t bytesPerFrame = std::max<int64_t>(loopBytes(config, loopback, 1), 8);
  // Half the budget: the recording's ring takes its own share.
  const int64_t fits = static_cast<int64_t>(kMaxRunBufferBytes) / 2 / bytesPerFrame;
  // The frame size in force wins even over the budget; checkRunFits is what refuses that case.
  return static_cast<int32_t>(
      std::max<int64_t>(config.frameSize, std::min(kLargestDriverBuffer, fits)));
}

bool checkRunFits(const Configuration& config, bool loopback, bool recording, Failure& failure) {
  const int64_t bytes = runBufferBytes(config, loopback, recording);
  if (bytes <= static_cast<int64_t>(kMaxRunBufferBytes)) return true;
  char text[400];
  std::snprintf(text, sizeof text,
                "a frame size of %d frames needs %lld MiB of buffers for its %d pins, more than "
                "the %u MiB sonbridge-host holds; in force: %d frames at %d Hz (choose a smaller "
                "frame size)",
                config.frameSize,
                static_cast<long long>((bytes + (1 << 20) - 1) >> 20),
                std::max(config.cardOutputPins, 0) + std::max(config.cardInputPins, 0),
                static_cast<unsigned>(kMaxRunBufferBytes >> 20), config.frameSize, config.rate);
  failure = {exit_code::kRefused, text};
  return false;
}

}  // namespace sonbridge_host

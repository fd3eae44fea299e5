#include "tools/sonbridge-host/run_memory.h"

#include <algorithm>
#include <cstdio>

namespace sonbridge_host {

namespace {

// The pins the loop keeps a frame of doubles for: looped back, the sinks
// read the sources' buffers.
int64_t loopPins(const Configuration& config, bool loopback) {
  const int64_t sources = std::max(config.cardInputPins, 0);
  const int64_t sinks = std::max(config.cardOutputPins, 0);
  return loopback ? std::max(sources, sinks) : sources + sinks;
}

}  // namespace

int64_t captureRingFrames(const Configuration& config) {
  const int64_t block = int64_t{std::max(config.frameSize, 0)} * std::max(config.framesPerTrigger, 1);
  return std::max<int64_t>(4 * block, 2 * int64_t{std::max(config.rate, 0)});
}

int64_t runBufferBytes(const Configuration& config, bool loopback, bool recording) {
  const int64_t frame = std::max(config.frameSize, 0);
  int64_t bytes = loopPins(config, loopback) * frame * 8;
  if (recording) bytes += captureRingFrames(config) * std::max(config.cardInputPins, 0) * 4;
  return bytes;
}

int32_t followedFrameCapacity(const Configuration& config, bool loopback) {
  constexpr int64_t kLargestDriverBuffer = 8192;
  const int64_t pins = std::max<int64_t>(loopPins(config, loopback), 1);
  // Half the budget: the recording's ring takes its own share.
  const int64_t fits = static_cast<int64_t>(kMaxRunBufferBytes) / 2 / (pins * 8);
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

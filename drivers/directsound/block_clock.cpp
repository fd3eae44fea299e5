#include "drivers/directsound/block_clock.h"

namespace {
// Through 64 bits, so that a run longer than 2^31 ms wraps instead of
// overflowing the conversion.
int32_t truncateToInt32(double value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}
}  // namespace

int32_t nextTriggerTime(BlockClockState& state, int64_t counter, int64_t frequency,
                        int32_t blockLength, int32_t sampleRate) {
  // A counter that cannot be read leaves every trigger "early": the grid still
  // advances by one block per trigger.
  const double now =
      frequency > 0 ? static_cast<double>(counter) * 1000000.0 / static_cast<double>(frequency) / 1000.0
                    : 0.0;
  const double blockMs = static_cast<double>(blockLength) * 1000.0 / static_cast<double>(sampleRate);

  double elapsed;
  if (state.firstTrigger) {
    state.originMs = now;
    state.firstTrigger = false;
    state.lastTriggerMs = -blockMs;
    elapsed = 0.0;
  } else {
    elapsed = now - state.originMs;
  }

  const double delta = elapsed - state.lastTriggerMs;
  int32_t value;
  if (2.0 * blockMs <= delta) {
    state.triggerCount += truncateToInt32(delta / blockMs);
    value = truncateToInt32(blockMs * static_cast<double>(state.triggerCount - 1));
  } else {
    value = truncateToInt32(1000.0 * static_cast<double>(state.triggerCount) *
                            static_cast<double>(blockLength) / static_cast<double>(sampleRate));
    state.triggerCount += 1;
  }
  state.lastTriggerMs = value;
  return value;
}

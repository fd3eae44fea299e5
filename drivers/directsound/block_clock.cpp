/*
 * Computes the millisecond stamp of each trigger without a lock. nextTriggerTime does the
 * arithmetic on a plain state; TriggerClock::next rebuilds that state from two atomics, advances
 * the local copy and publishes it by compare-and-exchange. A lost exchange drops the copy and
 * starts over.
 */
#include "drivers/directsound/block_clock.h"


#include "drivers/truncation.h"

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the grid is published without a lock");
static_assert(std::atomic<double>::is_always_lock_free, "the origin is published without a lock");

namespace {

uint64_t gridOf(const BlockClockState& state) {
  // Through uint32_t, so that a negative value cannot sign-extend into the count's half.
  const uint32_t last = static_cast<uint32_t>(static_cast<int32_t>(state.lastTriggerMs));
  return static_cast<uint64_t>(static_cast<uint32_t>(state.triggerCount)) << 32 | last;
}
int32_t countOf(uint64_t grid) { return static_cast<int32_t>(static_cast<uint32_t>(grid >> 32)); }
int32_t lastOf(uint64_t grid) { return static_cast<int32_t>(static_cast<uint32_t>(grid)); }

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
    // One block back makes delta exactly one block, so the first trigger takes the on-time branch
    // and sends 0.
    state.lastTriggerMs = -blockMs;
    elapsed = 0.0;
  } else {
    elapsed = now - state.originMs;
  }

  const double delta = elapsed - state.lastTriggerMs;
  int32_t value;
  // With 100 ms blocks, count 2 and last 100, a trigger at 350 has delta 250: the count becomes 4
  // and 300 is sent.
  if (2.0 * blockMs <= delta) {
    state.triggerCount += wrappingTruncate(delta / blockMs);
    value = wrappingTruncate(blockMs * static_cast<double>(state.triggerCount - 1));
  } else {
    // Taken from the count, not the last value, so truncation never adds up: blocks of 92.88 ms
    // give 92, then 185.
    value = wrappingTruncate(1000.0 * static_cast<double>(state.triggerCount) *
                            static_cast<double>(blockLength) / static_cast<double>(sampleRate));
    state.triggerCount += 1;
  }
  state.lastTriggerMs = value;
  return value;
}

void TriggerClock::restart() {
  originMs_ = kNoOrigin;
  grid_ = 0;
}

int32_t TriggerClock::next(int64_t counter, int64_t frequency, int32_t blockLength,
                           int32_t sampleRate) {
  for (;;) {
    const double origin = originMs_.load();
    const uint64_t grid = grid_.load();
    const bool first = origin == kNoOrigin;
    BlockClockState state{static_cast<double>(lastOf(grid)), first ? 0.0 : origin, first,
                          countOf(grid)};
    const int32_t value = nextTriggerTime(state, counter, frequency, blockLength, sampleRate);
    double noOrigin = kNoOrigin;
    // The origin goes out before the grid: whoever read no origin beside an advanced grid fails
    // here and retries.
    if (first && !originMs_.compare_exchange_strong(noOrigin, state.originMs)) continue;
    uint64_t expected = grid;
    if (grid_.compare_exchange_strong(expected, gridOf(state))) return value;
  }
}

// Includes blocks a late trigger jumped over.
int32_t TriggerClock::blocksCounted() const { return countOf(grid_.load()); }
bool TriggerClock::started() const { return originMs_.load() != kNoOrigin; }

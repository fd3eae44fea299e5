// The time stamp sent with each DirectSound trigger: the start of the block on
// a grid of whole blocks since the first trigger of the run, in whole
// milliseconds. A late trigger jumps the grid to the block in which the
// present time falls, so the host's clock never drifts behind the card's.
#pragma once

#include <cstdint>

struct BlockClockState {
  double lastTriggerMs;  // value sent with the last trigger
  double originMs;       // counter time of the first trigger of the run
  bool firstTrigger;     // set at open
  int32_t triggerCount;  // block periods reported since open
};

// Advances the clock for a trigger at performance-counter value `counter`
// (counts per second: `frequency`) and returns the value to send.
int32_t nextTriggerTime(BlockClockState& state, int64_t counter, int64_t frequency,
                        int32_t blockLength, int32_t sampleRate);

// The time stamp sent with each DirectSound trigger: the start of the block on
// a grid of whole blocks since the first trigger of the run, in whole
// milliseconds. A late trigger jumps the grid to the block in which the
// present time falls, so the host's clock never drifts behind the card's.
#pragma once

#include <atomic>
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

// The trigger clock of one run, with one owner. Either service thread may
// trigger, and for one block both may, while the pacing moves between them
// as a card side comes or goes. Each advance starts from one published state
// and publishes the next one whole, or starts again from the state another
// advance published meanwhile; nobody waits for anybody.
class TriggerClock {
 public:
  // Back to "no trigger yet"; before the service threads run.
  void restart();
  // The value to send with a trigger at `counter` (see nextTriggerTime).
  int32_t next(int64_t counter, int64_t frequency, int32_t blockLength, int32_t sampleRate);

  // Block periods reported since the restart.
  int32_t blocksCounted() const;
  // False until the run's first trigger has set the origin.
  bool started() const;

 private:
  // The origin, set once a run by its first trigger, and the grid: the block
  // count in the high word, the value last sent in the low one.
  std::atomic<double> originMs_{kNoOrigin};
  std::atomic<uint64_t> grid_{0};

  static constexpr double kNoOrigin = -1e300;
};

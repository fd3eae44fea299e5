/*
 * Decides from limits and observations whether a run goes on, and how long the caller may wait
 * before asking again. nextCheckMs counts down to the same watchdog and wall-clock limits that
 * judgeRun tests, so the two must change together. Nothing is kept between calls.
 */
#include "tools/sonbridge-host/run_clock.h"

#include <algorithm>
#include <cmath>

namespace sonbridge_host {
namespace {
constexpr double kWatchdogBlocks = 4;
constexpr double kWatchdogFloorMs = 500;
constexpr double kStartAllowanceMs = 10000;
}  // namespace

// The first match wins. Completion comes before the watchdog, so a run that has its frames is not
// failed for triggers that stopped afterwards. A target of 48000 with a tail of 512 completes at
// 48512.
RunEnd judgeRun(const RunLimits& limits, const RunObservation& seen) {
  if (seen.interrupted) return RunEnd::kInterrupted;
  if (limits.untilDialogsClosed && !seen.dialogsOpen) return RunEnd::kDialogsClosed;
  if (limits.targetFrames >= 0 && seen.frames >= limits.targetFrames + limits.tailFrames) {
    return RunEnd::kCompleted;
  }
  if (seen.sinceLastTriggerMs >= limits.watchdogMs) {
    return seen.triggers == 0 ? RunEnd::kNoFirstTrigger : RunEnd::kTriggersStopped;
  }
  if (limits.wallClockLimitMs >= 0 && seen.elapsedMs >= limits.wallClockLimitMs) {
    return RunEnd::kWallClockLimit;
  }
  return RunEnd::kRunning;
}

double nextCheckMs(const RunLimits& limits, const RunObservation& seen, double refreshDueMs,
                   double longestMs) {
  double wait = std::min(longestMs, refreshDueMs);
  wait = std::min(wait, limits.watchdogMs - seen.sinceLastTriggerMs);
  if (limits.wallClockLimitMs >= 0) wait = std::min(wait, limits.wallClockLimitMs - seen.elapsedMs);
  // Whole milliseconds, rounded up so that the wake finds the due time past.
  return std::max(1.0, std::ceil(wait));
}

// A 10 ms block gives 4 * 10 + 500 = 540 ms.
double watchdogMsFor(double blockMs) { return kWatchdogBlocks * blockMs + kWatchdogFloorMs; }

double wallClockLimitMsFor(int64_t frames, int32_t rate) {
  if (rate <= 0) return kStartAllowanceMs;
  // 480000 frames at 48000 Hz last 10 s, so the limit is 20 + 10 = 30 s.
  return 2.0 * 1000.0 * static_cast<double>(frames) / rate + kStartAllowanceMs;
}

double predictedTriggers(double elapsedMs, double blockMs) {
  return blockMs > 0 ? elapsedMs / blockMs : 0;
}

const char* describeEnd(RunEnd end) {
  switch (end) {
    case RunEnd::kRunning:
      return "running";
    case RunEnd::kCompleted:
      return "completed";
    case RunEnd::kInterrupted:
      return "stopped by Ctrl+C";
    case RunEnd::kDialogsClosed:
      return "stopped: the settings dialogs were closed";
    case RunEnd::kNoFirstTrigger:
      return "stopped: no trigger arrived";
    case RunEnd::kTriggersStopped:
      return "stopped: the triggers stopped";
    case RunEnd::kWallClockLimit:
      return "stopped: the card's clock is far too slow";
  }
  return "?";
}

// Ctrl+C and closing the dialogs are the user's own ways to stop, so they do not count as
// failures.
bool endIsFailure(RunEnd end) {
  return end == RunEnd::kNoFirstTrigger || end == RunEnd::kTriggersStopped ||
         end == RunEnd::kWallClockLimit;
}

}  // namespace sonbridge_host

// When a run ends, decided from what the host has observed so far. Pure, so
// that every way of ending can be checked without a sound card.
//
// The length of a run is counted in the card's time (frames processed), not
// on the wall clock: the card paces the host, and the recording then holds
// exactly the frames asked for. The wall clock only guards against a stream
// that stops or never starts.
#pragma once

#include <cstdint>

namespace sonbridge_host {

enum class RunEnd {
  kRunning,
  kCompleted,        // the frames asked for, and the tail, were processed
  kInterrupted,      // Ctrl+C
  kDialogsClosed,    // --dialog: every settings dialog was closed
  kNoFirstTrigger,   // the back-end never triggered the host
  kTriggersStopped,  // triggers came, then stopped
  kWallClockLimit,   // the card's clock runs far slower than its rate says
};

struct RunLimits {
  int64_t targetFrames = -1;  // sample frames to play or record; -1: no limit
  int64_t tailFrames = 0;     // silence after them, so that the end reaches the card
  double watchdogMs = 1000;   // longest wait for a trigger
  double wallClockLimitMs = -1;
  bool untilDialogsClosed = false;
};

struct RunObservation {
  double elapsedMs = 0;
  int64_t frames = 0;  // sample frames processed
  int64_t triggers = 0;
  double sinceLastTriggerMs = 0;  // since the start while no trigger came
  bool interrupted = false;
  bool dialogsOpen = false;
};

RunEnd judgeRun(const RunLimits& limits, const RunObservation& seen);

// How long the main thread may sleep before judgeRun could answer anything
// new of its own clocks (a watchdog, the wall-clock limit) or the next
// refresh of the progress line is due (`refreshDueMs` from now), at most
// `longestMs`. The end of the frames asked for and a recording's ring
// filling up are told by the thread that triggers, not waited for.
double nextCheckMs(const RunLimits& limits, const RunObservation& seen, double refreshDueMs,
                   double longestMs);

// A few block periods, with a floor for the scheduling of a loaded machine.
double watchdogMsFor(double blockMs);
// A card whose clock keeps its rate takes `frames` / rate; it may take twice
// as long, plus some seconds to start, before the run is given up.
double wallClockLimitMsFor(int64_t frames, int32_t rate);
// Triggers that `elapsedMs` holds at one per block.
double predictedTriggers(double elapsedMs, double blockMs);

const char* describeEnd(RunEnd end);
bool endIsFailure(RunEnd end);

}  // namespace sonbridge_host

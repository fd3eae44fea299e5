// When a run ends: every way, and which one wins when several apply.
#include <gtest/gtest.h>

#include "tools/sonbridge-host/report.h"
#include "tools/sonbridge-host/run_clock.h"

namespace {

using namespace sonbridge_host;

// Checks the decisions about a run's timing and the report on it, from made-up limits and
// observations, with no clock or sound card involved. judgeRun compares one RunObservation with
// the RunLimits and names the way the run ended, if it did; nextCheckMs uses the same two to say
// how long to sleep before asking again. The tests start from a healthy run, built by limits and
// streaming, and change only what the case is about. The last tests fill a Summary and look for
// lines of its text.
RunLimits limits() {
  RunLimits l;
  l.targetFrames = 48000;
  l.tailFrames = 1000;
  l.watchdogMs = 800;
  l.wallClockLimitMs = 12000;
  return l;
}

RunObservation streaming(int64_t frames) {
  RunObservation o;
  o.elapsedMs = 500;
  o.frames = frames;
  o.triggers = 10;
  o.sinceLastTriggerMs = 20;
  o.dialogsOpen = true;
  return o;
}

// Reaching a limit is enough, going past it is not needed: 800 ms against a watchdog of 800 and
// 12000 ms against a wall-clock limit of 12000 both end the run. The target alone does not
// complete it, since the tail is still to be processed: 48000 + 1000 makes 49000 the first frame
// count that does.
TEST(RunClock, EachWayOfEndingAndWhichWins) {
  struct Case {
    const char* what;
    RunLimits limits;
    RunObservation seen;
    RunEnd end;
  };
  RunLimits dialogs = limits();
  dialogs.untilDialogsClosed = true;
  RunLimits open = limits();
  // -1 switches a limit off, so neither the huge frame count nor the long time of the last case
  // ends the run. The watchdog stays in force.
  open.targetFrames = -1;
  open.wallClockLimitMs = -1;
  RunObservation closed = streaming(100);
  closed.dialogsOpen = false;
  RunObservation interrupted = streaming(49000);
  interrupted.interrupted = true;
  RunObservation silent = streaming(0);
  // With no trigger so far, the time since the last one counts from the start, so both times are
  // equal. The trigger count alone separates this end from the stalled one, where 10 had come.
  silent.triggers = 0;
  silent.elapsedMs = silent.sinceLastTriggerMs = 800;
  RunObservation stalled = streaming(1000);
  stalled.sinceLastTriggerMs = 800;
  RunObservation slow = streaming(1000);
  slow.elapsedMs = 12000;
  RunObservation forever = streaming(int64_t{1} << 40);
  forever.elapsedMs = 1e9;

  const Case cases[] = {
      {"streaming", limits(), streaming(100), RunEnd::kRunning},
      {"target reached, tail not yet", limits(), streaming(48999), RunEnd::kRunning},
      {"target and tail processed", limits(), streaming(49000), RunEnd::kCompleted},
      {"Ctrl+C wins over completion", limits(), interrupted, RunEnd::kInterrupted},
      {"dialogs closed", dialogs, closed, RunEnd::kDialogsClosed},
      {"closed dialogs count only with --dialog", limits(), closed, RunEnd::kRunning},
      {"no trigger within the watchdog", limits(), silent, RunEnd::kNoFirstTrigger},
      {"triggers stopped", limits(), stalled, RunEnd::kTriggersStopped},
      {"card clock far too slow", limits(), slow, RunEnd::kWallClockLimit},
      {"no target, no wall-clock limit: runs until stopped", open, forever, RunEnd::kRunning},
  };
  for (const Case& c : cases) EXPECT_EQ(judgeRun(c.limits, c.seen), c.end) << c.what;
}

// 48000 * 3 frames at 48000 Hz last 3 s, so the limit has to be above 6000 ms. A block length of 0
// predicts no triggers instead of dividing by zero.
TEST(RunClock, TheWatchdogAndTheLimitsGrowWithTheBlock) {
  EXPECT_GT(watchdogMsFor(186), 3 * 186.0) << "a few block periods";
  EXPECT_GT(watchdogMsFor(1), 100.0) << "a short block still leaves time to schedule";
  EXPECT_LT(watchdogMsFor(5), watchdogMsFor(50));
  EXPECT_GT(wallClockLimitMsFor(48000 * 3, 48000), 6000.0) << "twice the card's time at least";
  EXPECT_DOUBLE_EQ(predictedTriggers(3000, 187.5), 16.0);
  EXPECT_EQ(predictedTriggers(3000, 0), 0);
}

// The main thread sleeps until the first thing judgeRun or the progress
// line could have to say: never past a watchdog or the wall-clock limit.
TEST(RunClock, TheNextCheckIsTheFirstThingDue) {
  RunLimits limits;
  limits.watchdogMs = 520;
  limits.wallClockLimitMs = 16000;
  struct Case {
    const char* what;
    double elapsedMs, sinceLastTriggerMs, refreshDueMs, longestMs, wait;
  };
  // The wait is the least of the refresh time, the longest wait, the watchdog less the time since
  // the last trigger, and the wall-clock limit less the elapsed time. It is rounded up to whole
  // milliseconds and is at least 1. In the second row that is 520 - 5 = 515; near the limit, 16000
  // - 15900.5 = 99.5 becomes 100.
  const Case cases[] = {
      {"triggers coming: the progress line is first", 3000, 5, 250, 1000, 250},
      {"a line a second: at most the longest wait", 3000, 5, 1000, 1000, 515},
      {"no trigger for a while: the watchdog is first", 3000, 400, 1000, 1000, 120},
      {"the watchdog due now: a millisecond, not a spin", 3000, 520, 250, 1000, 1},
      {"near the wall-clock limit", 15900.5, 5, 1000, 1000, 100},
      {"a refresh already late", 3000, 5, -30, 1000, 1},
      {"the stop flag looked at often", 3000, 5, 1000, 100, 100},
      {"a fraction rounds up, past the due time", 3000, 5, 12.2, 1000, 13},
  };
  for (const Case& c : cases) {
    RunObservation seen;
    seen.elapsedMs = c.elapsedMs;
    seen.sinceLastTriggerMs = c.sinceLastTriggerMs;
    EXPECT_EQ(nextCheckMs(limits, seen, c.refreshDueMs, c.longestMs), c.wait) << c.what;
  }
  limits.wallClockLimitMs = -1;
  RunObservation seen;
  EXPECT_EQ(nextCheckMs(limits, seen, 1000, 1000), 520) << "no limit: the first trigger's watchdog";
}

// A block is 4800 * 2 = 9600 frames, 200 ms at 48000 Hz, so 2000 ms predict 10 triggers. The card
// time comes from the host frames instead: 40 * 4800 = 192000 frames, or 4 s.
TEST(Report, TheSummaryComparesTriggersWithThePredictionAndNamesWrappedSamples) {
  Summary s;
  s.backEnd = "DirectSound";
  s.playbackDevice = "Primary Sound Driver";
  s.rate = 48000;
  s.frameSize = 4800;
  s.framesPerTrigger = 2;
  s.ran = true;
  s.elapsedMs = 2000;
  s.hostFrames = 40;
  s.triggers = 20;
  s.largestGapMs = 210;
  s.fedOutput = true;
  s.samplesSent = 1000;
  const std::string clean = formatSummary(s);
  EXPECT_NE(clean.find("block length      9600 frames (200.0 ms)"), std::string::npos) << clean;
  EXPECT_NE(clean.find("20 received, 10.0 predicted"), std::string::npos) << clean;
  EXPECT_NE(clean.find("1000 sent, none clipped or wrapped"), std::string::npos) << clean;
  EXPECT_NE(clean.find("192000 sample frames (4.00 s of card time)"), std::string::npos) << clean;
  s.samplesWrapped = 3;
  EXPECT_NE(formatSummary(s).find("3 wrapped, 0 clipped"), std::string::npos);
}

// The total adds both kinds, 1 + 2 = 3 in the last row, while the brackets name only the kinds
// that occurred, with "block" or "blocks" by count. The line break at the end of each expected
// text makes sure that nothing follows it.
TEST(Report, DirectSoundsDropoutsNameTheLateBlocksAndTheSkippedStampsApart) {
  const struct {
    int32_t lateBlocks;
    int64_t skipped;
    const char* line;
  } cases[] = {
      {0, 0, "dropouts          none\n"},
      {3, 0,
       "dropouts          3: samples were lost (3 blocks of 9600 frames that did not play or were "
       "not read in their time: the host or a service thread came late)\n"},
      {0, 1,
       "dropouts          1: samples were lost (1 block of 9600 frames the trigger clock skipped: "
       "a trigger came late and the card went on without the host)\n"},
      {1, 2,
       "dropouts          3: samples were lost (1 block of 9600 frames that did not play or were "
       "not read in their time: the host or a service thread came late, 2 blocks of 9600 frames "
       "the trigger clock skipped: a trigger came late and the card went on without the host)\n"},
  };
  for (const auto& c : cases) {
    Summary s;
    s.backEnd = "DirectSound";
    s.rate = 48000;
    s.frameSize = 4800;
    s.framesPerTrigger = 2;
    s.ran = true;
    s.countsDropouts = true;
    s.positionJumps = c.lateBlocks;
    s.skippedBlocks = c.skipped;
    const std::string text = formatSummary(s);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

}  // namespace

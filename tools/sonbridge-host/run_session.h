// One run, as the host application runs its processing: StartProcessing on
// the sides, a host frame processed at every trigger on the back-end's
// thread, progress on the terminal, StopProcessing when the run ends. The
// main thread pumps the dialogs' messages all along.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/sonbridge-host/card_changes.h"
#include "tools/sonbridge-host/configure.h"
#include "tools/sonbridge-host/frame_counter.h"
#include "tools/sonbridge-host/plugin_host.h"
#include "tools/sonbridge-host/run_clock.h"
#include "tools/sonbridge-host/signal_source.h"
#include "tools/sonbridge-host/wav_writer.h"

namespace sonbridge_host {

struct Terminal {
  FILE* out = stdout;
  FILE* err = stderr;
  // A console gets one progress line rewritten in place; a file or pipe
  // gets a line a second.
  bool liveProgress = false;
  // The console's width: the line rewritten in place is kept within it, as
  // one that wraps can no longer be rewritten. 0: not known.
  int columns = 0;
  // Called with the exit code once everything is written and said, before
  // the plug-in is let go; the program's own ends the process there.
  void (*lastWord)(int exitCode) = nullptr;
  // Set (an event handle) when Ctrl+C sets the stop flag, so that a run
  // waiting for its next check hears it at once. Null: the flag is looked
  // at often instead.
  void* stopEvent = nullptr;
};

struct RunRequest {
  const PlaySource* source = nullptr;  // what the card output side plays, unless looped back
  bool loopback = false;
  bool untilDialogsClosed = false;
  int64_t targetFrames = -1;  // -1: no limit
  // Receives what the card input side delivers, up to its frame limit;
  // opened and finished by the caller. Null: nothing is recorded.
  WavWriter* recording = nullptr;
  // Checks what the card input side delivers, like the recording; made and
  // finished by the caller. Null: nothing is checked.
  CounterVerifier* verifier = nullptr;
};

struct RunResult {
  RunEnd end = RunEnd::kCompleted;
  double elapsedMs = 0;
  double watchdogMs = 0;
  int64_t hostFrames = 0;
  int64_t sampleFrames = 0;  // per channel, whatever the frame sizes were
  int64_t triggers = 0;
  double largestGapMs = 0;
  int64_t samplesSent = 0;
  int64_t samplesWrapped = 0;
  int64_t samplesClipped = 0;
  int64_t droppedFrames = 0;  // captured frames the recording could not keep up with
  std::string recordingError;  // why the recording stopped early, if it did
  // What the driver changed under the run, as the plug-in reported it.
  std::vector<CardChange> changes;
  // The plug-in's counts for this run. Under ASIO: switches whose sample
  // position jumped by more than a buffer, and the driver's resync
  // requests; under WASAPI: blocks that did not play or were not read in
  // their time, and capture packets the device flagged as discontinuous;
  // under DirectSound: blocks that did not play or were not read in their
  // time, and beside them the blocks its trigger clock skipped (a service
  // thread late by a whole block).
  bool countsDropouts = false;
  int32_t positionJumps = 0;
  int32_t resyncRequests = 0;
  int64_t skippedBlocks = 0;
  int64_t dropouts() const { return int64_t{positionJumps} + resyncRequests + skippedBlocks; }
};

RunResult runStream(PluginHost& plugin, const Configuration& config, const RunRequest& request,
                    const Terminal& terminal, const std::atomic<bool>& stopRequested);

}  // namespace sonbridge_host

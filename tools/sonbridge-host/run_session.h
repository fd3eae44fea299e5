// One run, as the host application runs its processing: StartProcessing on
// the sides, a host frame processed at every trigger on the back-end's
// thread, progress on the terminal, StopProcessing when the run ends. The
// main thread pumps the dialogs' messages all along.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/sonbridge-host/configure.h"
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
};

struct RunRequest {
  const PlaySource* source = nullptr;  // what the card output side plays, unless looped back
  bool loopback = false;
  bool untilDialogsClosed = false;
  int64_t targetFrames = -1;  // -1: no limit
  // Receives what the card input side delivers, up to its frame limit;
  // opened and finished by the caller. Null: nothing is recorded.
  WavWriter* recording = nullptr;
};

struct RunResult {
  RunEnd end = RunEnd::kCompleted;
  double elapsedMs = 0;
  double watchdogMs = 0;
  int64_t hostFrames = 0;
  int64_t triggers = 0;
  double largestGapMs = 0;
  int64_t samplesSent = 0;
  int64_t samplesWrapped = 0;
  int64_t samplesClipped = 0;
  int64_t droppedFrames = 0;  // captured frames the recording could not keep up with
  std::string recordingError;  // why the recording stopped early, if it did
};

RunResult runStream(PluginHost& plugin, const Configuration& config, const RunRequest& request,
                    const Terminal& terminal, const std::atomic<bool>& stopRequested);

}  // namespace sonbridge_host

#include "tools/sonbridge-host/run_session.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "host/processing_loop.h"
#include "tools/sonbridge-host/capture_ring.h"
#include "tools/sonbridge-host/plugin_controls.h"
#include "tools/sonbridge-host/report.h"
#include "tools/sonbridge-host/run_memory.h"
#include "tools/sonbridge-host/trigger_monitor.h"
#include "tools/sonbridge-host/wall_clock.h"

namespace sonbridge_host {
namespace {

constexpr DWORD kPollMs = 20;
constexpr double kLiveRefreshMs = 250;
constexpr double kLineRefreshMs = 1000;

const CardSide kStartOrder[] = {CardSide::kOutput, CardSide::kInput};

bool anyDialogOpen(PluginHost& plugin) {
  for (CardSide side : kStartOrder) {
    OzoEffect* instance = plugin.side(side);
    HWND dialog = instance ? instance->GetWindow() : nullptr;
    if (dialog && IsWindowVisible(dialog)) return true;
  }
  return false;
}

void showDialogs(PluginHost& plugin, bool show, const Terminal& terminal) {
  for (CardSide side : kStartOrder) {
    OzoEffect* instance = plugin.side(side);
    if (!instance) continue;
    HWND dialog = instance->GetWindow();
    if (!dialog || !IsWindow(dialog)) {
      if (show) std::fprintf(terminal.err, "sonbridge-host: the %s has no settings dialog\n", sideLabel(side));
      continue;
    }
    // ShowWindow answers the earlier visibility, not success.
    ShowWindow(dialog, show ? SW_SHOW : SW_HIDE);
  }
  pumpMessages();
}

ProgressFigures figuresNow(const TriggerMonitor& monitor, const ProcessingLoop& loop,
                           double elapsedMs) {
  ProgressFigures f;
  f.elapsedMs = elapsedMs;
  f.triggers = monitor.count();
  f.hostFrames = loop.framesProcessed();
  f.lastStampMs = monitor.lastStampMs();
  f.largestGapMs = ticksToMs(monitor.largestGapTicks());
  return f;
}

}  // namespace

RunResult runStream(PluginHost& plugin, const Configuration& config, const RunRequest& request,
                    const Terminal& terminal, const std::atomic<bool>& stopRequested) {
  HostDouble& host = plugin.host();
  RunResult result;

  ProcessingLoop loop(host);
  loop.frameLength = config.frameSize;
  loop.followFramesPerBlock = config.backEnd == BackEnd::kDirectSound;
  loop.framesPerTrigger = 1;
  loop.loopback = request.loopback;
  if (request.source && !request.loopback) {
    const PlaySource* source = request.source;
    loop.generator = [source](int pin, int64_t n) { return source->sample(pin, n); };
  }
  CardRangeCounter range(config.scale);
  loop.sinkObserver = [&range](int, const double* samples, int count) {
    range.observe(samples, count);
  };
  TriggerMonitor monitor;
  loop.triggerObserver = [&monitor](const HostMessage& message) {
    monitor.arrived(static_cast<int32_t>(message.value), clockTicks());
  };
  const int64_t blockFrames = static_cast<int64_t>(config.frameSize) * config.framesPerTrigger;
  WavWriter* recording = plugin.side(CardSide::kInput) ? request.recording : nullptr;
  // Without a recording the ring takes nothing worth its room.
  CaptureRing ring(config.cardInputPins,
                   recording ? static_cast<int>(captureRingFrames(config)) : 1, config.scale);
  if (recording) {
    loop.sourceObserver = [&ring](int pin, const double* samples, int count) {
      ring.observe(pin, samples, count);
    };
  }
  std::vector<int32_t> drained;
  const auto drainRecording = [&]() {
    if (!recording || !result.recordingError.empty()) return;
    drained.clear();
    const size_t frames = ring.drain(drained);
    if (!recording->append(drained.data(), frames, result.recordingError)) {
      std::fprintf(terminal.err, "sonbridge-host: the recording stops: %s\n",
                   result.recordingError.c_str());
    }
  };

  const double blockMs =
      config.rate > 0 ? 1000.0 * config.frameSize * config.framesPerTrigger / config.rate : 0;
  RunLimits limits;
  limits.targetFrames = request.targetFrames;
  // So that the last frames reach the card before it stops: what its output
  // latency holds, one block more, and half a second for the system's own
  // mixer, which drops what it still holds when the stream stops.
  if (plugin.side(CardSide::kOutput) && request.targetFrames >= 0) {
    limits.tailFrames = std::max<int32_t>(config.outputLatency, 0) + blockFrames + config.rate / 2;
  }
  limits.watchdogMs = watchdogMsFor(blockMs);
  limits.wallClockLimitMs =
      request.targetFrames >= 0
          ? wallClockLimitMsFor(request.targetFrames + limits.tailFrames, config.rate)
          : -1;
  limits.untilDialogsClosed = request.untilDialogsClosed;
  result.watchdogMs = limits.watchdogMs;

  // A streaming run keeps no log: it would grow with every frame.
  host.recordMessages = false;
  host.answers.processing = 1;
  loop.prepare();
  if (request.untilDialogsClosed) showDialogs(plugin, true, terminal);

  const int64_t start = clockTicks();
  for (CardSide side : kStartOrder) {
    if (OzoEffect* instance = plugin.side(side)) instance->StartProcessing();
  }

  double lastShownMs = -kLineRefreshMs;
  RunObservation seen;
  for (;;) {
    // Waits for window messages or the poll period, whichever comes first.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    pumpMessages();
    drainRecording();
    const int64_t now = clockTicks();
    seen.elapsedMs = ticksToMs(now - start);
    seen.triggers = monitor.count();
    seen.frames = loop.framesProcessed() * config.frameSize;
    seen.sinceLastTriggerMs =
        seen.triggers > 0 ? ticksToMs(now - monitor.lastTicks()) : seen.elapsedMs;
    seen.interrupted = stopRequested.load();
    seen.dialogsOpen = request.untilDialogsClosed && anyDialogOpen(plugin);
    result.end = judgeRun(limits, seen);
    if (result.end != RunEnd::kRunning) break;

    const double refresh = terminal.liveProgress ? kLiveRefreshMs : kLineRefreshMs;
    if (seen.elapsedMs - lastShownMs >= refresh) {
      lastShownMs = seen.elapsedMs;
      const std::string text = formatProgress(figuresNow(monitor, loop, seen.elapsedMs));
      std::fprintf(terminal.out, terminal.liveProgress ? "\r%s   " : "%s\n", text.c_str());
      std::fflush(terminal.out);
    }
  }

  // The host no longer processes: the back-end stops at StopProcessing, and
  // its threads end on their own should they ask first.
  host.answers.processing = 0;
  for (CardSide side : kStartOrder) {
    if (OzoEffect* instance = plugin.side(side)) instance->StopProcessing();
  }
  pumpMessages();
  loop.detach();
  drainRecording();
  host.recordMessages = true;
  if (request.untilDialogsClosed) showDialogs(plugin, false, terminal);

  result.elapsedMs = ticksToMs(clockTicks() - start);
  const std::string text = formatProgress(figuresNow(monitor, loop, result.elapsedMs));
  std::fprintf(terminal.out, terminal.liveProgress ? "\r%s   \n" : "%s\n", text.c_str());
  std::fflush(terminal.out);

  result.hostFrames = loop.framesProcessed();
  result.triggers = monitor.count();
  result.largestGapMs = ticksToMs(monitor.largestGapTicks());
  result.samplesSent = range.sent();
  result.samplesWrapped = range.wrapped();
  result.samplesClipped = range.clipped();
  result.droppedFrames = ring.droppedFrames();
  return result;
}

}  // namespace sonbridge_host

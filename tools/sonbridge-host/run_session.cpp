#include "tools/sonbridge-host/run_session.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "host/processing_loop.h"
#include "plugin/host_protocol.h"
#include "tools/sonbridge-host/capture_ring.h"
#include "tools/sonbridge-host/dialog_windows.h"
#include "tools/sonbridge-host/plugin_controls.h"
#include "tools/sonbridge-host/report.h"
#include "tools/sonbridge-host/run_memory.h"
#include "tools/sonbridge-host/trigger_monitor.h"
#include "tools/sonbridge-host/wall_clock.h"

namespace sonbridge_host {
namespace {

// The main thread sleeps until something is due: the progress line, a
// watchdog, a message for the dialogs, or a word from the thread that
// triggers (the frames asked for are done, the recording's ring is half
// full). Without an event for Ctrl+C it looks at the flag this often.
constexpr double kLongestWaitMs = 1000;
constexpr double kStopFlagWaitMs = 100;
constexpr double kLiveRefreshMs = 250;
constexpr double kLineRefreshMs = 1000;

const CardSide kStartOrder[] = {CardSide::kOutput, CardSide::kInput};

// The plug-in's count of one kind of dropout, where its back-end counts it
// (0 otherwise).
int32_t dropoutCount(PluginHost& plugin, int32_t id) {
  for (CardSide side : kStartOrder) {
    OzoEffect* instance = plugin.side(side);
    int32_t value = 0;
    if (instance && instance->GetPropertyValue(id, &value)) return value;
  }
  return 0;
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
  // An ASIO driver may change its buffer size during the run; the plug-in
  // tells the host, which then processes frames of the new size.
  const bool asio = config.backEnd == BackEnd::kASIO;
  loop.followFrameSize = asio;
  loop.maxFrameLength = asio ? followedFrameCapacity(config, request.loopback) : 0;
  loop.followFramesPerBlock = config.backEnd != BackEnd::kASIO;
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
  // Auto-reset: each word from the triggering thread wakes one check.
  HANDLE attention = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> endTold{false};
  std::atomic<bool> ringTold{false};
  std::atomic<int64_t> endFrames{-1};  // set below, before the triggers start
  std::atomic<CaptureRing*> watchedRing{nullptr};
  loop.triggerObserver = [&](const HostMessage& message) {
    monitor.arrived(static_cast<int32_t>(message.value), clockTicks());
    if (!attention) return;
    // A system call only when something changes, not at every trigger.
    const int64_t end = endFrames.load();
    if (end >= 0 && !endTold.load() && loop.samplesProcessed() >= end) {
      endTold.store(true);
      SetEvent(attention);
    }
    CaptureRing* const watched = watchedRing.load();
    if (watched && !ringTold.load() && watched->pendingFrames() * 2 >= watched->capacity()) {
      ringTold.store(true);
      SetEvent(attention);
    }
  };
  const int64_t blockFrames = static_cast<int64_t>(config.frameSize) * config.framesPerTrigger;
  WavWriter* recording = plugin.side(CardSide::kInput) ? request.recording : nullptr;
  CounterVerifier* verifier = plugin.side(CardSide::kInput) ? request.verifier : nullptr;
  const bool captures = recording || verifier;
  // Without a recording or a check the ring takes nothing worth its room.
  CaptureRing ring(config.cardInputPins,
                   captures ? static_cast<int>(captureRingFrames(config)) : 1, config.scale);
  if (captures) {
    loop.sourceObserver = [&ring](int pin, const double* samples, int count) {
      ring.observe(pin, samples, count);
    };
    watchedRing = &ring;
  }
  std::vector<int32_t> drained;
  const auto drainRecording = [&]() {
    if (!captures) return;
    drained.clear();
    const size_t frames = ring.drain(drained);
    ringTold.store(false);
    if (verifier) verifier->feed(drained.data(), frames, ring.channels());
    if (!recording || !result.recordingError.empty()) return;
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
  if (request.targetFrames >= 0) endFrames = request.targetFrames + limits.tailFrames;

  // A streaming run keeps no log: it would grow with every frame. What the
  // plug-in says of a changing driver is kept instead; it says it on this
  // thread, inside the calls made from here, so nothing else touches it.
  host.recordMessages = false;
  host.answers.processing = 1;
  CardChangeLog changes(config.frameSize, config.rate);
  const DWORD mainThread = GetCurrentThreadId();
  int64_t start = clockTicks();
  host.answerOverride = [&](const HostMessage& m, int32_t&) {
    if (GetCurrentThreadId() == mainThread) {
      changes.message(m.code, m.arg, m.hasPointee ? m.pointee : 0, ticksToMs(clockTicks() - start));
    }
    return false;
  };
  loop.prepare();
  if (request.untilDialogsClosed) showDialogs(plugin, true, terminal.err);

  const int32_t jumpsBefore = dropoutCount(plugin, property_id::kPositionJumps);
  const int32_t resyncsBefore = dropoutCount(plugin, property_id::kResyncRequests);
  // DirectSound's back-end counts the blocks a late host or service thread
  // lost between the ring and the buffers; a service thread late by a whole
  // block, while the device went on, shows only as a skip in its trigger
  // clock's stamps.
  const bool clockCounts = config.backEnd == BackEnd::kDirectSound;
  const auto skippedNow = [&]() {
    return clockCounts ? skippedBlocks(monitor.firstStampMs(), monitor.lastStampMs(),
                                       monitor.count(), blockMs)
                       : 0;
  };
  const auto dropoutsNow = [&]() {
    return int64_t{dropoutCount(plugin, property_id::kPositionJumps) - jumpsBefore} +
           (dropoutCount(plugin, property_id::kResyncRequests) - resyncsBefore) + skippedNow();
  };
  size_t changesShown = 0;
  const auto showChanges = [&]() {
    for (; changesShown < changes.changes().size(); ++changesShown) {
      // A line of its own over the progress line: whole, however long,
      // with blanks over what the progress line left.
      std::string text = describeChange(changes.changes()[changesShown]);
      if (terminal.liveProgress && static_cast<int>(text.size()) < terminal.columns - 1) {
        text.resize(static_cast<size_t>(terminal.columns - 1), ' ');
      }
      std::fprintf(terminal.out, terminal.liveProgress ? "\r%s\n" : "%s\n", text.c_str());
    }
  };

  start = clockTicks();
  for (CardSide side : kStartOrder) {
    if (OzoEffect* instance = plugin.side(side)) instance->StartProcessing();
  }

  double lastShownMs = -kLineRefreshMs;
  RunObservation seen;
  HANDLE wakers[2];
  DWORD wakerCount = 0;
  if (attention) wakers[wakerCount++] = attention;
  if (terminal.stopEvent) wakers[wakerCount++] = static_cast<HANDLE>(terminal.stopEvent);
  const double refresh = terminal.liveProgress ? kLiveRefreshMs : kLineRefreshMs;
  const double longest = terminal.stopEvent ? kLongestWaitMs : kStopFlagWaitMs;
  double waitMs = 0;  // the first check at once
  for (;;) {
    // Until a window message, a word from the triggering thread, Ctrl+C or
    // the next check that is due, whichever comes first.
    MsgWaitForMultipleObjects(wakerCount, wakerCount ? wakers : nullptr, FALSE,
                              static_cast<DWORD>(waitMs), QS_ALLINPUT);
    pumpMessages();
    drainRecording();
    const int64_t now = clockTicks();
    seen.elapsedMs = ticksToMs(now - start);
    seen.triggers = monitor.count();
    seen.frames = loop.samplesProcessed();
    seen.sinceLastTriggerMs =
        seen.triggers > 0 ? ticksToMs(now - monitor.lastTicks()) : seen.elapsedMs;
    seen.interrupted = stopRequested.load();
    seen.dialogsOpen = request.untilDialogsClosed && anyDialogOpen(plugin);
    result.end = judgeRun(limits, seen);
    if (result.end != RunEnd::kRunning) break;
    if (!attention) waitMs = std::min(20.0, refresh);

    if (changesShown < changes.changes().size() && changes.rate() > 0) {
      // A longer buffer or a lower rate: the triggers come further apart.
      limits.watchdogMs = std::max(limits.watchdogMs,
                                   watchdogMsFor(1000.0 * changes.frames() / changes.rate()));
    }
    showChanges();
    if (seen.elapsedMs - lastShownMs >= refresh) {
      lastShownMs = seen.elapsedMs;
      ProgressFigures figures = figuresNow(monitor, loop, seen.elapsedMs);
      figures.driverChanges = static_cast<int>(changes.changes().size());
      figures.dropouts = dropoutsNow();
      const std::string text = formatProgress(figures);
      const std::string shown = terminal.liveProgress ? fitToColumns(text, terminal.columns) : text;
      std::fprintf(terminal.out, terminal.liveProgress ? "\r%s" : "%s\n", shown.c_str());
      std::fflush(terminal.out);
    }
    if (attention) {
      waitMs = nextCheckMs(limits, seen, lastShownMs + refresh - seen.elapsedMs, longest);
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
  // The triggering thread no longer tells anything.
  if (attention) CloseHandle(attention);
  host.answerOverride = nullptr;
  showChanges();
  drainRecording();
  host.recordMessages = true;
  if (request.untilDialogsClosed) showDialogs(plugin, false, terminal.err);

  result.elapsedMs = ticksToMs(clockTicks() - start);
  ProgressFigures figures = figuresNow(monitor, loop, result.elapsedMs);
  figures.driverChanges = static_cast<int>(changes.changes().size());
  figures.dropouts = dropoutsNow();
  const std::string text = formatProgress(figures);
  const std::string shown = terminal.liveProgress ? fitToColumns(text, terminal.columns) : text;
  std::fprintf(terminal.out, terminal.liveProgress ? "\r%s\n" : "%s\n", shown.c_str());
  std::fflush(terminal.out);

  result.hostFrames = loop.framesProcessed();
  result.sampleFrames = loop.samplesProcessed();
  result.changes = changes.changes();
  result.countsDropouts = true;
  result.skippedBlocks = skippedNow();
  result.positionJumps = dropoutCount(plugin, property_id::kPositionJumps) - jumpsBefore;
  result.resyncRequests = dropoutCount(plugin, property_id::kResyncRequests) - resyncsBefore;
  result.triggers = monitor.count();
  result.largestGapMs = ticksToMs(monitor.largestGapTicks());
  result.samplesSent = range.sent();
  result.samplesWrapped = range.wrapped();
  result.samplesClipped = range.clipped();
  result.droppedFrames = ring.droppedFrames();
  return result;
}

}  // namespace sonbridge_host

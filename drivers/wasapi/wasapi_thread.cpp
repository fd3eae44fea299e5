// The WASAPI service thread: opens both streams in the multithreaded
// apartment, then on every wake (the render event, the capture event, or
// its own timer for a polled stream) serves both directions and tells the
// host of every block completed on the side that paces. Nothing here
// allocates, logs or takes a lock but a ring slot's while streaming.
#include <algorithm>

#include "drivers/card_client.h"
#include "drivers/wasapi/wasapi_api.h"
#include "drivers/wasapi/wasapi_driver.h"
#include "drivers/wasapi/wasapi_poll_timer.h"

namespace {

// Capture packets served per wake at most: a device that keeps handing
// packets cannot hold the thread away from the render side.
constexpr int kPacketsPerWake = 64;

// What one wake moved, or the failure that ends the run.
struct Served {
  HRESULT result;
  int64_t frames;
  int64_t blocks;  // completed on this direction
  int64_t queued = 0;  // render: frames left in the device, when it tells them
  int64_t padding = 0;  // render: what the device still held when it was asked
};

Served serveRender(WasapiStream& s, RenderRing& ring, int32_t target) {
  if (!s.open) return {S_OK, 0, 0};
  UINT32 wanted = s.bufferFrames;
  // An exclusive event-driven device tells no queue: never counted as dry.
  int64_t queued = INT64_MAX;
  // An exclusive event-driven stream is handed one whole buffer per wake;
  // the others are topped up to what should stay queued.
  if (!(s.exclusive && s.eventDriven)) {
    UINT32 padding = 0;
    const HRESULT hr = s.client->GetCurrentPadding(&padding);
    if (FAILED(hr)) return {hr, 0, 0};
    queued = padding;
    const UINT32 goal = static_cast<UINT32>(std::max(target, 0));
    wanted = static_cast<UINT32>(renderFramesWanted(static_cast<int32_t>(std::min<UINT32>(padding, INT32_MAX)),
                                                    static_cast<int32_t>(goal),
                                                    static_cast<int32_t>(s.bufferFrames)));
  }
  if (wanted == 0) return {S_OK, 0, 0, queued, queued};
  BYTE* data = nullptr;
  HRESULT hr = s.render->GetBuffer(wanted, &data);
  if (hr == AUDCLNT_E_BUFFER_TOO_LARGE) return {S_OK, 0, 0, queued, queued};
  if (FAILED(hr) || !data) return {FAILED(hr) ? hr : E_POINTER, 0, 0};
  const uint64_t before = ring.framesTaken();
  ring.take(data, static_cast<int32_t>(wanted));
  hr = s.render->ReleaseBuffer(wanted, 0);
  if (FAILED(hr)) return {hr, 0, 0};
  const int64_t padding = queued;
  if (queued != INT64_MAX) queued += wanted;
  return {S_OK, static_cast<int64_t>(ring.framesTaken() - before), 0, queued, padding};
}

Served serveCapture(WasapiStream& s, CaptureRing& ring, std::atomic<int64_t>& discontinuities) {
  Served served{S_OK, 0, 0};
  if (!s.open) return served;
  for (int i = 0; i < kPacketsPerWake; ++i) {
    UINT32 packet = 0;
    HRESULT hr = s.capture->GetNextPacketSize(&packet);
    if (FAILED(hr)) return {hr, served.frames, served.blocks};
    if (packet == 0) break;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    hr = s.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
    if (hr == AUDCLNT_S_BUFFER_EMPTY) break;
    if (FAILED(hr)) return {hr, served.frames, served.blocks};
    if (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) ++discontinuities;
    const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) || !data;
    served.blocks += ring.put(silent ? nullptr : data, static_cast<int32_t>(frames));
    served.frames += frames;
    hr = s.capture->ReleaseBuffer(frames);
    if (FAILED(hr)) return {hr, served.frames, served.blocks};
  }
  return served;
}

}  // namespace

static bool deviceLost(HRESULT hr) {
  return hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_SERVICE_NOT_RUNNING ||
         hr == AUDCLNT_E_RESOURCES_INVALIDATED;
}

DWORD WINAPI WasapiDriver::serviceThreadProc(LPVOID argument) {
  WasapiDriver& driver = *static_cast<WasapiDriver*>(argument);
  {
    ComScope com;
    if (!com.usable()) {
      driver.fail("COM cannot be used on the service thread", com.result());
      SetEvent(driver.openedEvent_);
      return 0;
    }
    const bool opened = driver.openStreams();
    // A run that follows the default device hears when it changes; not an
    // exclusive one, which is never moved to another device.
    IMMDeviceEnumerator* enumerator = nullptr;
    if (opened && !driver.exclusive && SUCCEEDED(wasapiApi().createEnumerator(&enumerator)) &&
        enumerator) {
      driver.watch_.followed[0] = driver.render_.open && isNullGuid(driver.renderEndpoint);
      driver.watch_.followed[1] = driver.capture_.open && isNullGuid(driver.captureEndpoint);
      driver.watch_.watch(enumerator);
      enumerator->Release();
    }
    driver.openedWell_ = opened;
    SetEvent(driver.openedEvent_);
    if (opened) {
      const HANDLE waits[2] = {driver.stopEvent_, driver.goEvent_};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) driver.serve();
    }
    // Released in the apartment they were made in, before it ends.
    driver.watch_.unwatch();
    closeStream(driver.render_);
    closeStream(driver.capture_);
  }
  // Nothing of the object is touched after this unless its end was handed
  // to this thread (destroyed on it, inside the host's answer, or on another
  // thread while this one was held inside the host): freed here, last.
  if (driver.exitHandoff_.exchange(kThreadDone) == kFreeOnExit) {
    const HMODULE module = driver.pinnedModule_;
    CloseHandle(driver.thread_);
    driver.thread_ = nullptr;
    driver.threadId_ = 0;
    delete &driver;
    if (module) FreeLibraryAndExitThread(module, 0);
  }
  return 0;
}

bool WasapiDriver::startStreams() {
  // The render side starts with a queue taken from the ring's cushion of
  // silence, so that its first period is not a gap; its first wake tops it
  // up to what stays queued.
  const int32_t prefill = renderStartQueue(periodFrames_, static_cast<int32_t>(render_.bufferFrames));
  if (render_.open && !(render_.exclusive && render_.eventDriven)) {
    if (FAILED(serveRender(render_, renderRing_, prefill).result)) return false;
  } else if (render_.open) {
    BYTE* data = nullptr;
    if (FAILED(render_.render->GetBuffer(render_.bufferFrames, &data)) || !data) return false;
    renderRing_.take(data, static_cast<int32_t>(render_.bufferFrames));
    if (FAILED(render_.render->ReleaseBuffer(render_.bufferFrames, 0))) return false;
  }
  if (render_.open && FAILED(render_.client->Start())) return false;
  if (capture_.open && FAILED(capture_.client->Start())) return false;
  return true;
}

void WasapiDriver::serve() {
  const WasapiApi& api = wasapiApi();
  DWORD taskIndex = 0;
  // Streams on at normal priority when MMCSS is not there or refuses.
  const HANDLE task = api.avSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex);
  triggers_ = 0;

  const bool started = startStreams();
  startedWell_ = started;
  if (!started) fail("the device did not start", 0);
  SetEvent(startedEvent_);
  if (started) {
    HANDLE waits[4] = {stopEvent_, nullptr, nullptr, nullptr};
    DWORD count = 1;
    if (render_.open && render_.eventDriven) waits[count++] = render_.event;
    if (capture_.open && capture_.eventDriven) waits[count++] = capture_.event;
    const int32_t rate = sampleRate_;
    const DWORD silence =
        silenceLimitMs > 0 ? static_cast<DWORD>(silenceLimitMs) : silenceTimeoutMs(periodFrames_, rate);
    // A polled stream wakes on its timer; without one, on a timed wait.
    PollTimer pollTimer;
    if (polled_ && pollTimer.start(pollIntervalMs(periodFrames_, rate))) waits[count++] = pollTimer.handle();
    const bool timedPoll = polled_ && !pollTimer.handle();
    const DWORD wait = timedPoll ? pollIntervalMs(periodFrames_, rate) : silence;
    const int32_t target = renderQueueTarget(periodFrames_, static_cast<int32_t>(render_.bufferFrames));
    const int32_t length = block_.blockLength;
    ULONGLONG lastProgress = GetTickCount64();
    // Render blocks count from the end of the queue handed to the device
    // before it started: the host's blocks are placed against this count.
    const uint64_t renderOrigin = renderRing_.framesTaken();
    uint64_t renderCounted = 0;
    bool placed = false;
    // What the render device held after the last wake, and when.
    DeviceQueueWatch queueWatch{api.microsecondsNow(),
                                render_.exclusive && render_.eventDriven
                                    ? INT64_MAX
                                    : renderStartQueue(periodFrames_, static_cast<int32_t>(render_.bufferFrames))};

    for (;;) {
      const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, wait);
      if (woke == WAIT_OBJECT_0) break;
      if (woke == WAIT_FAILED || (woke == WAIT_TIMEOUT && !timedPoll)) {
        fail("the device stopped: no event came for ten periods", 0);
        endRun(true);
        break;
      }
      // Once nobody processes, nobody will consume another block.
      if (!client_.stillProcessing()) {
        endRun(false);
        break;
      }
      const int64_t wokeUs = api.microsecondsNow();
      const Served rendered = serveRender(render_, renderRing_, target);
      if (render_.open && SUCCEEDED(rendered.result)) {
        noteRenderQueue(queueWatch, wokeUs, rendered.padding, rendered.queued);
      }
      const Served captured = serveCapture(capture_, captureRing_, discontinuities_);
      if (FAILED(rendered.result) || FAILED(captured.result)) {
        // The device went away or broke. A shared run that follows the
        // default device is reloaded onto the new default; any other ends.
        const bool lost = deviceLost(rendered.result) || deviceLost(captured.result);
        lostDevice_ = lost;
        const bool renderFollows = !render_.open || isNullGuid(renderEndpoint);
        const bool captureFollows = !capture_.open || isNullGuid(captureEndpoint);
        if (lost && !exclusive && renderFollows && captureFollows) {
          askReload();
        } else {
          failRun(rendered.result, captured.result);
          endRun(true);
        }
        break;
      }
      const ULONGLONG now = GetTickCount64();
      if (rendered.frames + captured.frames > 0) {
        lastProgress = now;
      } else if (now - lastProgress > silence) {
        fail("the device stopped: no frame moved for ten periods", 0);
        endRun(true);
        break;
      }
      const uint64_t renderNow = renderRing_.framesTaken() - renderOrigin;
      const int64_t renderBlocks = blocksCrossed(renderCounted, renderNow, length);
      renderCounted = renderNow;
      const int32_t sides = client_.sidesInUse();
      if (capturePaces(sides, render_.open, capture_.open)) {
        if (!placed && captured.blocks > 0) {
          placed = placeFirstBlock(static_cast<int64_t>(captureRing_.framesPut()), true);
        }
        triggerHost(captured.blocks);
      } else if (renderPaces(sides, render_.open, capture_.open)) {
        if (!placed && renderBlocks > 0) placed = placeFirstBlock(static_cast<int64_t>(renderNow), false);
        triggerHost(renderBlocks);
      }
    }
  }
  if (render_.open) render_.client->Stop();
  if (capture_.open) capture_.client->Stop();
  if (task) api.avRevertMmThreadCharacteristics(task);
}

void WasapiDriver::failRun(HRESULT renderResult, HRESULT captureResult) {
  // Written before the run is marked ended, read once it is.
  const bool render = FAILED(renderResult);
  const HRESULT hr = render ? renderResult : captureResult;
  if (deviceLost(hr)) {
    fail(render ? "the playback device went away" : "the recording device went away", hr);
  } else {
    fail(render ? "the playback device failed" : "the recording device failed", hr);
  }
}

void WasapiDriver::noteRenderQueue(DeviceQueueWatch& watch, int64_t nowUs, int64_t padding,
                                   int64_t queued) {
  // Played dry since the last wake: the device went on with silence of its
  // own (Wine writes silence ahead of ALSA), a gap in what the host handed
  // over that no ring sees. A device that still held frames never ran out,
  // however late the wake by the clock: its own count is what it played
  // (the clock runs ahead of it when the device's side was held up too).
  const int64_t dry = padding == 0 ? framesRunDry(nowUs - watch.sinceUs, sampleRate_, watch.queued) : 0;
  if (dry > 0) {
    ++renderRanDry_;
    renderRanDryFrames_ += dry;
  }
  watch.sinceUs = nowUs;
  watch.queued = queued;
}

bool WasapiDriver::placeFirstBlock(int64_t paced, bool byCapture) {
  renderRing_.placeFirstBlock(
      firstBlockFrame(renderRing_.framesTaken(), paced - block_.blockLength,
                      placementMargin(byCapture, wakeTakesMost(), periodFrames_)));
  return true;
}

void WasapiDriver::triggerHost(int64_t blocks) {
  // A run ended while the host answered the last trigger gets no more.
  for (int64_t b = 0; b < blocks && !runEnded_.load(); ++b) {
    client_.blockReady(blockStampMs(triggers_++, block_.blockLength, sampleRate_));
  }
}

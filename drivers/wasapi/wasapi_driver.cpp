#include "drivers/wasapi/wasapi_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"
#include "drivers/wasapi/wasapi_api.h"
#include "drivers/wasapi/wasapi_format.h"

namespace {

// Rates offered beside the mix rate in shared mode, which the engine
// resamples; in exclusive mode those the device takes.
const int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// How long a start waits for the service thread to open the streams.
constexpr DWORD kOpenWaitMs = 10000;

template <class T>
void releaseOf(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

void closeHandle(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// The default render endpoint's client, for what the back-end tells before
// a run: its mix format and the rates it takes. Null when there is none.
IAudioClient* probeClient(IMMDeviceEnumerator* enumerator, const GUID& endpoint, ERole role) {
  IMMDevice* device = endpointWithGuid(enumerator, eRender, endpoint);
  if (!device && (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, role, &device)) || !device)) {
    return nullptr;
  }
  IAudioClient* client = nullptr;
  if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&client)))) {
    client = nullptr;
  }
  device->Release();
  return client;
}

}  // namespace

WasapiDriver::WasapiDriver(HWND, CardClient& client)
    : BackEndBase(driver_kind::kWASAPI),
      renderEndpoint{},
      captureEndpoint{},
      role(eConsole),
      exclusive(false),
      client_(client),
      frameSize_(512),
      sampleRate_(48000),
      block_{512, 1},
      periodFrames_(480),
      renderBufferFrames_(1440),
      hostScale_(2),
      renderChannels_(0),
      captureChannels_(0),
      polled_(false),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      goEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      openedEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      startedEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      thread_(nullptr),
      failure_{} {
  render_.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  capture_.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Not announced here: the back-end in force when an instance is made is
  // DirectSound's; a WASAPI run announces its block when it starts.
  block_ = wasapiBlockFor(frameSize_, periodFramesFor(kAssumedPeriod, sampleRate_));
}

WasapiDriver::~WasapiDriver() {
  {
    // Nothing is freed while the service thread may still be in it.
    BackEndLock lock;
    if (running || thread_) {
      running = 0;
      close();
    }
  }
  watch_.unwatch();
  closeHandle(render_.event);
  closeHandle(capture_.event);
  closeHandle(stopEvent_);
  closeHandle(goEvent_);
  closeHandle(openedEvent_);
  closeHandle(startedEvent_);
}

void WasapiDriver::recomputeBlock(int32_t periodFrames, bool announce) {
  periodFrames_ = periodFrames;
  const WasapiBlock block = wasapiBlockFor(frameSize_, periodFrames);
  announce = announce || block.framesPerBlock != block_.framesPerBlock;
  block_ = block;
  if (announce) client_.blockShapeChanged(block_.framesPerBlock);
}

int WasapiDriver::setFrameSize(int frames) {
  releaseEndedRun();
  if (!running && wasapiFrameSizeTaken(frames) && frames != frameSize_) {
    frameSize_ = frames;
    recomputeBlock(periodFrames_, true);
  }
  return frameSize_;
}

int WasapiDriver::setSampleRate(int hertz) {
  releaseEndedRun();
  if (!running && wasapiRateTaken(hertz) && hertz != sampleRate_) {
    sampleRate_ = hertz;
    recomputeBlock(periodFramesFor(kAssumedPeriod, hertz), true);
  }
  return sampleRate_;
}

void WasapiDriver::setFrameSizeAndRate(int frames, int hertz) {
  releaseEndedRun();
  if (running || !wasapiFrameSizeTaken(frames) || !wasapiRateTaken(hertz)) return;
  if (frames == frameSize_ && hertz == sampleRate_) return;
  frameSize_ = frames;
  sampleRate_ = hertz;
  recomputeBlock(periodFramesFor(kAssumedPeriod, hertz), true);
}

int WasapiDriver::getSampleRate() { return sampleRate_; }
int WasapiDriver::getFrameSize() { return frameSize_; }

bool WasapiDriver::probeShape() {
  ComScope com;
  if (!com.usable()) return false;
  IMMDeviceEnumerator* enumerator = nullptr;
  if (FAILED(wasapiApi().createEnumerator(&enumerator)) || !enumerator) return false;
  bool found = false;
  if (IAudioClient* client = probeClient(enumerator, renderEndpoint, role)) {
    WAVEFORMATEX* mix = nullptr;
    if (SUCCEEDED(client->GetMixFormat(&mix)) && mix) {
      const WAVEFORMATEXTENSIBLE shared = sharedFormatFor(*mix, sampleRate_);
      renderChannels_ = captureChannels_ = shared.Format.nChannels;
      if (!exclusive) hostScale_ = hostScaleFor(shared.Format);
      CoTaskMemFree(mix);
      found = true;
    }
    client->Release();
  }
  enumerator->Release();
  return found;
}

int WasapiDriver::channelsOn(int32_t side) {
  if (!renderChannels_ && !running) probeShape();
  const int channels = side == card_side::kInput ? captureChannels_ : renderChannels_;
  return channels > 0 ? channels : 2;
}

int32_t WasapiDriver::sampleWidth() { return hostScale_; }

int32_t WasapiDriver::inputLatency() {
  return inputLatencyFrames(block_.blockLength, periodFrames_);
}
int32_t WasapiDriver::outputLatency() {
  // The capture side paces, and the margin is wider, while the card input
  // side is in use too.
  const bool byCapture = capturePaces(client_.sidesInUse(), renderOpened_, captureOpened_);
  const int32_t queued = renderQueueTarget(periodFrames_, renderBufferFrames_);
  return outputLatencyFrames(placementMargin(byCapture, wakeTakesMost(), periodFrames_), queued);
}

int32_t WasapiDriver::wakeTakesMost() const {
  // An exclusive event-driven stream is handed its whole buffer each wake.
  return renderWholeBuffer_ && renderBufferFrames_ > 0 ? renderBufferFrames_
                                          : renderQueueTarget(periodFrames_, renderBufferFrames_);
}

int WasapiDriver::sampleRates(double* rates, int max) {
  if (!rates || max <= 0) return 0;
  ComScope com;
  if (!com.usable()) return 0;
  IMMDeviceEnumerator* enumerator = nullptr;
  if (FAILED(wasapiApi().createEnumerator(&enumerator)) || !enumerator) return 0;
  int32_t found[kMaxRates];
  int count = 0;
  if (IAudioClient* client = probeClient(enumerator, renderEndpoint, role)) {
    WAVEFORMATEX* mix = nullptr;
    if (SUCCEEDED(client->GetMixFormat(&mix)) && mix) {
      const int32_t mixRate = static_cast<int32_t>(mix->nSamplesPerSec);
      if (!exclusive && wasapiRateTaken(mixRate)) found[count++] = mixRate;
      for (int32_t rate : kRates) {
        if (!exclusive) {
          if (rate != mixRate) found[count++] = rate;
          continue;
        }
        for (int k = 0; k < kSampleKinds; ++k) {
          const WAVEFORMATEXTENSIBLE f =
              formatOf(static_cast<SampleKind>(k), mix->nChannels, channelMaskOf(*mix), rate);
          if (client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &f.Format, nullptr) == S_OK) {
            found[count++] = rate;
            break;
          }
        }
      }
      CoTaskMemFree(mix);
    }
    client->Release();
  }
  enumerator->Release();
  std::sort(found, found + count);
  const int written = std::min(count, max);
  for (int i = 0; i < written; ++i) rates[i] = found[i];
  return written;
}

bool WasapiDriver::writeFrame(const ChannelView* channels, int count, int32_t& position) {
  TransferGuard::Pass pass(transfers_);
  if (!pass.passes()) return false;
  return renderRing_.writeFrame(channels, count, position);
}

void WasapiDriver::readFrame(const ChannelView* channels, int count, int32_t& position) {
  TransferGuard::Pass pass(transfers_);
  if (pass.passes()) captureRing_.readFrame(channels, count, position);
}

void WasapiDriver::silenceOutputs(int count) {
  TransferGuard::Pass pass(transfers_);
  if (pass.passes()) renderRing_.silence(count, frameSize_);
}

int64_t WasapiDriver::positionJumps() const {
  return renderRing_.gaps() + renderRing_.overflows() + renderRanDry_.load() +
         captureRing_.blocksSkipped();
}

bool WasapiDriver::troubleCount(Trouble trouble, int32_t& count) {
  const int64_t n = trouble == Trouble::kPositionJumps ? positionJumps() : discontinuities_.load();
  count = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  return true;
}

void WasapiDriver::fail(const char* reason, HRESULT hr) {
  if (hr) {
    std::snprintf(failure_, sizeof failure_, "%s (0x%08lX)", reason, static_cast<unsigned long>(hr));
  } else {
    std::snprintf(failure_, sizeof failure_, "%s", reason);
  }
}

int WasapiDriver::start() {
  BackEndLock lock;
  releaseEndedRun();
  // What a stop on the service thread left to release; while that thread
  // is still at work (this is it, or it is inside the host) no new run has
  // room.
  if (!running && thread_) {
    if (onServiceThread() || !serviceThreadEnded(kStopWaitMs)) return 0;
    close();
  }
  if (running) return runEnded_.load() ? 0 : 1;
  running = 1;
  if (!open()) {
    close();
    running = 0;
    return 0;
  }
  return 1;
}

int WasapiDriver::isRunning() { return running && !runEnded_.load() ? 1 : 0; }

bool WasapiDriver::streamsOnThisThread() { return threadId_.load() == GetCurrentThreadId(); }

// Inside the trigger while another thread holds the lock, perhaps stopping
// and waiting for this thread: the run ends here and the thread at its next
// wait; the holder, or the next call from another thread, releases the rest.
void WasapiDriver::endRunWithoutLock() {
  endedByHost_ = true;
  endRun(false);
  SetEvent(stopEvent_);
}

void WasapiDriver::releaseEndedRun() {
  if (running && runEnded_.load()) stop();
}

int WasapiDriver::stop() {
  BackEndLock lock;
  if (onServiceThread()) {
    // Inside the host's answer to a trigger: the thread ends after this
    // wake, without another trigger, and the next call from another thread
    // releases the rest.
    if (running) {
      running = 0;
      runEnded_ = true;
      close();
    }
    return 1;
  }
  if (!serviceThreadEnded(kStopWaitMs)) {
    // The thread is inside the host, which may be waiting for this very
    // thread (an engine lock held around the stop): the run ends for the
    // host now, and a later call releases it.
    if (running) endRun(false);
    return 1;
  }
  if (running || thread_) {
    running = 0;
    close();
  }
  return 1;
}

bool WasapiDriver::serviceThreadEnded(DWORD timeoutMs) {
  if (!thread_) return true;
  SetEvent(stopEvent_);
  return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
}

bool WasapiDriver::serviceRequests() {
  BackEndLock lock;
  if (!running || onServiceThread()) return false;
  if (reloadWanted_.exchange(false)) return reload();
  if (!runEnded_.load()) return false;
  const bool byDevice = endedByDevice_.load();
  stop();
  if (byDevice) client_.runEndedByDriver();
  return false;
}

void WasapiDriver::askReload() {
  if (!reloadWanted_.exchange(true)) client_.wakeForRequests();
}

void WasapiDriver::defaultDeviceChanged(void* driver) {
  static_cast<WasapiDriver*>(driver)->askReload();
}

// The same endpoints are asked for again: those that follow the default
// device find the new default. Frame size and rate stay; the device's
// period may change the block, which the start announces. The devices are
// closed here; whether the host still processes is asked out of the lock,
// and resumeAfterRequests opens them again.
bool WasapiDriver::reload() {
  ++reloads_;
  client_.reloadBegins();
  close();
  runEnded_ = false;
  // A host that ended the run inside a trigger while this reload waited for
  // the service thread gets no new one.
  if (endedByHost_.exchange(false)) {
    endReload();
    return false;
  }
  resumePending_ = true;
  return true;
}

void WasapiDriver::resumeAfterRequests(bool hostProcesses) {
  BackEndLock lock;
  // A host's stop since the reload's first part ended the run.
  if (!resumePending_.exchange(false) || !running) return;
  if (endedByHost_.exchange(false) || !hostProcesses || !open()) {
    endReload();
    return;
  }
  client_.shapeInForce(frameSize_, sampleRate_);
  client_.channelsMayHaveChanged();
  client_.reloadEnds();
}

void WasapiDriver::endReload() {
  close();
  running = 0;
  client_.reloadEnds();
  client_.runEndedByDriver();
}

void WasapiDriver::destroy(WasapiDriver* driver) {
  if (!driver) return;
  {
    BackEndLock lock;
    // On the service thread the thread returns into this object after the
    // host's call; on another thread the service thread may be held inside
    // the host (a trigger waiting for a lock of the host's that this caller
    // holds), and the wait for it is bounded. Either way the thread frees
    // the object as its last act, with the module kept loaded until then.
    const bool onThread = driver->onServiceThread();
    if (onThread || (driver->thread_ && !driver->serviceThreadEnded(kStopWaitMs))) {
      driver->running = 0;
      SetEvent(driver->stopEvent_);
      HMODULE module = nullptr;
      if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<LPCSTR>(&WasapiDriver::destroy), &module)) {
        driver->pinnedModule_ = module;
      }
      if (driver->exitHandoff_.exchange(kFreeOnExit) != kThreadDone) return;
      // The thread let go of the object meanwhile: it is freed here after all.
      driver->exitHandoff_ = kThreadDone;
      if (driver->pinnedModule_) FreeLibrary(driver->pinnedModule_);
      driver->pinnedModule_ = nullptr;
    }
  }
  delete driver;
}

// The service thread opens the streams in its own apartment and reports;
// this thread then makes the rings for the device's period and lets it go.
int WasapiDriver::open() {
  failure_[0] = '\0';
  runEnded_ = false;
  endedByDevice_ = false;
  lostDevice_ = false;
  openedWell_ = false;
  startedWell_ = false;
  discontinuities_ = 0;
  renderRanDry_ = 0;
  renderRanDryFrames_ = 0;
  reloadWanted_ = false;
  endedByHost_ = false;
  if (!stopEvent_ || !goEvent_ || !openedEvent_ || !startedEvent_ || !render_.event || !capture_.event) {
    fail("no event could be made", 0);
    return 0;
  }
  ResetEvent(stopEvent_);
  ResetEvent(goEvent_);
  ResetEvent(openedEvent_);
  ResetEvent(startedEvent_);
  DWORD id = 0;
  exitHandoff_ = kNoHandoff;
  thread_ = CreateThread(nullptr, 0, &serviceThreadProc, this, CREATE_SUSPENDED, &id);
  threadId_ = id;
  if (thread_) ResumeThread(thread_);
  if (!thread_) {
    fail("the service thread could not be made", HRESULT_FROM_WIN32(GetLastError()));
    return 0;
  }
  const HANDLE waits[2] = {openedEvent_, thread_};
  WaitForMultipleObjects(2, waits, FALSE, kOpenWaitMs);
  if (!openedWell_.load()) {
    // The thread ends first: it may still be writing its own reason.
    close();
    if (!failure_[0]) fail("the devices did not open in time", 0);
    return 0;
  }
  if (!prepareRings()) {
    fail("not enough memory for the run's stores", E_OUTOFMEMORY);
    return 0;
  }
  SetEvent(goEvent_);
  // The streams start on the thread; a device that refuses to start fails
  // the start here, not later.
  const HANDLE started[2] = {startedEvent_, thread_};
  WaitForMultipleObjects(2, started, FALSE, kOpenWaitMs);
  if (!startedWell_.load()) {
    close();
    if (!failure_[0]) fail("the devices did not start", 0);
    return 0;
  }
  return 1;
}

bool WasapiDriver::prepareRings() {
  // The stores are made anew: no frame transfer may be inside them.
  transfers_.close();
  const WasapiStream& pacing = render_.open ? render_ : capture_;
  renderBufferFrames_ = render_.open ? static_cast<int32_t>(render_.bufferFrames) : 0;
  renderWholeBuffer_ = render_.open && render_.exclusive && render_.eventDriven;
  renderOpened_ = render_.open;
  captureOpened_ = capture_.open;
  polled_ = !pacing.eventDriven;
  if (render_.open) renderChannels_ = render_.samples.channels;
  if (capture_.open) captureChannels_ = capture_.samples.channels;
  hostScale_ = hostScaleFor((render_.open ? render_ : capture_).format.Format);
  // Told to the host at every start, as a setter's block is.
  recomputeBlock(pacing.periodFrames, true);
  const int32_t length = block_.blockLength;
  if (render_.open) {
    if (!renderRing_.allocate(render_.samples, length, renderCushion(length, wakeTakesMost(), periodFrames_),
                              static_cast<int32_t>(render_.bufferFrames))) {
      return false;
    }
    renderRing_.restart();
  }
  if (capture_.open) {
    if (!captureRing_.allocate(capture_.samples, length, static_cast<int32_t>(capture_.bufferFrames))) {
      return false;
    }
    captureRing_.restart();
  }
  transfers_.open();
  return true;
}

bool WasapiDriver::openStreams() {
  IMMDeviceEnumerator* enumerator = nullptr;
  HRESULT hr = wasapiApi().createEnumerator(&enumerator);
  if (FAILED(hr) || !enumerator) {
    fail("the device list cannot be read", hr);
    return false;
  }
  const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  OpenFailure renderFailure{"", notFound};
  OpenFailure captureFailure{"", notFound};
  const StreamDirections wanted = directionsFor(client_.sidesInUse());
  if (wanted.render) {
    openStream(enumerator, eRender, renderEndpoint, role, exclusive, sampleRate_, render_, renderFailure);
  }
  if (wanted.capture) {
    openStream(enumerator, eCapture, captureEndpoint, role, exclusive, sampleRate_, capture_,
               captureFailure);
  }
  enumerator->Release();
  // One direction is enough, as a machine may have no recording device;
  // but an exclusive run opens every direction whose device is there, so
  // that it never streams on with half of what the user chose.
  const bool renderLost = !render_.open && renderFailure.result != notFound;
  const bool captureLost = !capture_.open && captureFailure.result != notFound;
  if (renderFailure.chosenMissing) {
    fail(renderFailure.reason, renderFailure.result);
  } else if (captureFailure.chosenMissing) {
    fail(captureFailure.reason, captureFailure.result);
  } else if (exclusive && renderLost) {
    fail(renderFailure.reason, renderFailure.result);
  } else if (exclusive && captureLost) {
    fail(captureFailure.reason, captureFailure.result);
  } else if (!render_.open && !capture_.open) {
    const OpenFailure& why = wanted.render ? renderFailure : captureFailure;
    fail(why.reason, why.result);
  } else {
    return true;
  }
  closeStream(render_);
  closeStream(capture_);
  return false;
}

void WasapiDriver::close() {
  // A stop on the service thread itself (inside the host's answer to a
  // trigger) cannot wait for that thread: it ends after its wake, and the
  // next call from another thread finishes the release.
  if (onServiceThread()) {
    SetEvent(stopEvent_);
    return;
  }
  if (thread_) {
    SetEvent(stopEvent_);
    WaitForSingleObject(thread_, INFINITE);
    closeHandle(thread_);
    threadId_ = 0;
  }
  transfers_.close();
  renderRing_.release();
  captureRing_.release();
  runEnded_ = false;
}

void WasapiDriver::endRun(bool byDevice) {
  endedByDevice_ = byDevice;
  runEnded_ = true;
  // The host's thread releases the rest when woken, or at its next call.
  if (byDevice) client_.wakeForRequests();
}

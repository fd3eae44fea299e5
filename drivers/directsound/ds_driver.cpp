#include "drivers/directsound/ds_driver.h"

#include <algorithm>
#include <cstring>

#include "drivers/card_client.h"
#include "drivers/card_port.h"
#include "drivers/back_end_lock.h"
#include "drivers/directsound/block_rule.h"
#include "drivers/directsound/dsound_api.h"

namespace {
const int32_t kSupportedRates[DSDriver::kSupportedRateTableSize] = {
    4000, 5512, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000};

// A hidden top-level window of a system class: nothing of this module runs
// for it, so it cannot outlive the code behind it. Null when it cannot be made.
HWND makeOwnWindow() {
  return CreateWindowExA(0, "STATIC", "Sonbridge", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

bool rateAccepted(int hertz) {
  return hertz >= DSDriver::kLowestRate && hertz <= DSDriver::kHighestRate;
}

}  // namespace

DSDriver::DSDriver(HWND window, CardClient& client)
    : BackEndBase(driver_kind::kDirectSound),
      playbackDevice{},
      captureDevice{},
      playbackDeviceObject(nullptr),
      captureDeviceObject(nullptr),
      playbackFormat{},
      playbackBufferDesc{},
      playbackBuffer(nullptr),
      playbackEvents{},
      captureFormat{},
      captureBufferDesc{},
      captureBuffer(nullptr),
      captureEvents{},
      stopEvent(nullptr),
      captureThread(nullptr),
      playbackThread(nullptr),
      blockCount(2),
      blockLength(8192),
      framesPerBlock(1),
      frameSize(8192),
      sampleRate(44100),
      hostWindow(window),
      capsCache{},
      client_(client),
      hostThread_(GetCurrentThreadId()) {
  InitializeCriticalSection(&capsLock_);
  if (!IsWindow(hostWindow)) ownWindow_ = makeOwnWindow();
  client_.blockShapeChanged(framesPerBlock);
}

DSDriver::~DSDriver() {
  // The owner ends the driver through destroy, which never gets here with a
  // run; should anything else delete a running one, the service threads
  // must not outlive the object they work on.
  if (running) stop();
  if (running) {
    serviceThreadsEnded(INFINITE);
    running = 0;
    close();
  }
  // Destroyed here when this is the thread that made it; otherwise that
  // thread destroys it at its next pumping of messages.
  if (HWND own = ownWindow_.load()) {
    if (!DestroyWindow(own)) PostMessageA(own, WM_CLOSE, 0, 0);
  }
  DeleteCriticalSection(&capsLock_);
}

void DSDriver::destroy(DSDriver* driver) {
  if (!driver) return;
  {
    BackEndLock lock;
    if (driver->running) driver->stop();
    if (driver->running) {
      // A service thread is still at work (this very one, or one inside the
      // host): the last hold to go releases the run and the object. Until
      // then the module stays loaded, for the code that thread still runs.
      HMODULE module = nullptr;
      if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                             reinterpret_cast<LPCSTR>(&DSDriver::destroy), &module)) {
        driver->pinnedModule_ = module;
      }
      if (driver->holds_.fetch_sub(1) != 1) return;
      // Every thread ended meanwhile: the run is released here after all.
      if (driver->pinnedModule_) FreeLibrary(driver->pinnedModule_);
      driver->pinnedModule_ = nullptr;
      driver->serviceThreadsEnded(INFINITE);
      driver->running = 0;
      driver->close();
    }
  }
  delete driver;
}

HWND DSDriver::cooperativeWindow() {
  if (IsWindow(hostWindow)) return hostWindow;
  // The host's window went away after the driver was made: a window of the
  // plug-in's own takes its place, made on the host's thread only.
  if (!ownWindow_.load() && GetCurrentThreadId() == hostThread_) ownWindow_ = makeOwnWindow();
  HWND own = ownWindow_.load();
  return own ? own : hostWindow;
}

void DSDriver::recomputeBlock() {
  const BlockShape shape = blockShapeFor(frameSize, sampleRate);
  blockLength = shape.blockLength;
  framesPerBlock = shape.framesPerBlock;
  client_.blockShapeChanged(framesPerBlock);
}

int DSDriver::setFrameSize(int frames) {
  releaseEndedRun();
  if (!running && frames > 0 && frames != frameSize && blockWithinBound(frames, sampleRate)) {
    frameSize = frames;
    recomputeBlock();
  }
  return frameSize;
}

int DSDriver::setSampleRate(int hertz) {
  releaseEndedRun();
  if (!running && rateAccepted(hertz) && hertz != sampleRate && blockWithinBound(frameSize, hertz)) {
    sampleRate = hertz;
    recomputeBlock();
  }
  return sampleRate;
}

void DSDriver::setFrameSizeAndRate(int frames, int hertz) {
  releaseEndedRun();
  if (running || frames <= 0 || !rateAccepted(hertz)) return;
  if (frames == frameSize && hertz == sampleRate) return;
  if (!blockWithinBound(frames, hertz)) return;
  frameSize = frames;
  sampleRate = hertz;
  recomputeBlock();
}

int DSDriver::getSampleRate() { return sampleRate; }
int DSDriver::getFrameSize() { return frameSize; }
int DSDriver::getBlockLength() { return blockLength; }
int DSDriver::getChannelCount() { return kChannels; }

int DSDriver::channelsOn(int32_t) { return kChannels; }
int32_t DSDriver::sampleWidth() { return sample_width::k16Bit; }

// Two blocks. A frame size of 2^30 or more (accepted from the host's property
// or a saved record) makes a block whose double does not fit the host's
// int32; the host gets the largest.
int32_t DSDriver::inputLatency() {
  return static_cast<int32_t>(std::min<int64_t>(2 * static_cast<int64_t>(blockLength), INT32_MAX));
}
int32_t DSDriver::outputLatency() { return inputLatency(); }

// Each call probes the device afresh. The second probe may find a device
// that offers more than the first did: the table has room for every rate.
int DSDriver::sampleRates(double* rates, int max) {
  const int count = getSupportedSampleRates(nullptr);
  if (count <= 0) return 0;
  double table[kSupportedRateTableSize] = {};
  const int filled = std::min({getSupportedSampleRates(table), count, kSupportedRateTableSize, max});
  std::copy(table, table + std::max(filled, 0), rates);
  return std::max(filled, 0);
}

bool DSDriver::writeFrame(const ChannelView* channels, int count, int32_t& position) {
  TransferGuard::Pass pass(transfers_);
  if (!pass.passes()) return false;
  return ring_.writeFrame(channels, count, position, blockLength);
}

void DSDriver::readFrame(const ChannelView* channels, int count, int32_t& position) {
  TransferGuard::Pass pass(transfers_);
  if (!pass.passes()) return;
  ring_.readFrame(channels, count, position, blockLength);
}

void DSDriver::silenceOutputs(int count) {
  TransferGuard::Pass pass(transfers_);
  if (pass.passes()) ring_.silence(count, std::min(frameSize, blockLength));
}

bool DSDriver::troubleCount(Trouble trouble, int32_t& count) {
  if (trouble != Trouble::kPositionJumps) return false;
  count = static_cast<int32_t>(std::min<int64_t>(ring_.blocksLost(), INT32_MAX));
  return true;
}

int DSDriver::start() {
  BackEndLock lock;
  releaseEndedRun();
  // An ended run that could not be released yet (this is one of its service
  // threads, or one of them is still inside the host) leaves no room for a
  // new one.
  if (running) return runEnded_.load() ? 0 : 1;
  running = 1;
  if (!open()) {
    // Nothing streams: end and release what open made, so that the next
    // start begins from nothing and the host is not told the card runs.
    stop();
    return 0;
  }
  return 1;
}

int DSDriver::isRunning() { return running && !runEnded_.load() ? 1 : 0; }

void DSDriver::releaseEndedRun() {
  if (running && runEnded_.load()) stop();
}

int DSDriver::stop() {
  BackEndLock lock;
  if (!running) return 1;
  if (stopEvent) SetEvent(stopEvent);
  // A service thread cannot wait for itself, nor for the other one, which
  // may be inside the host waiting for this thread.
  if (onServiceThread() || !serviceThreadsEnded(kStopWaitMs)) {
    endRunForHost();
    return 1;
  }
  running = 0;
  close();
  return 1;
}

int DSDriver::probeCaps(DSCAPS* caps) {
  if (!caps) return 0;
  std::memset(caps, 0, sizeof *caps);
  // Wine's DirectSound does not survive two threads making and releasing
  // its objects at once. A probe never waits for a start or stop (the
  // dialog's thread would wait for a host call made inside it).
  BackEndLock lock(false);
  if (running || !lock.held()) {
    EnterCriticalSection(&capsLock_);
    *caps = capsCache;
    LeaveCriticalSection(&capsLock_);
    return 1;
  }

  const DirectSoundApi& api = directSoundApi();
  IDirectSound8* device = nullptr;
  if (!isDefaultDevice(playbackDevice)) {
    if (api.create8(&playbackDevice, &device, nullptr) != DS_OK || !device) {
      // The chosen device is gone (unplugged, another machine's settings):
      // forget it so that the default device is used from now on.
      device = nullptr;
      playbackDevice = GUID{};
    }
  }
  if (!device && (api.create8(nullptr, &device, nullptr) != DS_OK || !device)) return 0;

  int result = 0;
  if (device->SetCooperativeLevel(cooperativeWindow(), DSSCL_PRIORITY) == DS_OK) {
    caps->dwSize = sizeof(DSCAPS);
    if (device->GetCaps(caps) == DS_OK) {
      EnterCriticalSection(&capsLock_);
      capsCache = *caps;
      LeaveCriticalSection(&capsLock_);
      result = 1;
    }
  }
  if (!result) std::memset(caps, 0, sizeof *caps);
  device->Release();
  return result;
}

int DSDriver::getSupportedSampleRates(double* rates) {
  DSCAPS caps;
  if (!probeCaps(&caps)) return 0;
  int count = 0;
  for (int32_t rate : kSupportedRates) {
    if (static_cast<uint32_t>(rate) <= static_cast<uint32_t>(caps.dwMaxSecondarySampleRate)) {
      if (rates) rates[count] = rate;
      ++count;
    }
  }
  return count;
}

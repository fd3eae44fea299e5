// Opening and closing the DirectSound side of a run. A run opens only the
// directions of the card sides in use (a run that only plays never opens a
// capture device); one that fails at any step, its start included, is
// released at once. Open fails when a side in use is left without its
// direction or the run cannot be set up, and leaves what it made to stop,
// which ends the threads and releases exactly what exists.
#include <cstring>

#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"
#include "drivers/directsound/dsound_api.h"
#include "drivers/directsound/ds_driver.h"

namespace {
constexpr DWORD kPlaybackBufferFlags =
    DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
constexpr int kBytesPerFrame = DSDriver::kChannels * 2;

void fillStereo16(WAVEFORMATEX& format, int32_t sampleRate) {
  std::memset(&format, 0, sizeof format);
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = DSDriver::kChannels;
  format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
  format.nAvgBytesPerSec = static_cast<DWORD>(sampleRate) * kBytesPerFrame;
  format.nBlockAlign = kBytesPerFrame;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
}

// One auto-reset event per block, notified at the block's last byte, set on
// the buffer through its notify interface, which is released here.
bool notifyAtBlockEnds(IDirectSoundNotify* notify, HANDLE (&events)[2], int32_t blockCount,
                       DWORD blockBytes) {
  DSBPOSITIONNOTIFY positions[2] = {};
  bool created = true;
  for (int32_t i = 0; i < blockCount && created; ++i) {
    events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    created = events[i] != nullptr;
    positions[i].dwOffset = static_cast<DWORD>(i) * blockBytes + blockBytes - 1;
    positions[i].hEventNotify = events[i];
  }
  // Without positions the thread would never wake and the host never hear
  // of a block: the direction has failed.
  const bool set = created && SUCCEEDED(notify->SetNotificationPositions(
                                  static_cast<DWORD>(blockCount), positions));
  notify->Release();
  return set;
}

void closeHandle(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// The buffer's notify interface, or null.
IDirectSoundNotify* notifyOf(IUnknown* buffer) {
  void* notify = nullptr;
  if (buffer->QueryInterface(IID_IDirectSoundNotify, &notify) != DS_OK) return nullptr;
  return static_cast<IDirectSoundNotify*>(notify);
}
}  // namespace

int DSDriver::open() {
  clock_.restart();
  recomputeBlock();

  fillStereo16(playbackFormat, sampleRate);
  fillStereo16(captureFormat, sampleRate);
  // A frame size far beyond any real one would overflow the byte count and
  // give DirectSound a buffer smaller than the stores behind it.
  const int64_t bufferBytes = static_cast<int64_t>(blockLength) * blockCount * kBytesPerFrame;
  if (bufferBytes <= 0 || bufferBytes > DSBSIZE_MAX) return 0;
  describeBuffers(static_cast<DWORD>(bufferBytes));

  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) return 0;

  // The directions the card sides in use need, and no other: a capture
  // device opened for a run that only plays lights the system's
  // microphone-in-use mark. A machine without a recording device still
  // plays for the card output side alone.
  const int32_t sides = client_.sidesInUse();
  const bool wantPlayback = (sides & card_side::kOutput) != 0;
  const bool wantCapture = (sides & card_side::kInput) != 0;
  const DWORD blockBytes = static_cast<DWORD>(kChannels * blockLength * 2);
  const bool playing = wantPlayback && openPlayback(blockBytes) != 0;
  if (!playing) abandonPlayback();
  const bool recording = wantCapture && openCapture(blockBytes) != 0;
  if (!recording) abandonCapture();
  playbackOpen_ = playing;
  captureOpen_ = recording;
  runEnded_ = false;
  if (playing != wantPlayback || recording != wantCapture || (!playing && !recording)) return 0;
  if (!ring_.allocate(blockLength)) return 0;
  if (!startServiceThreads()) return 0;

  ring_.startTurns();
  transfers_.open();

  // A buffer that does not run never notifies: its side would hear of no
  // block. Failing here, the run ends like any start that fails.
  if (recording && FAILED(captureBuffer->Start(DSCBSTART_LOOPING))) return 0;
  if (playing && FAILED(playbackBuffer->Play(0, 0, DSBPLAY_LOOPING))) return 0;
  return 1;
}

void DSDriver::describeBuffers(DWORD bufferBytes) {
  std::memset(&playbackBufferDesc, 0, sizeof playbackBufferDesc);
  playbackBufferDesc.dwSize = sizeof(DSBUFFERDESC);
  playbackBufferDesc.dwFlags = kPlaybackBufferFlags;
  playbackBufferDesc.dwBufferBytes = bufferBytes;
  playbackBufferDesc.dwReserved = 0;
  playbackBufferDesc.lpwfxFormat = &playbackFormat;
  playbackBufferDesc.guid3DAlgorithm = GUID_NULL;

  std::memset(&captureBufferDesc, 0, sizeof captureBufferDesc);
  captureBufferDesc.dwSize = sizeof(DSCBUFFERDESC);
  captureBufferDesc.dwFlags = DSCBCAPS_WAVEMAPPED;
  captureBufferDesc.dwBufferBytes = bufferBytes;
  captureBufferDesc.dwReserved = 0;
  captureBufferDesc.lpwfxFormat = &captureFormat;
  captureBufferDesc.dwFXCount = 0;
  captureBufferDesc.lpDSCFXDesc = nullptr;
}

int DSDriver::openPlayback(DWORD blockBytes) {
  // No fall-back to the default device here: the probe is where a vanished
  // device is forgotten.
  IDirectSound8* device = nullptr;
  if (directSoundApi().create8(isDefaultDevice(playbackDevice) ? nullptr : &playbackDevice, &device,
                               nullptr) != DS_OK ||
      !device) {
    return 0;
  }
  playbackDeviceObject = device;
  if (playbackDeviceObject->SetCooperativeLevel(cooperativeWindow(), DSSCL_PRIORITY) != DS_OK) {
    return 0;
  }

  IDirectSoundBuffer* first = nullptr;
  if (playbackDeviceObject->CreateSoundBuffer(&playbackBufferDesc, &first, nullptr) != DS_OK ||
      !first) {
    return 0;
  }
  void* buffer8 = nullptr;
  if (FAILED(first->QueryInterface(IID_IDirectSoundBuffer8, &buffer8))) buffer8 = nullptr;
  first->Release();
  if (!buffer8) return 0;
  playbackBuffer = static_cast<IDirectSoundBuffer8*>(buffer8);

  IDirectSoundNotify* notify = notifyOf(playbackBuffer);
  if (!notify) return 0;
  return notifyAtBlockEnds(notify, playbackEvents, blockCount, blockBytes) ? 1 : 0;
}

// What a playback direction that failed part-way made; its buffer goes with
// the device object.
void DSDriver::abandonPlayback() {
  for (int32_t i = 0; i < blockCount; ++i) closeHandle(playbackEvents[i]);
  if (playbackDeviceObject) playbackDeviceObject->Release();
  playbackDeviceObject = nullptr;
  playbackBuffer = nullptr;
}

void DSDriver::abandonCapture() {
  for (int32_t i = 0; i < blockCount; ++i) closeHandle(captureEvents[i]);
  if (captureDeviceObject) captureDeviceObject->Release();
  captureDeviceObject = nullptr;
  captureBuffer = nullptr;
}

int DSDriver::openCapture(DWORD blockBytes) {
  // A vanished capture device falls back to the default one and is forgotten.
  const DirectSoundApi& api = directSoundApi();
  IDirectSoundCapture8* device = nullptr;
  if (!isDefaultDevice(captureDevice) &&
      (api.captureCreate8(&captureDevice, &device, nullptr) != DS_OK || !device)) {
    device = nullptr;
    captureDevice = GUID{};
  }
  if (!device && (api.captureCreate8(nullptr, &device, nullptr) != DS_OK || !device)) return 0;
  captureDeviceObject = device;

  IDirectSoundCaptureBuffer* first = nullptr;
  if (FAILED(captureDeviceObject->CreateCaptureBuffer(&captureBufferDesc, &first, nullptr)) ||
      !first) {
    return 0;
  }
  void* buffer8 = nullptr;
  if (FAILED(first->QueryInterface(IID_IDirectSoundCaptureBuffer8, &buffer8))) buffer8 = nullptr;
  first->Release();
  if (!buffer8) return 0;
  captureBuffer = static_cast<IDirectSoundCaptureBuffer8*>(buffer8);

  IDirectSoundNotify* notify = notifyOf(captureBuffer);
  if (!notify) return 0;
  return notifyAtBlockEnds(notify, captureEvents, blockCount, blockBytes) ? 1 : 0;
}

int DSDriver::startServiceThreads() {
  // Time-critical: a default-priority thread misses blocks as soon as the
  // host's machine is busy. Should the priority be refused, the thread still
  // streams correctly, only with less margin, so the result is not acted on.
  // Only the directions that opened get a thread, and each holds the run.
  if (captureOpen_.load()) {
    DWORD id = 0;
    holds_.fetch_add(1);
    captureThread = CreateThread(nullptr, 0, &DSDriver::captureThreadProc, this, 0, &id);
    if (!captureThread) {
      holds_.fetch_sub(1);
      return 0;
    }
    captureThreadId_ = id;
    (void)SetThreadPriority(captureThread, THREAD_PRIORITY_TIME_CRITICAL);
  }
  if (playbackOpen_.load()) {
    DWORD id = 0;
    holds_.fetch_add(1);
    playbackThread = CreateThread(nullptr, 0, &DSDriver::playbackThreadProc, this, 0, &id);
    if (!playbackThread) {
      holds_.fetch_sub(1);
      return 0;
    }
    playbackThreadId_ = id;
    (void)SetThreadPriority(playbackThread, THREAD_PRIORITY_TIME_CRITICAL);
  }
  return 1;
}

// A thread that has ended may leave its identifier to a new one: only a
// service thread still alive counts.
bool DSDriver::onServiceThread() const {
  const DWORD self = GetCurrentThreadId();
  const auto is = [self](DWORD id, HANDLE thread) {
    return id == self && thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
  };
  return is(playbackThreadId_.load(), playbackThread) || is(captureThreadId_.load(), captureThread);
}

// The threads have been told to end (stopEvent). A thread woken by it ends
// without calling the host, but one already inside a call to the host (a
// trigger, a processing query) ends only when the host returns, and the host
// may be waiting for the thread that waits here: the wait is bounded. The
// calling thread, when it is one of them, is not waited for.
bool DSDriver::serviceThreadsEnded(DWORD timeoutMs) {
  const DWORD self = GetCurrentThreadId();
  HANDLE threads[2];
  DWORD count = 0;
  if (playbackThread && playbackThreadId_.load() != self) threads[count++] = playbackThread;
  if (captureThread && captureThreadId_.load() != self) threads[count++] = captureThread;
  if (count == 0) return true;
  const DWORD result = WaitForMultipleObjects(count, threads, TRUE, timeoutMs);
  return result < WAIT_OBJECT_0 + count;
}

// Once the service threads have ended (or from the last of them): stops the
// buffers and releases everything the run holds.
void DSDriver::close() {
  // Before anything goes: no frame transfer is inside the ring after this.
  transfers_.close();
  if (captureBuffer) captureBuffer->Stop();
  if (playbackBuffer) playbackBuffer->Stop();

  closeHandle(playbackThread);
  closeHandle(captureThread);
  playbackThreadId_ = 0;
  captureThreadId_ = 0;
  closeHandle(stopEvent);
  for (int32_t i = 0; i < blockCount; ++i) closeHandle(playbackEvents[i]);
  for (int32_t i = 0; i < blockCount; ++i) closeHandle(captureEvents[i]);

  ring_.release();

  // The buffers go with their device objects.
  if (playbackDeviceObject) playbackDeviceObject->Release();
  playbackDeviceObject = nullptr;
  playbackBuffer = nullptr;
  if (captureDeviceObject) captureDeviceObject->Release();
  captureDeviceObject = nullptr;
  captureBuffer = nullptr;
  playbackOpen_ = false;
  captureOpen_ = false;
  runEnded_ = false;
}

// A service thread lets go of the run as it ends. When the owner has let go
// already (destroy), the last thread out releases the run and the object,
// apart from any start, stop or probe, and then ends through the module
// reference destroy took, so that the module may go only after this code.
void DSDriver::leaveRun() {
  if (holds_.fetch_sub(1) != 1) return;
  releaseAbandonedRun();
}

void DSDriver::releaseAbandonedRun() {
  HMODULE module = pinnedModule_;
  {
    BackEndLock lock;
    serviceThreadsEnded(INFINITE);  // the other thread has let go already
    running = 0;
    close();
  }
  delete this;
  if (module) FreeLibraryAndExitThread(module, 0);
}

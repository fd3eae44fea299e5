// Opening and closing the DirectSound side of a run. Open stops at the first
// step that fails and leaves what it made to close, which releases exactly
// what exists; the driver stays "running" in between (see start).
#include <cstring>
#include <new>

#include "drivers/directsound/dsound_api.h"
#include "drivers/directsound/ds_driver.h"

namespace {
constexpr DWORD kPlaybackBufferFlags =
    DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
constexpr int kBytesPerFrame = DSDriver::kChannels * 2;


void fillStereo16(WAVEFORMATEX& format, int32_t sampleRate) {
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = DSDriver::kChannels;
  format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
  format.nAvgBytesPerSec = static_cast<DWORD>(sampleRate) * kBytesPerFrame;
  format.nBlockAlign = kBytesPerFrame;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
}

// One auto-reset event per block, notified at the block's last byte.
bool createBlockEvents(HANDLE (&events)[2], DSBPOSITIONNOTIFY (&positions)[2], int32_t blockCount,
                       DWORD blockBytes) {
  for (int32_t i = 0; i < blockCount; ++i) {
    events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!events[i]) return false;
    positions[i].dwOffset = static_cast<DWORD>(i) * blockBytes + blockBytes - 1;
    positions[i].hEventNotify = events[i];
  }
  return true;
}

int16_t* newZeroedSamples(int32_t count) { return new (std::nothrow) int16_t[count](); }

void freeSamples(int16_t*& samples) {
  delete[] samples;
  samples = nullptr;
}

void closeHandle(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}
}  // namespace

int DSDriver::open() {
  triggerCount = 0;
  recomputeBlock();
  firstTrigger = true;

  std::memset(&playbackFormat, 0, sizeof playbackFormat);
  std::memset(&captureFormat, 0, sizeof captureFormat);
  std::memset(&playbackBufferDesc, 0, sizeof playbackBufferDesc);
  std::memset(&captureBufferDesc, 0, sizeof captureBufferDesc);
  fillStereo16(playbackFormat, sampleRate);
  fillStereo16(captureFormat, sampleRate);

  // A frame size far beyond any real one would overflow the byte count and
  // give DirectSound a buffer smaller than the stores behind it.
  const int64_t bufferBytes = static_cast<int64_t>(blockLength) * blockCount * kBytesPerFrame;
  if (bufferBytes <= 0 || bufferBytes > DSBSIZE_MAX) return 0;
  const DWORD blockBytes = static_cast<DWORD>(kChannels * blockLength * 2);

  playbackBufferDesc.dwSize = sizeof(DSBUFFERDESC);
  playbackBufferDesc.dwFlags = kPlaybackBufferFlags;
  playbackBufferDesc.dwBufferBytes = static_cast<DWORD>(bufferBytes);
  playbackBufferDesc.dwReserved = 0;
  playbackBufferDesc.lpwfxFormat = &playbackFormat;
  playbackBufferDesc.guid3DAlgorithm = GUID_NULL;

  captureBufferDesc.dwSize = sizeof(DSCBUFFERDESC);
  captureBufferDesc.dwFlags = DSCBCAPS_WAVEMAPPED;
  captureBufferDesc.dwBufferBytes = static_cast<DWORD>(bufferBytes);
  captureBufferDesc.dwReserved = 0;
  captureBufferDesc.lpwfxFormat = &captureFormat;
  captureBufferDesc.dwFXCount = 0;
  captureBufferDesc.lpDSCFXDesc = nullptr;

  const DirectSoundApi& api = directSoundApi();

  // Playback: no fall-back to the default device here; the probe is where a
  // vanished device is forgotten.
  IDirectSound8* device = nullptr;
  if (api.create8(isDefaultDevice(playbackDevice) ? nullptr : &playbackDevice, &device,
                  nullptr) != DS_OK ||
      !device) {
    return 0;
  }
  playbackDeviceObject = device;
  if (playbackDeviceObject->SetCooperativeLevel(hostWindow, DSSCL_PRIORITY) != DS_OK) return 0;

  IDirectSoundBuffer* firstBuffer = nullptr;
  if (playbackDeviceObject->CreateSoundBuffer(&playbackBufferDesc, &firstBuffer, nullptr) != DS_OK ||
      !firstBuffer) {
    return 0;
  }
  void* buffer8 = nullptr;
  if (FAILED(firstBuffer->QueryInterface(IID_IDirectSoundBuffer8, &buffer8))) buffer8 = nullptr;
  firstBuffer->Release();
  if (!buffer8) return 0;
  playbackBuffer = static_cast<IDirectSoundBuffer8*>(buffer8);

  void* notifyInterface = nullptr;
  if (playbackBuffer->QueryInterface(IID_IDirectSoundNotify, &notifyInterface) != DS_OK ||
      !notifyInterface) {
    return 0;
  }
  IDirectSoundNotify* notify = static_cast<IDirectSoundNotify*>(notifyInterface);
  DSBPOSITIONNOTIFY positions[2] = {};
  if (!createBlockEvents(playbackEvents, positions, blockCount, blockBytes)) {
    notify->Release();
    return 0;
  }
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) {
    notify->Release();
    return 0;
  }
  // Without positions the threads never wake: the run is silent but stops
  // normally, which is all that can be done about it.
  notify->SetNotificationPositions(static_cast<DWORD>(blockCount), positions);
  notify->Release();

  // Capture: a vanished device falls back to the default one and is forgotten.
  IDirectSoundCapture8* capture = nullptr;
  if (!isDefaultDevice(captureDevice) &&
      (api.captureCreate8(&captureDevice, &capture, nullptr) != DS_OK || !capture)) {
    capture = nullptr;
    captureDevice = GUID{};
  }
  if (!capture && (api.captureCreate8(nullptr, &capture, nullptr) != DS_OK || !capture)) return 0;
  captureDeviceObject = capture;

  IDirectSoundCaptureBuffer* firstCapture = nullptr;
  if (FAILED(captureDeviceObject->CreateCaptureBuffer(&captureBufferDesc, &firstCapture, nullptr)) ||
      !firstCapture) {
    return 0;
  }
  void* capture8 = nullptr;
  if (FAILED(firstCapture->QueryInterface(IID_IDirectSoundCaptureBuffer8, &capture8))) {
    capture8 = nullptr;
  }
  firstCapture->Release();
  if (!capture8) return 0;
  captureBuffer = static_cast<IDirectSoundCaptureBuffer8*>(capture8);

  notifyInterface = nullptr;
  if (captureBuffer->QueryInterface(IID_IDirectSoundNotify, &notifyInterface) != DS_OK ||
      !notifyInterface) {
    return 0;
  }
  notify = static_cast<IDirectSoundNotify*>(notifyInterface);
  if (!createBlockEvents(captureEvents, positions, blockCount, blockBytes)) {
    notify->Release();
    return 0;
  }
  notify->SetNotificationPositions(static_cast<DWORD>(blockCount), positions);
  notify->Release();

  // Every store the streaming path touches, made here once for the run.
  for (int c = 0; c < kChannels; ++c) {
    captureChannels[c] = newZeroedSamples(blockLength);
    if (!captureChannels[c]) return 0;
  }
  for (int s = 0; s < 2; ++s) {
    for (int c = 0; c < kChannels; ++c) {
      playbackRing[s][c] = newZeroedSamples(blockLength);
      if (!playbackRing[s][c]) return 0;
    }
  }
  playbackInterleave = new (std::nothrow) int16_t[kChannels * blockLength];
  captureInterleave = new (std::nothrow) int16_t[kChannels * blockLength];
  if (!playbackInterleave || !captureInterleave) return 0;

  // Time-critical: a default-priority thread misses blocks as soon as the
  // host's machine is busy. Should the priority be refused, the thread still
  // streams correctly, only with less margin, so the result is not acted on.
  captureThread = CreateThread(nullptr, 0, &DSDriver::captureThreadProc, this, 0, nullptr);
  if (!captureThread) return 0;
  (void)SetThreadPriority(captureThread, THREAD_PRIORITY_TIME_CRITICAL);
  playbackThread = CreateThread(nullptr, 0, &DSDriver::playbackThreadProc, this, 0, nullptr);
  if (!playbackThread) return 0;
  (void)SetThreadPriority(playbackThread, THREAD_PRIORITY_TIME_CRITICAL);

  // The first block played is the zeroed slot 0, while the writer fills slot 1.
  writeSlot = 1;
  readSlot = 0;

  // Without a running buffer the threads never wake; stop still ends them.
  captureBuffer->Start(DSCBSTART_LOOPING);
  playbackBuffer->Play(0, 0, DSBPLAY_LOOPING);
  return 1;
}

void DSDriver::close() {
  HANDLE threads[2];
  DWORD threadCount = 0;
  if (playbackThread) threads[threadCount++] = playbackThread;
  if (captureThread) threads[threadCount++] = captureThread;
  if (stopEvent) SetEvent(stopEvent);
  // Threads exist only once stopEvent does, so the event reaches them. Nothing
  // below may be freed while they run; a failed wait would mean the handles
  // are broken, and waiting again cannot mend that.
  if (threadCount) WaitForMultipleObjects(threadCount, threads, TRUE, INFINITE);

  if (captureBuffer) captureBuffer->Stop();
  if (playbackBuffer) playbackBuffer->Stop();

  closeHandle(playbackThread);
  closeHandle(captureThread);
  closeHandle(stopEvent);
  for (int32_t i = 0; i < blockCount; ++i) closeHandle(playbackEvents[i]);
  for (int32_t i = 0; i < blockCount; ++i) closeHandle(captureEvents[i]);

  for (int c = 0; c < kChannels; ++c) freeSamples(captureChannels[c]);
  for (int s = 0; s < 2; ++s) {
    for (int c = 0; c < kChannels; ++c) freeSamples(playbackRing[s][c]);
  }
  freeSamples(captureInterleave);
  freeSamples(playbackInterleave);

  // The buffers go with their device objects.
  if (playbackDeviceObject) playbackDeviceObject->Release();
  playbackDeviceObject = nullptr;
  playbackBuffer = nullptr;
  if (captureDeviceObject) captureDeviceObject->Release();
  captureDeviceObject = nullptr;
  captureBuffer = nullptr;
}

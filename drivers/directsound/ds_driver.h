// The DirectSound back-end: one playback device and one capture device, both
// stereo 16-bit PCM at one rate, moved in blocks of whole host frames. Each
// looping DirectSound buffer holds two blocks.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

#include "drivers/generic_driver.h"

class CardClient;

class DSDriver final : public BackEndBase {
 public:
  static constexpr int kChannels = 2;
  static constexpr int kSupportedRateTableSize = 12;

  // `client` hears of every block and block shape, and tells which card
  // sides are in use; it outlives the driver.
  DSDriver(HWND hostWindow, CardClient& client);
  ~DSDriver();

  int setFrameSize(int frames) override;
  int setSampleRate(int hertz) override;
  int getSampleRate() override;
  int getFrameSize() override;
  int start() override;
  int stop() override;

  void setFrameSizeAndRate(int frames, int hertz);
  int getBlockLength();
  int getChannelCount();
  int probeCaps(DSCAPS* caps);
  int getSupportedSampleRates(double* rates);

  GUID playbackDevice;  // all zero = the default playback device
  GUID captureDevice;   // all zero = the default capture device
  IDirectSound8* playbackDeviceObject;
  IDirectSoundCapture8* captureDeviceObject;
  WAVEFORMATEX playbackFormat;
  DSBUFFERDESC playbackBufferDesc;
  IDirectSoundBuffer8* playbackBuffer;
  HANDLE playbackEvents[2];
  WAVEFORMATEX captureFormat;
  DSCBUFFERDESC captureBufferDesc;
  IDirectSoundCaptureBuffer8* captureBuffer;
  HANDLE captureEvents[2];
  HANDLE stopEvent;
  HANDLE captureThread;
  HANDLE playbackThread;
  int32_t blockCount;
  int16_t* captureChannels[kChannels];       // last captured block, per channel
  int16_t* playbackRing[2][kChannels];       // [slot][channel], blockLength each
  CRITICAL_SECTION slotLocks[2];             // one per ring slot
  int16_t* playbackInterleave;
  int16_t* captureInterleave;
  // The ring slot the card output side writes, and the one the playback thread
  // takes next. Read by other threads without a lock.
  std::atomic<int32_t> writeSlot;
  std::atomic<int32_t> readSlot;
  // Trigger state, written by open and by whichever service thread paces
  // the host. The pacing moves between the threads when an instance comes or
  // goes, so for one block both may trigger: atomics keep that defined.
  std::atomic<double> lastTriggerMs;
  std::atomic<double> originMs;
  std::atomic<bool> firstTrigger;
  int32_t blockLength;
  int32_t framesPerBlock;
  int32_t frameSize;
  int32_t sampleRate;
  HWND hostWindow;
  DSCAPS capsCache;
  std::atomic<int32_t> triggerCount;

 private:
  CardClient& client_;

  void recomputeBlock();
  int open();
  void describeBuffers(DWORD bufferBytes);
  int openPlayback(DWORD blockBytes);
  int openCapture(DWORD blockBytes);
  int allocateStores();
  int startServiceThreads();
  void close();
  void triggerHost();
  static DWORD WINAPI playbackThreadProc(LPVOID driver);
  static DWORD WINAPI captureThreadProc(LPVOID driver);
};

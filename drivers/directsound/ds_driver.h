// The DirectSound back-end: one playback device and one capture device, both
// stereo 16-bit PCM at one rate, moved in blocks of whole host frames. Each
// looping DirectSound buffer holds two blocks.
//
// States, what moves between them, and on which thread:
//   idle     no device open. Setters, probes and the device choice act on
//            the fields; the host's threads, under the back-end lock (the
//            listing on a dialog's thread).
//   running  start opened playback, capture or both, made the ring and the
//            two service threads; the service threads stream block by block
//            and trigger the host. start and stop on a host's thread, under
//            the back-end lock.
//   ended    a service thread found the host no longer processing: both
//            threads end and both buffers stop; isRunning answers 0. What
//            the run holds is released (back to idle) by the next start,
//            stop or setter, on a host's thread.
// stop from idle does nothing; start from running does nothing.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>

#include "drivers/card_port.h"
#include "drivers/device_choice.h"
#include "drivers/directsound/block_clock.h"
#include "drivers/directsound/ds_ring.h"
#include "drivers/generic_driver.h"

class CardClient;

class DSDriver final : public BackEndBase, public CardPort, public DeviceChoice {
 public:
  static constexpr int kChannels = DSRing::kChannels;
  static constexpr int kSupportedRateTableSize = 12;

  // `client` hears of every block and block shape, and tells which card
  // sides are in use; it outlives the driver.
  DSDriver(HWND hostWindow, CardClient& client);
  ~DSDriver();

  int setFrameSize(int frames) override;
  int setSampleRate(int hertz) override;
  int getSampleRate() override;
  int getFrameSize() override;
  // Each direction opens on its own: a run streams whichever of playback and
  // capture opened. start answers 0 (and the driver is not running) only
  // when neither did or the run could not be set up; the next start tries
  // again.
  int start() override;
  int stop() override;
  // Not once the host has ended the run itself (its service threads saw it
  // no longer processes): the next start then opens anew.
  int isRunning() override;
  // The user or the host types the frame size.
  FrameSizeSource frameSizeSource() override { return FrameSizeSource::kTyped; }

  // The choice of the back-end (ds_choice.cpp): DirectSound's playback
  // devices for the card output side, its capture devices for the input
  // side, each side its own; the record keeps each device's identifier.
  bool offersChoice() override { return true; }
  bool choosesPerSide() override { return true; }
  void listEntries(int32_t side, ChoiceEntries& entries) override;
  Chosen chooseEntry(int32_t side, int position) override;
  void savedIdentity(int32_t side, uint8_t* bytes, int size) override;
  void chooseByIdentity(int32_t side, const uint8_t* bytes, int size) override;
  // The device behind `position` of `side`'s last listing, for inspection;
  // false when that listing has no such position.
  bool listedDevice(int32_t side, int position, GUID& device);

  void setFrameSizeAndRate(int frames, int hertz) override;
  int getBlockLength();
  int getChannelCount();
  int probeCaps(DSCAPS* caps);
  int getSupportedSampleRates(double* rates);

  // The face of the back-end in use: two channels each way, 16-bit samples,
  // two blocks of latency each way, frames through the ring.
  int channelsOn(int32_t side) override;
  int32_t sampleWidth() override;
  int32_t inputLatency() override;
  int32_t outputLatency() override;
  int sampleRates(double* rates, int max) override;
  bool writeFrame(const ChannelView* channels, int count, int32_t& position) override;
  void readFrame(const ChannelView* channels, int count, int32_t& position) override;
  void silenceOutputs(int count) override;

  // Both ends of the hand-over, for the service threads and for inspection.
  DSRing& ring() { return ring_; }
  // The time stamps of the run's triggers.
  const TriggerClock& clock() const { return clock_; }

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
  int32_t blockLength;
  int32_t framesPerBlock;
  int32_t frameSize;
  int32_t sampleRate;
  HWND hostWindow;  // as the host gave it; see cooperativeWindow
  DSCAPS capsCache;

 private:
  // The identifiers behind each side's last listing, in its order: what a
  // chosen position stands for. Listings may come from two dialogs' threads.
  struct DeviceIds {
    int count = 0;
    GUID ids[ChoiceEntries::kMost];
  };
  SRWLOCK listingLock_ = SRWLOCK_INIT;
  DeviceIds listed_[2];  // [0] playback devices, [1] capture devices
  DeviceIds& listedFor(int32_t side);

  CardClient& client_;
  DSRing ring_;
  TriggerClock clock_;
  // Which directions the run opened; set by open before the threads start.
  std::atomic<bool> playbackOpen_{false};
  std::atomic<bool> captureOpen_{false};
  // Set by a service thread that found the host no longer processing: both
  // threads end and both buffers are stopped; what the run holds is released
  // by the next start, stop or setter.
  std::atomic<bool> runEnded_{false};
  // DirectSound's cooperative level needs a window, and Windows refuses a
  // null one (Wine does not). When the host's window is null or no longer a
  // window, the plug-in uses a hidden window of its own, made on the host's
  // thread (the one that made the driver) and destroyed with the driver.
  const DWORD hostThread_;
  std::atomic<HWND> ownWindow_{nullptr};
  HWND cooperativeWindow();

  void recomputeBlock();
  int open();
  void describeBuffers(DWORD bufferBytes);
  int openPlayback(DWORD blockBytes);
  int openCapture(DWORD blockBytes);
  void abandonPlayback();
  void abandonCapture();
  int startServiceThreads();
  void close();
  void releaseEndedRun();
  void endRunForHost();
  void triggerHost();
  static DWORD WINAPI playbackThreadProc(LPVOID driver);
  static DWORD WINAPI captureThreadProc(LPVOID driver);
};

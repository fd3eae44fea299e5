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
//   ended    a service thread found the host no longer processing, or a
//            stop came on a service thread (the host stopped inside its
//            callback), or a stop's wait for a service thread held inside
//            the host ran out: both threads end and both buffers stop;
//            isRunning answers 0. What the run holds is released (back to
//            idle) by the next start, stop, setter or destroy on a thread
//            that is not one of the run's; a start on one of them answers 0.
//            A driver destroyed while ended and its threads not yet gone is
//            released by the last of them to end.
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
#include "drivers/transfer_guard.h"

class CardClient;

class DSDriver final : public BackEndBase, public CardPort, public DeviceChoice {
 public:
  static constexpr int kChannels = DSRing::kChannels;
  static constexpr int kSupportedRateTableSize = 12;
  // DirectSound's range for a buffer's frequency; a rate outside it is
  // refused like any other refused value.
  static constexpr int32_t kLowestRate = 100;
  static constexpr int32_t kHighestRate = 200000;
  // How long a stop waits for a service thread that is inside a call to the
  // host. One that takes longer may be waiting for the stopping thread: the
  // run then ends as when the host ends it, and what it holds is released
  // by the next call from another thread.
  static constexpr DWORD kStopWaitMs = 2000;

  // `client` hears of every block and block shape, and tells which card
  // sides are in use; it outlives the driver.
  DSDriver(HWND hostWindow, CardClient& client);
  // Waits for the service threads, without limit: the owner ends a driver
  // through destroy, which never waits for them.
  ~DSDriver();
  // Ends the driver. Called on one of its own service threads (the host
  // destroys the last instance inside a trigger or a processing query), or
  // while a service thread is still inside the host, it ends the run and
  // leaves the object to the last service thread to end, which releases
  // the run and the object; the module stays loaded until then.
  static void destroy(DSDriver* driver);

  int setFrameSize(int frames) override;
  int setSampleRate(int hertz) override;
  int getSampleRate() override;
  int getFrameSize() override;
  // A run opens the directions of the card sides in use: playback for the
  // card output side, capture for the card input side. start answers 0 (and
  // the driver is not running) when a side in use has no direction, when
  // none is in use, or when the run could not be set up; the next start
  // tries again.
  int start() override;
  // On a service thread (the host stops inside a trigger or a processing
  // query) stop ends the run as the host's end of processing does and
  // returns; so does a stop whose wait for the service threads runs out.
  // What the run holds is then released by the next start, stop, setter or
  // destroy called from another thread.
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
  // Makes a DirectSound object only under the process-wide lock, so never
  // beside a start, a stop or another probe; when another thread holds the
  // lock, or while running, it answers the capabilities last probed.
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
  // The blocks lost to a late host or service thread (see DSRing::blocksLost)
  // stand as position jumps; DirectSound has no resync requests.
  bool troubleCount(Trouble trouble, int32_t& count) override;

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
  // Open from the moment the ring is ready until close begins: the host's
  // Process may run on any thread while another one stops the run.
  TransferGuard transfers_{this};
  TriggerClock clock_;
  // Which directions the run opened; set by open before the threads start.
  std::atomic<bool> playbackOpen_{false};
  std::atomic<bool> captureOpen_{false};
  // Set by a service thread that found the host no longer processing: both
  // threads end and both buffers are stopped; what the run holds is released
  // by the next start, stop or setter.
  std::atomic<bool> runEnded_{false};
  // The service threads' identifiers, for telling a call made on one.
  std::atomic<DWORD> playbackThreadId_{0};
  std::atomic<DWORD> captureThreadId_{0};
  // One hold for the owner and one for each live service thread. Whoever
  // lets go of the last hold releases the run: the owner (destroy) once the
  // threads are gone, or the last thread to end once the owner let go.
  std::atomic<int> holds_{1};
  // The module reference that keeps the code of a thread released that way
  // loaded until it has ended.
  HMODULE pinnedModule_ = nullptr;
  // capsCache is written by a probe while another thread, finding the
  // process-wide lock taken, reads it.
  CRITICAL_SECTION capsLock_;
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
  bool onServiceThread() const;
  bool serviceThreadsEnded(DWORD timeoutMs);
  void close();
  void releaseEndedRun();
  void endRunForHost();
  void leaveRun();
  void releaseAbandonedRun();
  void triggerHost();
  void servePlayback();
  void serveCapture();
  static DWORD WINAPI playbackThreadProc(LPVOID driver);
  static DWORD WINAPI captureThreadProc(LPVOID driver);
};

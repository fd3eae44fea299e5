// The WASAPI back-end: one render endpoint and one capture endpoint, in
// shared mode (the engine's mix format, other rates resampled by the
// engine) or, as the user chooses, exclusive mode (the best format the
// device takes; event-driven, or polled where the device refuses events).
// One service thread in the multithreaded apartment opens both streams,
// serves both directions on every wake and tells the host of each block of
// whole host frames.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <cstdint>

#include "drivers/card_port.h"
#include "drivers/device_choice.h"
#include "drivers/generic_driver.h"
#include "drivers/transfer_guard.h"
#include "drivers/wasapi/wasapi_notify.h"
#include "drivers/wasapi/wasapi_pacing.h"
#include "drivers/wasapi/wasapi_ring.h"
#include "drivers/wasapi/wasapi_stream.h"

class CardClient;

class WasapiDriver final : public BackEndBase, public CardPort, public DeviceChoice {
 public:
  static constexpr int kMaxRates = 16;

  // `client` hears of every block and block shape, and tells which card
  // sides are in use; it outlives the driver.
  WasapiDriver(HWND hostWindow, CardClient& client);
  ~WasapiDriver();

  int setFrameSize(int frames) override;
  int setSampleRate(int hertz) override;
  int getSampleRate() override;
  int getFrameSize() override;
  // Opens whichever of render and capture there is; answers 0 (and keeps
  // nothing) when neither opened or the run could not be set up, with the
  // reason in failureReason(). Exclusive mode never falls back to shared.
  int start() override;
  int stop() override;
  // Not once the run ended by itself (the host stopped processing, the
  // device stopped or went away): the next start opens anew.
  int isRunning() override;
  bool streamsOnThisThread() override;
  void endRunWithoutLock() override;
  // Typed by the user or the host, as under DirectSound.
  FrameSizeSource frameSizeSource() override { return FrameSizeSource::kTyped; }
  void setFrameSizeAndRate(int frames, int hertz) override;

  int channelsOn(int32_t side) override;
  int32_t sampleWidth() override;
  int32_t inputLatency() override;
  int32_t outputLatency() override;
  int sampleRates(double* rates, int max) override;
  bool writeFrame(const ChannelView* channels, int count, int32_t& position) override;
  void readFrame(const ChannelView* channels, int count, int32_t& position) override;
  void silenceOutputs(int count) override;
  // Samples lost: capture packets the device flagged as a discontinuity
  // (as an ASIO driver's resync requests); and as ASIO's position jumps,
  // each gap in what the render device was handed (a block late, wholly or
  // only its head), each wake that came after the render device had played
  // all it held, blocks that found the render ring full, and captured
  // blocks the host skipped.
  bool troubleCount(Trouble trouble, int32_t& count) override;

  // Exclusive mode is the back-end's switch; not changed while it streams.
  bool modeSwitch() override { return exclusive; }
  bool setModeSwitch(bool on) override;

  // The endpoints each way, "Default" first (wasapi_choice.cpp).
  bool offersChoice() override { return true; }
  bool choosesPerSide() override { return true; }
  void listEntries(int32_t side, ChoiceEntries& entries) override;
  Chosen chooseEntry(int32_t side, int position) override;
  void savedIdentity(int32_t side, uint8_t* bytes, int size) override;
  void chooseByIdentity(int32_t side, const uint8_t* bytes, int size) override;

  // On the host's thread, when the client was woken: a run that follows the
  // default device and lost it (a new default, the endpoint invalidated) is
  // reloaded, bracketed for the host as an ASIO driver's reset; a run that
  // ended by itself is released and the client told.
  bool serviceRequests() override;
  void resumeAfterRequests(bool hostProcesses) override;

  // Ends the driver; on its own service thread (a host that ends everything
  // inside a trigger) the thread frees it once it has left its work.
  static void destroy(WasapiDriver* driver);

  // Reloads done since the back-end was made.
  int reloads() const { return reloads_.load(); }

  // Why the last start failed, or why the last run ended by itself when
  // its device stopped, broke or went away; empty while a run streams.
  // Read it once isRunning() answered 0.
  const char* failureReason() const { return failure_; }

  // The block in force (from the device's period once a run opened).
  int32_t blockLength() const { return block_.blockLength; }
  int32_t framesPerBlock() const { return block_.framesPerBlock; }
  int32_t periodFrames() const { return periodFrames_; }
  // Whether the open run's streams are exclusive and polled.
  bool polled() const { return polled_; }
  // Capture packets flagged as a discontinuity since the run began.
  int64_t discontinuities() const { return discontinuities_.load(); }
  // Dropouts counted as position jumps since the run began.
  int64_t positionJumps() const;
  // Frames the render device played of nothing, by the clock: its queue
  // had run out before the wake after.
  int64_t renderFramesRunDry() const { return renderRanDryFrames_.load(); }
  // The run ended by itself because the device stopped or broke; and
  // whether it said it went away (invalidated).
  bool endedByDevice() const { return endedByDevice_.load(); }
  bool deviceWentAway() const { return lostDevice_.load(); }

  RenderRing& renderRing() { return renderRing_; }
  CaptureRing& captureRing() { return captureRing_; }

  // The endpoints' PKEY_AudioEndpoint_GUID values; all zero = the default
  // device, followed when it changes.
  GUID renderEndpoint;
  GUID captureEndpoint;
  ERole role;
  bool exclusive;
  // How long no event or no progress means the device stopped; 0 (the
  // default) derives it from the period. Tests that pause longer set it.
  int32_t silenceLimitMs = 0;

 private:
  CardClient& client_;
  // The last listing of each side, [0] render, [1] capture, for chooseEntry.
  struct Listing {
    int count;
    GUID ids[ChoiceEntries::kMost];
  };
  SRWLOCK listingLock_ = SRWLOCK_INIT;
  Listing listed_[2] = {};
  int32_t frameSize_;
  int32_t sampleRate_;
  WasapiBlock block_;
  int32_t periodFrames_;
  int32_t renderBufferFrames_;
  bool renderWholeBuffer_ = false;  // exclusive and event-driven: a whole buffer a wake
  // The directions the last run opened (until then: both, as a run that
  // uses both sides would).
  bool renderOpened_ = true;
  bool captureOpened_ = true;
  int32_t hostScale_;
  int renderChannels_;
  int captureChannels_;
  bool polled_;

  WasapiStream render_;
  WasapiStream capture_;
  RenderRing renderRing_;
  CaptureRing captureRing_;
  // Open while the rings' stores exist for a run: the host's Process may
  // run on any thread while another one stops or reloads the run.
  TransferGuard transfers_{this};
  HANDLE stopEvent_;
  HANDLE goEvent_;
  HANDLE openedEvent_;
  HANDLE startedEvent_;
  HANDLE thread_;
  std::atomic<bool> openedWell_{false};
  std::atomic<bool> startedWell_{false};
  std::atomic<bool> runEnded_{false};
  std::atomic<bool> endedByDevice_{false};
  std::atomic<int64_t> discontinuities_{0};
  // Wakes that found the render device had played more than it was handed
  // since the last one, and those frames.
  std::atomic<int64_t> renderRanDry_{0};
  std::atomic<int64_t> renderRanDryFrames_{0};
  char failure_[160];

  // Announces the block when it changed, or always with `announce`.
  void recomputeBlock(int32_t periodFrames, bool announce);
  void fail(const char* reason, HRESULT hr);
  bool probeShape();
  int open();
  bool openStreams();
  bool prepareRings();
  void close();
  // Asks the service thread to end and gives it `timeoutMs`; true once it
  // has ended (or there is none).
  bool serviceThreadEnded(DWORD timeoutMs);
  // How long a stop waits for a service thread that may be held inside the
  // host by the stopping thread.
  static constexpr DWORD kStopWaitMs = 2000;
  void releaseEndedRun();
  void endRun(bool byDevice);

  static DWORD WINAPI serviceThreadProc(LPVOID driver);
  void serve();
  bool startStreams();
  // Before the run's first trigger: places the host's first block against
  // the pacing side (the capture side or the render side), which has moved
  // `paced` frames.
  bool placeFirstBlock(int64_t paced, bool byCapture);
  // What the render device held after a wake, and when (service thread).
  struct DeviceQueueWatch {
    int64_t sinceUs;
    int64_t queued;
  };
  void noteRenderQueue(DeviceQueueWatch& watch, int64_t nowUs, int64_t padding, int64_t queued);
  // Why a run ends that its device ended, for failureReason().
  void failRun(HRESULT renderResult, HRESULT captureResult);
  // The most frames one wake hands the render device.
  int32_t wakeTakesMost() const;
  void triggerHost(int64_t blocks);
  int64_t triggers_ = 0;  // service thread only
  std::atomic<bool> lostDevice_{false};
  std::atomic<bool> reloadWanted_{false};
  // A reload closed the devices and waits for the host's answer to go on.
  std::atomic<bool> resumePending_{false};
  std::atomic<bool> endedByHost_{false};  // inside a trigger, without the lock
  std::atomic<int> reloads_{0};
  std::atomic<DWORD> threadId_{0};
  // Who frees the object when its end cannot wait for the service thread
  // (ended on that thread, or while it is held inside the host): the second
  // of the end and the thread's last touch of the object.
  enum ExitHandoff : int { kNoHandoff, kFreeOnExit, kThreadDone };
  std::atomic<int> exitHandoff_{kNoHandoff};
  HMODULE pinnedModule_ = nullptr;
  DefaultDeviceWatch watch_{eConsole, &WasapiDriver::defaultDeviceChanged, this};
  static void defaultDeviceChanged(void* driver);
  void askReload();
  // The reload's first part, under the lock: true when the closed run
  // waits for resumeAfterRequests. endReload: the run is over, told so.
  bool reload();
  void endReload();
  bool onServiceThread() const { return thread_ && GetCurrentThreadId() == threadId_.load(); }
};

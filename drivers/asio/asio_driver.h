// The ASIO back-end: one installed ASIO driver, chosen by position in the
// list of installed drivers. Outside streaming no driver is held: every query
// loads the selected driver by name, reads it and unloads it again. Until
// ASIO becomes the back-end in use nothing is loaded at all: the names come
// from the registry, and the selected driver is first read then. Every
// call into the driver outside streaming runs on the driver thread
// (driver_thread.h), whichever thread asks.
//
// States, what moves between them, and on which thread:
//   idle       no driver held. A query, a setter or a choice of driver loads
//              the selected driver, reads or sets it and unloads it again;
//              the host's threads, under the back-end lock for start, stop,
//              the setters and choice (refused while another thread holds
//              it), the dialog's thread for the panel ("Set").
//   running    start loaded the driver, made its buffers and the halves and
//              started it; the driver's own thread calls the buffer switch,
//              which publishes a half and triggers the host. The driver's
//              calls back (reset, new buffer size or rate, latencies) only
//              record a request and wake the host's thread.
//   reloading  on the host's thread, serviceRequests: stop, load the same
//              driver again and read it; then, out of the lock, the host is
//              told and asked whether it still processes, and under the
//              lock again resumeAfterRequests starts it (unless a start or a
//              stop came meanwhile); back to running, or to
//              idle when the driver cannot be loaded again (the client hears
//              runEndedByDriver). Never while a call into the driver is
//              under way on that thread (a BusySection): its end wakes the
//              thread again.
//   stop       from running on a host's thread, under the back-end lock:
//              stop, dispose of the buffers, release the halves, unload.
//              On the buffer switch's own thread (inside the trigger): the
//              run ends there, and the driver thread stops, disposes of and
//              releases the driver once the switch has returned. When
//              another thread holds the lock there (it may be stopping or
//              reloading, waiting for this switch), the run only ends: no
//              trigger, no transfer; the holder's own stop, or the next
//              start, stop, setter or request service from another thread,
//              releases it, and the host's thread is woken for that.
#pragma once

#include <atomic>
#include <cstdint>

#include "drivers/asio/asio_halves.h"
#include "drivers/asio/asio_interface.h"
#include "drivers/card_port.h"
#include "drivers/device_choice.h"
#include "drivers/generic_driver.h"
#include "drivers/transfer_guard.h"

class CardClient;

class ASIODriver final : public BackEndBase, public CardPort, public DeviceChoice {
 public:
  static constexpr int kMaxDriverNames = 64;
  static constexpr int kDriverNameBytes = 64;
  static constexpr int kMaxChannelsEachWay = CardPort::kMaxChannels;
  static constexpr int kCandidateRateCount = 14;

  // `client` hears of every buffer switch; it outlives the driver.
  ASIODriver(HWND hostWindow, CardClient& client);
  ~ASIODriver();

  int setFrameSize(int frames) override;
  int setSampleRate(int hertz) override;
  int getSampleRate() override;
  int getFrameSize() override;
  int start() override;
  int stop() override;
  // Not while a run ended inside its trigger waits for its release.
  int isRunning() override;
  bool streamsOnThisThread() override;
  void endRunWithoutLock() override;
  // Reads the selected driver the first time ASIO is in use.
  void becomesActive() override;
  // The driver's own panel chooses the buffer size: setFrameSize opens it.
  FrameSizeSource frameSizeSource() override { return FrameSizeSource::kDriverPanel; }

  // The choice of the back-end (asio_choice.cpp): the installed drivers by
  // name, one for both card sides; the record keeps the driver's name.
  bool offersChoice() override;
  bool choosesPerSide() override { return false; }
  void listEntries(int32_t side, ChoiceEntries& entries) override;
  Chosen chooseEntry(int32_t side, int position) override;
  void savedIdentity(int32_t side, uint8_t* bytes, int size) override;
  void chooseByIdentity(int32_t side, const uint8_t* bytes, int size) override;

  int selectDriver(int position);
  int selectDriverByName(const char* name);
  int getInputChannelCount();
  int getOutputChannelCount();
  int getSupportedRates(double* rates, int max);
  int getDriverName(char* buffer, int size);

  void clearCapabilities();

  // The face of the back-end in use: the selected driver's channels, sample
  // width and latencies, frames through the buffer halves.
  int channelsOn(int32_t side) override;
  int32_t sampleWidth() override;
  int32_t inputLatency() override;
  int32_t outputLatency() override;
  int sampleRates(double* rates, int max) override;
  bool writeFrame(const ChannelView* channels, int count, int32_t& position) override;
  void readFrame(const ChannelView* channels, int count, int32_t& position) override;
  void silenceOutputs(int count) override;
  bool troubleCount(Trouble trouble, int32_t& count) override;

  // The halves of the current cycle; they exist from start to stop.
  ASIOHalves& halves() { return halves_; }
  const ASIOHalves& halves() const { return halves_; }

  // Loads the selected driver, reads what it offers and unloads it again.
  void probeDriver();
  // True once any driver was read since this back-end was made.
  bool probed() const { return probed_; }
  // init on the loaded driver; 0, or -1000 when none is loaded or init fails.
  int initLoadedDriver();
  void unloadDriver();
  // After controlPanel: waits while the M-Audio Fast Track Pro panel is open.
  void waitForVendorPanel();

  // The work of a buffer switch, on the driver's thread (asio_callbacks).
  void handleBufferSwitch(const ASIOTime* time, long halfIndex);
  // False while the halves do not exist (before start has made them, from
  // stop on).
  bool acceptsBufferSwitch() const;

  // What a driver may ask of the host, as the callbacks record it.
  enum Request : uint32_t {
    kReloadRequest = 1u << 0,      // reset, new buffer size, new rate
    kLatenciesRequest = 1u << 1,
  };
  // On the driver's thread, inside its call: records the request and wakes
  // the host's thread once for any number of requests until it is served.
  // Only while the driver's buffers exist (createBuffers to disposeBuffers).
  void requestFromDriver(uint32_t request);
  // The driver's sampleRateDidChange: a rate other than the run's is a
  // reload request.
  void rateChangedByDriver(double rate);
  // The driver lost samples and resynchronised: counted.
  void noteResync();
  // On the host's thread: carries out what the driver asked for. While a
  // call into the driver is under way on this thread (a panel's wait, a
  // probe, another reload), nothing is done now; that call's end wakes the
  // host's thread again.
  bool serviceRequests() override;
  void resumeAfterRequests(bool hostProcesses) override;
  bool awaitsResume() override { return resumePending_.load(); }
  bool hasPendingRequests() const { return pendingRequests_.load() != 0; }
  // Counted since this back-end was made: resync requests, and buffer
  // switches whose sample position moved by more than one buffer.
  int32_t resyncRequestCount() const { return resyncRequests_.load(); }
  int32_t positionJumpCount() const { return positionJumps_.load(); }

  // Marks work on the host's thread during which the driver must not be
  // reloaded; its end wakes the host's thread for requests that came in
  // meanwhile. Null stands for no back-end.
  class BusySection {
   public:
    explicit BusySection(ASIODriver* driver);
    ~BusySection();
    BusySection(const BusySection&) = delete;
    BusySection& operator=(const BusySection&) = delete;

   private:
    ASIODriver* driver_;
  };

  static const double kCandidateRates[kCandidateRateCount];

  int32_t driverIndex;
  // Capability fields, from infoValid up to systemTimeNs: what the selected
  // driver answered when it was last read; all zero after clearCapabilities.
  int32_t infoValid;
  int32_t hostSampleWidth;  // sample_width of the first channel, 0 when not read
  int32_t supportedRateCount;
  double supportedRates[16];
  ASIODriverInfo driverInfo;
  int32_t inputBufferCount;
  int32_t outputBufferCount;
  int32_t minBufferSize;
  int32_t maxBufferSize;
  int32_t preferredBufferSize;
  int32_t bufferGranularity;
  double currentSampleRate;
  bool postOutput;
  int32_t inputLatencyFrames;
  int32_t outputLatencyFrames;
  int32_t inputChannels;
  int32_t outputChannels;
  ASIOBufferInfo bufferInfos[2 * kMaxChannelsEachWay];
  ASIOChannelInfo channelInfos[2 * kMaxChannelsEachWay];
  double systemTimeNs;
  // End of the capability fields.
  int32_t driverCount;
  char (*driverNames)[kDriverNameBytes];
  ASIOCallbacks callbacks;
  double originUs;  // time origin of the host trigger; -1 = not set

 private:
  const char* selectedName() const;
  bool readDriver();
  void readChannelDetails();
  void probeRates();
  void unload();
  // After the buffers were made: disposes of them, unloads the driver and
  // releases the halves; not running afterwards.
  void releaseRun();
  // A stop on the buffer switch's own thread.
  void endRunFromSwitch();
  // With the lock: what a stop without it left to do.
  void releaseEndedRun();
  void rereadBufferSizes();
  bool changeAllowed();
  // Loads the driver, makes its buffers and starts it; the work of start
  // that a reload repeats within the same run of the host.
  int startStream();
  bool openStream();
  // The reload's first part, under the lock: true when the run it stopped
  // waits for resumeAfterRequests.
  bool reload();
  // On the host's thread, for a reload request about to be served: false
  // once the driver has asked again soon after each of the last reloads in
  // a row, which ends the reloading for this run.
  bool reloadAllowed();
  void wakeForRequests();
  // At each switch that carries a sample position (driver's thread).
  void notePosition(int64_t position);

  HWND hostWindow_;
  CardClient& client_;
  bool probed_ = false;
  ASIOHalves halves_;
  // True from the moment the halves exist until stop begins. A buffer switch
  // outside that time (a driver calling back from inside createBuffers, or
  // late) touches nothing and does not trigger the host.
  std::atomic<bool> halvesReady_;
  // Open while the halves, the driver's buffers and the loaded driver may be
  // used by a frame transfer (the host's Process, on any thread): closed and
  // waited for before any of them goes.
  TransferGuard transfers_{this};
  // Set by a stop inside the trigger that could not take the lock: the run
  // has ended for the host, and the driver, its buffers and the halves wait
  // for a thread with the lock to release them. Cleared by the next start.
  std::atomic<bool> runEnded_{false};
  // Set by start before the arrays are marked ready: at least one channel
  // has a type the plug-in moves.
  bool triggersHost_ = false;

  std::atomic<uint32_t> pendingRequests_{0};
  // From just before createBuffers to disposeBuffers: requests count.
  std::atomic<bool> callbacksLive_{false};
  std::atomic<double> runRate_{0};  // the rate read at start

  // The bound on reloads. A driver that asks for a reset at every start
  // (or from inside createBuffers) would otherwise be reloaded for ever.
  static constexpr int kQuickReloadsEnding = 3;
  static constexpr int32_t kSoonSwitches = 8;
  static constexpr uint32_t kSoonMs = 500;
  // Counted from each start of the stream: switches handled (driver's
  // thread), and when the stream began (host's thread, before createBuffers).
  std::atomic<int32_t> streamSwitches_{0};
  std::atomic<uint32_t> streamBeganMs_{0};
  // Where the stream was when the pending reload request came first.
  std::atomic<int32_t> requestedAtSwitch_{0};
  std::atomic<uint32_t> requestedAtMs_{0};
  // The host's thread's alone, from one start by the host to the next:
  // whether a reload restarted the stream, how many reloads in a row were
  // asked for again soon after it, and whether reloading has ended.
  bool reloadedThisRun_ = false;
  // A reload stopped the run and waits for the host's answer to go on.
  std::atomic<bool> resumePending_{false};
  int quickReloads_ = 0;
  bool reloadsEnded_ = false;
  std::atomic<int32_t> resyncRequests_{0};
  std::atomic<int32_t> positionJumps_{0};
  // The previous switch's sample position; -1 before a run's first. Set by
  // start before the driver streams, then the driver's thread's alone.
  int64_t lastPosition_ = -1;
  // Calls under way that must not see a reload. Run control may come from
  // a host's engine thread while the dialog's thread serves requests.
  std::atomic<int> busyDepth_{0};
};

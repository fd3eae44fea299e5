// The ASIO back-end: one installed ASIO driver, chosen by position in the
// list of installed drivers. Outside streaming no driver is held: every query
// loads the selected driver by name, reads it and unloads it again.
#pragma once

#include <atomic>
#include <cstdint>

#include "drivers/asio/asio_halves.h"
#include "drivers/asio/asio_interface.h"
#include "drivers/card_port.h"
#include "drivers/generic_driver.h"

class CardClient;

class ASIODriver final : public BackEndBase, public CardPort {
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
  bool writeFrame(const ChannelView* channels, int count, int32_t& position) override;
  void readFrame(const ChannelView* channels, int count, int32_t& position) override;
  void silenceOutputs(int count) override;

  // The halves of the current cycle; they exist from start to stop.
  ASIOHalves& halves() { return halves_; }

  // Loads the selected driver, reads what it offers and unloads it again.
  void probeDriver();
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

  static const double kCandidateRates[kCandidateRateCount];

  int32_t driverIndex;
  // Capability fields, from infoValid up to systemTimeNs: what the selected
  // driver answered when it was last read; all zero after clearCapabilities.
  int32_t infoValid;
  int32_t sampleFormat;  // 2 = 32-bit samples, 1 = 16-bit samples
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
  void rereadBufferSizes();

  HWND hostWindow_;
  CardClient& client_;
  ASIOHalves halves_;
  // True from the moment the halves exist until stop begins. A buffer switch
  // outside that time (a driver calling back from inside createBuffers, or
  // late) touches nothing and does not trigger the host.
  std::atomic<bool> halvesReady_;
  // Set by start before the arrays are marked ready: at least one channel
  // has a type the plug-in moves.
  bool triggersHost_ = false;
};

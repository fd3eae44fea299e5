// The ASIO back-end: one installed ASIO driver, chosen by position in the
// list of installed drivers. Outside streaming no driver is held: every query
// loads the selected driver by name, reads it and unloads it again.
#pragma once

#include <atomic>
#include <cstdint>

#include "drivers/asio/asio_interface.h"
#include "drivers/generic_driver.h"

class ASIODriver final : public BackEndBase {
 public:
  static constexpr int kMaxDriverNames = 64;
  static constexpr int kDriverNameBytes = 64;
  static constexpr int kMaxChannelsEachWay = 128;
  static constexpr int kCandidateRateCount = 14;

  explicit ASIODriver(HWND hostWindow);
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

  // The loaded driver's outputReady, behind the guard: -1000 when no driver
  // is loaded.
  ASIOError outputReady();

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
  int32_t inputLatency;
  int32_t outputLatency;
  int32_t inputChannels;
  int32_t outputChannels;
  ASIOBufferInfo bufferInfos[2 * kMaxChannelsEachWay];
  ASIOChannelInfo channelInfos[2 * kMaxChannelsEachWay];
  double systemTimeNs;
  // End of the capability fields.
  int32_t driverCount;
  char (*driverNames)[kDriverNameBytes];
  ASIOCallbacks callbacks;
  // The buffer halves of the current cycle, one entry per channel. Written by
  // the driver's thread at each buffer switch and read by the host's
  // processing, so each entry is atomic. Exist from start to stop.
  std::atomic<void*>* currentInputBuffers;
  std::atomic<void*>* currentOutputBuffers;
  double originUs;  // time origin of the host trigger; -1 = not set

 private:
  HWND hostWindow_;
};

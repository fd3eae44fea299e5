#include "drivers/asio/asio_driver.h"

#include <cstring>

#include "drivers/driver_state.h"

ASIODriver::ASIODriver(HWND hostWindow)
    : BackEndBase(driver_kind::kASIO),
      driverIndex(0),
      driverCount(0),
      driverNames(nullptr),
      callbacks{},
      currentInputBuffers(nullptr),
      currentOutputBuffers(nullptr),
      originUs(-1),
      hostWindow_(hostWindow) {
  driverNames = new char[kMaxDriverNames][kDriverNameBytes]();
  asioCallbackTarget = this;
  clearCapabilities();
}

ASIODriver::~ASIODriver() {
  delete[] driverNames;
  if (asioCallbackTarget == this) asioCallbackTarget = nullptr;
}

void ASIODriver::clearCapabilities() {
  infoValid = 0;
  sampleFormat = 0;
  supportedRateCount = 0;
  std::memset(supportedRates, 0, sizeof supportedRates);
  std::memset(&driverInfo, 0, sizeof driverInfo);
  inputBufferCount = outputBufferCount = 0;
  minBufferSize = maxBufferSize = preferredBufferSize = bufferGranularity = 0;
  currentSampleRate = 0;
  postOutput = false;
  inputLatency = outputLatency = 0;
  inputChannels = outputChannels = 0;
  std::memset(bufferInfos, 0, sizeof bufferInfos);
  std::memset(channelInfos, 0, sizeof channelInfos);
  systemTimeNs = 0;
}

int ASIODriver::setFrameSize(int) { return preferredBufferSize; }
int ASIODriver::setSampleRate(int) { return getSampleRate(); }
int ASIODriver::getSampleRate() { return static_cast<int>(currentSampleRate); }
int ASIODriver::getFrameSize() { return preferredBufferSize; }
int ASIODriver::start() { return 0; }
int ASIODriver::stop() {
  running = 0;
  return 0;
}
int ASIODriver::selectDriver(int) { return driverIndex; }
int ASIODriver::selectDriverByName(const char*) { return driverCount > 0 ? driverIndex : -1; }
int ASIODriver::getInputChannelCount() { return inputBufferCount; }
int ASIODriver::getOutputChannelCount() { return outputBufferCount; }
int ASIODriver::getSupportedRates(double*, int) { return supportedRateCount; }
int ASIODriver::getDriverName(char* buffer, int size) {
  if (buffer && size > 0) std::memset(buffer, 0, size);
  return 0;
}
ASIOError ASIODriver::outputReady() { return asio_error::kNotPresent; }

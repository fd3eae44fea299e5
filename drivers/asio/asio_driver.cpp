#include "drivers/asio/asio_driver.h"

#include <algorithm>
#include <cstring>

#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver_calls.h"
#include "drivers/asio/asio_sample_types.h"
#include "drivers/asio/asio_time.h"
#include "drivers/asio/driver_thread.h"
#include "drivers/asio/vendor_panel.h"
#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"

const double ASIODriver::kCandidateRates[kCandidateRateCount] = {
    4000, 5512, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000, 384000};

ASIODriver::ASIODriver(HWND hostWindow, CardClient& client)
    : BackEndBase(driver_kind::kASIO),
      driverIndex(0),
      driverCount(0),
      driverNames(nullptr),
      callbacks{},
      originUs(-1),
      hostWindow_(hostWindow),
      client_(client),
      halvesReady_(false) {
  driverNames = new char[kMaxDriverNames][kDriverNameBytes]();
  // The names come from a catalogue of their own, gone before the
  // constructor returns; loading later builds the process-wide one. No
  // driver is loaded until ASIO becomes the back-end in use.
  ASIODriverCatalog names;
  char* nameBuffers[kMaxDriverNames];
  for (int k = 0; k < kMaxDriverNames; ++k) nameBuffers[k] = driverNames[k];
  driverCount = names.getNames(nameBuffers, kMaxDriverNames);

  driverIndex = 0;
  asioCallbackTarget = this;
  clearCapabilities();
  originUs = -1;
}

// Refused, like the other loads, while another thread starts, stops or
// reloads; the next sign that ASIO is in use tries again.
void ASIODriver::becomesActive() {
  if (driverCount <= 0 || probed_) return;
  BackEndLock lock(false);
  if (!lock.held() || running || vendorPanelWaitRunning()) return;
  probeDriver();
}

ASIODriver::~ASIODriver() {
  // Ended inside a switch (a Destroy in the host's trigger), nothing here
  // may wait for the driver's stop or for the driver thread, which waits
  // for that switch to return.
  const bool inSwitch = insideBufferSwitch();
  if (inSwitch && running) endRunFromSwitch();
  // A run ended inside its trigger: stopped and disposed of as any run.
  if (!inSwitch) releaseEndedRun();
  // The catalogue releases a driver still held; only then can nothing call
  // back into the arrays.
  destroyASIOCatalog();
  halvesReady_ = false;
  halves_.release();
  delete[] driverNames;
  driverNames = nullptr;
  ASIODriver* self = this;
  asioCallbackTarget.compare_exchange_strong(self, nullptr);
  // The back-end goes with the last instance, and so does the thread its
  // driver calls ran on.
  driver_thread::endDriverThread(inSwitch ? driver_thread::EndWait::kDontWait
                                          : driver_thread::EndWait::kWait);
}

void ASIODriver::clearCapabilities() {
  infoValid = 0;
  hostSampleWidth = 0;
  supportedRateCount = 0;
  std::memset(supportedRates, 0, sizeof supportedRates);
  std::memset(&driverInfo, 0, sizeof driverInfo);
  inputBufferCount = outputBufferCount = 0;
  minBufferSize = maxBufferSize = preferredBufferSize = bufferGranularity = 0;
  currentSampleRate = 0;
  postOutput = false;
  inputLatencyFrames = outputLatencyFrames = 0;
  inputChannels = outputChannels = 0;
  std::memset(bufferInfos, 0, sizeof bufferInfos);
  std::memset(channelInfos, 0, sizeof channelInfos);
  systemTimeNs = 0;
}

const char* ASIODriver::selectedName() const {
  if (!driverNames || driverIndex < 0 || driverIndex >= driverCount) return nullptr;
  const char* name = driverNames[driverIndex];
  return name[0] != '\0' ? name : nullptr;
}

int ASIODriver::initLoadedDriver() {
  if (!loadedDriverInterface.load()) return asio_error::kNotPresent;
  if (!asio_call::init(driverInfo.sysRef)) {
    asio_call::getErrorMessage(driverInfo.errorMessage);
    // The catalogue's entry keeps its reference until it is unloaded.
    loadedDriverInterface = nullptr;
    return asio_error::kNotPresent;
  }
  asio_call::getDriverName(driverInfo.name);
  driverInfo.driverVersion = asio_call::getDriverVersion();
  return asio_error::kOK;
}

void ASIODriver::unloadDriver() {
  if (loadedDriverInterface.load() && asioCatalog) asioCatalog->unloadCurrent();
  loadedDriverInterface = nullptr;
}

void ASIODriver::unload() {
  unloadDriver();
  if (asioCatalog) asioCatalog->unloadCurrent();
}

// The channel details of every record, in record order, until one fails.
void ASIODriver::readChannelDetails() {
  const int records = inputChannels + outputChannels;
  for (int k = 0; k < records; ++k) {
    channelInfos[k].channel = bufferInfos[k].channelNum;
    channelInfos[k].isInput = bufferInfos[k].isInput;
    if (asio_call::getChannelInfo(&channelInfos[k]) != asio_error::kOK) {
      infoValid = 0;
      return;
    }
  }
}

void ASIODriver::probeRates() {
  supportedRateCount = 0;
  for (double rate : kCandidateRates) {
    // -995 is a driver's "not supported"; every other answer, errors
    // included, lets the rate through.
    if (asio_call::canSampleRate(rate) != asio_error::kNoClock) {
      supportedRates[supportedRateCount++] = rate;
    }
  }
}

// True when it got past the channel counts, buffer sizes and rate.
bool ASIODriver::readDriver() {
  long inputs = 0, outputs = 0;
  if (asio_call::getChannels(&inputs, &outputs) != asio_error::kOK) return false;
  // The record tables hold 128 channels each way; a negative count from a
  // driver must not index them backwards.
  inputChannels = static_cast<int32_t>(std::clamp(inputs, 0L, long{kMaxChannelsEachWay}));
  outputChannels = static_cast<int32_t>(std::clamp(outputs, 0L, long{kMaxChannelsEachWay}));

  long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
  if (asio_call::getBufferSize(&minSize, &maxSize, &preferred, &granularity) != asio_error::kOK) {
    return false;
  }
  minBufferSize = minSize;
  maxBufferSize = maxSize;
  preferredBufferSize = preferred;
  bufferGranularity = granularity;

  if (asio_call::getSampleRate(&currentSampleRate) != asio_error::kOK) return false;
  if (inputChannels + outputChannels <= 0) return false;

  infoValid = 1;
  for (int i = 0; i < inputChannels; ++i) bufferInfos[i] = ASIOBufferInfo{1, i, {nullptr, nullptr}};
  for (int j = 0; j < outputChannels; ++j) {
    bufferInfos[inputChannels + j] = ASIOBufferInfo{0, j, {nullptr, nullptr}};
  }
  inputBufferCount = inputChannels;
  outputBufferCount = outputChannels;

  readChannelDetails();

  long inLatency = 0, outLatency = 0;
  asio_call::getLatencies(&inLatency, &outLatency);
  inputLatencyFrames = inLatency;
  outputLatencyFrames = outLatency;

  hostSampleWidth = sampleWidthFor(channelInfos[0].type);
  probeRates();
  return true;
}

void ASIODriver::probeDriver() {
  BusySection busy(this);
  probed_ = true;
  infoValid = 0;
  const char* name = selectedName();
  // One piece of work on the driver thread rather than a wake of both
  // threads for each of the probe's calls.
  driver_thread::run([&] {
    if (name && loadDriverByName(name)) {
      if (initLoadedDriver() == asio_error::kOK && readDriver()) {
        postOutput = asio_call::askOutputReady() == asio_error::kOK;
      }
      unloadDriver();
    }
    if (asioCatalog) asioCatalog->unloadCurrent();
  });
  if (!infoValid) clearCapabilities();
}

// Probing loads the driver afresh, which would release one that streams:
// while running, and while another thread starts, stops or reloads it, the
// selection stays as it is. That is decided under the process-wide lock,
// without waiting for the other thread.
int ASIODriver::selectDriver(int position) {
  BackEndLock lock(false);
  if (!lock.held() || running || vendorPanelWaitRunning()) return driverIndex;
  if (position >= 0 && position < driverCount && position != driverIndex) {
    driverIndex = position;
    probeDriver();
  }
  return driverIndex;
}

int ASIODriver::selectDriverByName(const char* name) {
  if (driverCount <= 0) return -1;
  BackEndLock lock(false);
  if (!lock.held() || running || vendorPanelWaitRunning()) return driverIndex;
  driverIndex = 0;
  if (name && name[0] != '\0') {
    for (int position = 0; position < driverCount; ++position) {
      if (std::strcmp(driverNames[position], name) == 0) driverIndex = position;
    }
  }
  probeDriver();
  return driverIndex;
}

int ASIODriver::getSampleRate() { return saturatingTruncate(currentSampleRate); }
int ASIODriver::getFrameSize() { return preferredBufferSize; }
int ASIODriver::getInputChannelCount() { return inputBufferCount; }
int ASIODriver::getOutputChannelCount() { return outputBufferCount; }

int ASIODriver::channelsOn(int32_t side) {
  return side == card_side::kOutput ? getOutputChannelCount() : getInputChannelCount();
}
int32_t ASIODriver::sampleWidth() { return hostSampleWidth; }
int32_t ASIODriver::inputLatency() { return inputLatencyFrames; }
int32_t ASIODriver::outputLatency() { return outputLatencyFrames; }

int ASIODriver::sampleRates(double* rates, int max) {
  return std::max(0, std::min(getSupportedRates(rates, max), max));
}

// The driver hears that the outputs are ready after every frame the host
// wrote, when it takes that call.
bool ASIODriver::writeFrame(const ChannelView* channels, int count, int32_t&) {
  TransferGuard::Pass pass(transfers_);
  if (!pass.passes()) return false;
  const int n = std::min(count, static_cast<int>(outputChannels));
  if (n <= 0) return false;
  halves_.writeOutputs(channels, n);
  if (postOutput) asio_call::outputReady();
  return true;
}

void ASIODriver::readFrame(const ChannelView* channels, int count, int32_t&) {
  TransferGuard::Pass pass(transfers_);
  if (!pass.passes()) return;
  const int n = std::min(count, static_cast<int>(inputChannels));
  if (n > 0) halves_.readInputs(channels, n);
}

void ASIODriver::silenceOutputs(int count) {
  TransferGuard::Pass pass(transfers_);
  if (!pass.passes()) return;
  halves_.silenceOutputs(std::min(static_cast<int>(outputChannels), count));
  if (postOutput) asio_call::outputReady();
}

int ASIODriver::getSupportedRates(double* rates, int max) {
  const int copied = std::clamp(max, 0, static_cast<int>(sizeof supportedRates / sizeof(double)));
  if (rates) std::memcpy(rates, supportedRates, copied * sizeof(double));
  return supportedRateCount;
}

int ASIODriver::getDriverName(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::memset(buffer, 0, size);
  if (!driverNames || driverIndex < 0 || driverIndex >= driverCount) return 0;
  const char* name = driverNames[driverIndex];
  const size_t length = strnlen(name, kDriverNameBytes - 1);
  std::memcpy(buffer, name, std::min(length, static_cast<size_t>(size - 1)));
  return static_cast<int>(length);
}

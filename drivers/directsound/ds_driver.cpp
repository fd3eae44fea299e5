#include "drivers/directsound/ds_driver.h"

#include <cstring>

#include "plugin/host_protocol.h"
#include "plugin/process_state.h"

DSDriver::DSDriver(HWND window)
    : BackEndBase(driver_kind::kDirectSound),
      playbackDevice{},
      captureDevice{},
      playbackDeviceObject(nullptr),
      captureDeviceObject(nullptr),
      playbackFormat{},
      playbackBufferDesc{},
      playbackBuffer(nullptr),
      playbackEvents{},
      captureFormat{},
      captureBufferDesc{},
      captureBuffer(nullptr),
      captureEvents{},
      stopEvent(nullptr),
      captureThread(nullptr),
      playbackThread(nullptr),
      blockCount(2),
      captureChannels{},
      playbackRing{},
      playbackInterleave(nullptr),
      captureInterleave(nullptr),
      writeSlot(0),
      readSlot(0),
      lastTriggerMs(0),
      originMs(0),
      firstTrigger(false),
      blockLength(8192),
      framesPerBlock(1),
      frameSize(8192),
      sampleRate(44100),
      hostWindow(window),
      capsCache{},
      triggerCount(0) {
  InitializeCriticalSection(&slotLocks[0]);
  InitializeCriticalSection(&slotLocks[1]);
  sendToSharedHost(host_message::kFramesPerBlock, 1, framesPerBlock);
}

DSDriver::~DSDriver() {
  DeleteCriticalSection(&slotLocks[0]);
  DeleteCriticalSection(&slotLocks[1]);
}

int DSDriver::setFrameSize(int) { return frameSize; }
int DSDriver::setSampleRate(int) { return sampleRate; }
int DSDriver::getSampleRate() { return sampleRate; }
int DSDriver::getFrameSize() { return frameSize; }
int DSDriver::start() {
  if (!running) running = 1;
  return 1;
}
int DSDriver::stop() {
  if (running) running = 0;
  return 1;
}
void DSDriver::setFrameSizeAndRate(int, int) {}
int DSDriver::getBlockLength() { return blockLength; }
int DSDriver::getChannelCount() { return kChannels; }
int DSDriver::probeCaps(DSCAPS* caps) {
  if (caps) std::memset(caps, 0, sizeof *caps);
  return 0;
}
int DSDriver::getSupportedSampleRates(double*) { return 0; }

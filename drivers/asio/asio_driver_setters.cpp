// Rate and buffer size of the selected driver. Both are set through the
// driver itself (the buffer size only in its own control panel), each on a
// fresh load, and then read back on another.
#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_driver_calls.h"
#include "drivers/asio/vendor_panel.h"
#include "drivers/back_end_lock.h"

void ASIODriver::waitForVendorPanel() { ::waitForVendorPanel(selectedName()); }

// Loading the driver for a setter would release the one a start, a stop or
// a reload is using: while one is under way on another thread (it holds the
// process-wide lock) or further up this thread's stack (busy), or the
// driver streams, the setter is refused like any refused value.
bool ASIODriver::changeAllowed() {
  BackEndLock lock(false);
  if (!lock.held() || busyDepth_.load() != 0) return false;
  releaseEndedRun();
  return !running && !vendorPanelWaitRunning();
}

// What a new rate or buffer size changed: the four sizes and the latencies.
void ASIODriver::rereadBufferSizes() {
  if (loadDriverByName(selectedName())) {
    if (initLoadedDriver() == asio_error::kOK) {
      // A size or latency the driver does not give keeps what was read
      // before: a zero would reach the host as the size in force.
      long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
      if (asio_call::getBufferSize(&minSize, &maxSize, &preferred, &granularity) ==
          asio_error::kOK) {
        minBufferSize = minSize;
        maxBufferSize = maxSize;
        preferredBufferSize = preferred;
        bufferGranularity = granularity;
      }
      long inLatency = 0, outLatency = 0;
      if (asio_call::getLatencies(&inLatency, &outLatency) == asio_error::kOK) {
        inputLatencyFrames = inLatency;
        outputLatencyFrames = outLatency;
      }
    } else {
      clearCapabilities();
    }
  }
  unload();
}

// The requested size is not used: an ASIO driver's buffer size is chosen
// in its control panel alone.
int ASIODriver::setFrameSize(int) {
  // Held for the whole change: a start on another thread waits for it.
  BackEndLock lock(false);
  if (!lock.held() || !changeAllowed() || !selectedName()) return preferredBufferSize;
  // A driver's request dispatched during the panel's wait waits for its end.
  BusySection busy(this);
  if (loadDriverByName(selectedName())) {
    if (initLoadedDriver() == asio_error::kOK) {
      asio_call::controlPanel();
      waitForVendorPanel();
    } else {
      clearCapabilities();
    }
  }
  unload();
  rereadBufferSizes();
  return preferredBufferSize;
}

int ASIODriver::setSampleRate(int hertz) {
  BackEndLock lock(false);
  if (!lock.held() || !changeAllowed() || !selectedName()) return getSampleRate();
  BusySection busy(this);
  if (loadDriverByName(selectedName())) {
    if (initLoadedDriver() == asio_error::kOK) {
      asio_call::setSampleRate(static_cast<ASIOSampleRate>(hertz));
      asio_call::getSampleRate(&currentSampleRate);
    } else {
      clearCapabilities();
    }
  }
  unload();
  rereadBufferSizes();
  return getSampleRate();
}

// A driver that changes under the stream (its buffer size, its rate, its
// latencies) asks the host to reload it. The callbacks only record the
// request; the host's thread stops the stream, loads the same driver again,
// tells the host what changed and streams on at the new size.
#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_driver_calls.h"
#include "drivers/card_client.h"

ASIODriver::BusySection::BusySection(ASIODriver* driver) : driver_(driver) {
  if (driver_) ++driver_->busyDepth_;
}

ASIODriver::BusySection::~BusySection() {
  if (!driver_) return;
  if (driver_->busyDepth_.fetch_sub(1) == 1 && driver_->hasPendingRequests()) {
    driver_->wakeForRequests();
  }
}

void ASIODriver::wakeForRequests() { client_.wakeForRequests(); }

void ASIODriver::requestFromDriver(uint32_t request) {
  if (!callbacksLive_.load()) return;
  // Only the first request since the last service wakes the host's thread;
  // the others are carried out with it.
  if (pendingRequests_.fetch_or(request) == 0) wakeForRequests();
}

void ASIODriver::rateChangedByDriver(double rate) {
  if (rate != runRate_.load()) requestFromDriver(kReloadRequest);
}

void ASIODriver::noteResync() {
  if (callbacksLive_.load()) ++resyncRequests_;
}

void ASIODriver::serviceRequests() {
  // Inside a call into the driver: its end wakes this thread again.
  if (busyDepth_.load() > 0) return;
  const uint32_t requests = pendingRequests_.exchange(0);
  if (!requests) return;
  BusySection busy(this);
  if (requests == kLatenciesRequest && running) {
    // The streaming driver answers at once; nothing else needs to change.
    long input = 0, output = 0;
    asio_call::getLatencies(&input, &output);
    inputLatencyFrames = input;
    outputLatencyFrames = output;
    return;
  }
  reload();
}

void ASIODriver::reload() {
  const bool wasRunning = running != 0;
  client_.reloadBegins();
  if (wasRunning) stop();
  // Whatever the old buffers' driver asked until it stopped, this reload
  // answers: everything is read again.
  pendingRequests_ = 0;
  probeDriver();
  if (!infoValid) {
    // The driver cannot be loaded again: nothing is held, the run is over,
    // and the next start tries afresh.
    client_.reloadEnds();
    if (wasRunning) client_.runEndedByDriver();
    return;
  }
  client_.shapeInForce(preferredBufferSize, getSampleRate());
  client_.channelsMayHaveChanged();
  client_.reloadEnds();
  if (wasRunning && !start()) {
    unload();
    client_.runEndedByDriver();
  }
}

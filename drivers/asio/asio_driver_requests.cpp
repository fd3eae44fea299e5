// A driver that changes under the stream (its buffer size, its rate, its
// latencies) asks the host to reload it. The callbacks only record the
// request; the host's thread stops the stream, loads the same driver again,
// tells the host what changed and streams on at the new size.
#include <cmath>

#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_driver_calls.h"
#include "drivers/back_end_lock.h"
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
  if ((request & kReloadRequest) && !(pendingRequests_.load() & kReloadRequest)) {
    requestedAtSwitch_ = streamSwitches_.load(std::memory_order_relaxed);
    requestedAtMs_ = GetTickCount();
  }
  // Only the first request since the last service wakes the host's thread;
  // the others are carried out with it.
  if (pendingRequests_.fetch_or(request) == 0) wakeForRequests();
}

// A driver that reports the rate it measures (48000.02) has not changed it.
void ASIODriver::rateChangedByDriver(double rate) {
  if (std::fabs(rate - runRate_.load()) >= 1.0) requestFromDriver(kReloadRequest);
}

void ASIODriver::noteResync() {
  if (callbacksLive_.load()) ++resyncRequests_;
}

bool ASIODriver::serviceRequests() {
  // One step against start, stop, the setters and the end of an instance on
  // any other thread: none of them sees half a reload.
  BackEndLock lock;
  // Inside a call into the driver: its end wakes this thread again.
  if (busyDepth_.load() > 0) return false;
  if (runEnded_.load()) {
    // The host ended the run inside its trigger: nothing it asked matters.
    pendingRequests_ = 0;
    releaseEndedRun();
    return false;
  }
  const uint32_t requests = pendingRequests_.exchange(0);
  if (!requests) return false;
  BusySection busy(this);
  if (requests == kLatenciesRequest && running) {
    // The streaming driver answers at once; nothing else needs to change.
    long input = 0, output = 0;
    asio_call::getLatencies(&input, &output);
    inputLatencyFrames = input;
    outputLatencyFrames = output;
    return false;
  }
  if (running && !reloadAllowed()) return false;
  return reload();
}

bool ASIODriver::reloadAllowed() {
  if (reloadsEnded_) return false;
  // Asked inside the restart itself (createBuffers, start) counts as soon.
  const bool soon =
      reloadedThisRun_ && (requestedAtSwitch_.load() <= kSoonSwitches ||
                           requestedAtMs_.load() - streamBeganMs_.load() <= kSoonMs);
  quickReloads_ = soon ? quickReloads_ + 1 : 0;
  // The stream goes on with the buffers it has; the host heard 128/1 at the
  // end of the last reload and hears nothing more of this driver's requests
  // until its next start.
  if (quickReloads_ >= kQuickReloadsEnding) reloadsEnded_ = true;
  return !reloadsEnded_;
}

bool ASIODriver::reload() {
  BackEndLock lock;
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
    return false;
  }
  client_.shapeInForce(preferredBufferSize, getSampleRate());
  client_.channelsMayHaveChanged();
  client_.reloadEnds();
  // A host that ended its run inside its trigger meanwhile is not started
  // under again; one that ends it before the resume is asked about next.
  if (!wasRunning || runEnded_.load()) return false;
  resumePending_ = true;
  return true;
}

void ASIODriver::resumeAfterRequests(bool hostProcesses) {
  BackEndLock lock;
  // A host's stop or start since the reload's first part took the run over.
  if (!resumePending_.exchange(false) || running || runEnded_.load() || !hostProcesses) return;
  BusySection busy(this);
  if (startStream()) {
    reloadedThisRun_ = true;
  } else {
    unload();
    client_.runEndedByDriver();
  }
}

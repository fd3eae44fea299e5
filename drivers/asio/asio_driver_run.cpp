// Streaming: start keeps the selected driver loaded with one double buffer
// per channel until stop. The order of driver calls is the one ASIO drivers
// are written for; see the tests of the call order.
#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_driver_calls.h"
#include "drivers/asio/asio_sample_types.h"
#include "drivers/asio/driver_thread.h"
#include "drivers/asio/vendor_panel.h"
#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"

int ASIODriver::start() {
  BackEndLock lock;
  // A run a reload paused is this start's now.
  resumePending_ = false;
  releaseEndedRun();
  // A second start would load the driver afresh under its own buffers.
  if (running) return 1;
  runEnded_ = false;
  // A new run: this start reads the driver afresh, which answers whatever
  // it asked before, and the bound on reloads counts from here.
  pendingRequests_ = 0;
  reloadedThisRun_ = false;
  quickReloads_ = 0;
  reloadsEnded_ = false;
  return startStream();
}

int ASIODriver::startStream() {
  BackEndLock lock;
  if (running) return 1;
  // Loading would release the driver whose vendor panel is still open.
  if (vendorPanelWaitRunning()) return 0;
  // Inside a switch (the host restarting from its trigger) a load would
  // wait for the driver thread, which first waits for this switch's own
  // driver to stop.
  if (insideBufferSwitch()) return 0;
  BusySection busy(this);
  // The whole opening is one piece of work on the driver thread: every
  // driver call made from another thread costs a wake of each thread, and
  // on a busy machine some thirty of them made one start last as long as
  // many switches.
  bool opened = false;
  if (!driver_thread::run([&] { opened = openStream(); })) return 0;
  if (!opened) return 0;

  // A driver none of whose channels the plug-in can move would stream
  // without ever triggering the host: refuse it, visibly.
  triggersHost_ = anyStreamedChannel(channelInfos, inputChannels + outputChannels);
  if (!triggersHost_ ||
      !halves_.allocate(channelInfos, bufferInfos, inputChannels, outputChannels, hostSampleWidth,
                        preferredBufferSize)) {
    releaseRun();
    return 0;
  }
  // The size and rate the buffers were made with may not be what the host
  // was told last (a modeless panel, a change while unloaded): it hears
  // them before the first trigger.
  client_.shapeInForce(preferredBufferSize, getSampleRate());
  originUs = -1;
  running = 1;
  halvesReady_ = true;
  transfers_.open();
  if (asio_call::start() != asio_error::kOK) {
    // A driver that did not start sends no switch: nothing of this run is
    // kept, so the host is not told the card runs and the next start retries.
    halvesReady_ = false;
    releaseRun();
    return 0;
  }
  return 1;
}

// On the driver thread: the driver loaded, read and given its buffers, or
// nothing held.
bool ASIODriver::openStream() {
  const char* name = selectedName();
  if (!name || !loadDriverByName(name)) return false;
  // A driver that cannot be read is not kept: many hold the card while
  // loaded.
  if (initLoadedDriver() != asio_error::kOK) {
    clearCapabilities();
    unload();
    return false;
  }
  if (!readDriver()) {
    unload();
    return false;
  }

  callbacks = asioCallbacks();
  runRate_ = currentSampleRate;
  lastPosition_ = -1;
  streamSwitches_ = 0;
  streamBeganMs_ = GetTickCount();
  // A driver may ask for a reset from inside createBuffers already.
  callbacksLive_ = true;
  if (asio_call::createBuffers(bufferInfos, inputChannels + outputChannels, preferredBufferSize,
                               &callbacks) != asio_error::kOK) {
    // No buffers to dispose of; without them the driver never triggers the
    // host, so this start fails and the next one tries afresh.
    callbacksLive_ = false;
    unload();
    return false;
  }
  readChannelDetails();
  postOutput = asio_call::askOutputReady() == asio_error::kOK;
  return true;
}

int ASIODriver::isRunning() { return running && !runEnded_.load() ? 1 : 0; }

bool ASIODriver::streamsOnThisThread() { return insideBufferSwitch(); }

// Inside the trigger, with the lock held by another thread: only atomics
// are touched (the holder may be releasing everything else), and only to
// end the run for the host. The lock's holder may be this run's stop or a
// reload, which then starts no new stream.
void ASIODriver::endRunWithoutLock() {
  halvesReady_ = false;
  runEnded_ = true;
  transfers_.close();
  wakeForRequests();
}

void ASIODriver::releaseEndedRun() {
  if (running && runEnded_.load()) stop();
}

namespace {
// On the driver thread, for a driver detached from the back-end: its stop,
// and then its buffers and the driver itself.
void stopDetachedDriver(void* context) { static_cast<IASIO*>(context)->stop(); }
void releaseDetachedDriver(void* context) {
  IASIO* driver = static_cast<IASIO*>(context);
  driver->disposeBuffers();
  driver->Release();
}
// After the switch that ended the run has returned (the driver's stop
// waits for it): the driver that streamed is done with.
void finishDetachedRun(void* context) {
  stopDetachedDriver(context);
  releaseDetachedDriver(context);
}
}  // namespace

int ASIODriver::stop() {
  BackEndLock lock;
  // A run a reload paused ends here: it is not resumed.
  resumePending_ = false;
  // From here on a new switch touches nothing; the driver's stop returns
  // only after a switch still under way. The transfers stay open until
  // then: the host is inside that switch's trigger, and the frame it hands
  // back belongs to the run, as every frame it processed before.
  BusySection busy(this);
  halvesReady_ = false;
  if (insideBufferSwitch()) {
    transfers_.close();
    endRunFromSwitch();
    return 0;
  }
  // The driver is handed whole to the driver thread, which stops it, and
  // once no frame transfer is inside its buffers any more disposes of them
  // and releases it; each wait for it is bounded. A switch held inside the
  // host (its trigger waiting for a lock of the host's that this caller
  // holds) keeps the driver's stop from returning: the run ends for the host
  // all the same, and the driver thread finishes the driver, in that order,
  // once the host lets that switch go.
  IASIO* driver = asioCatalog ? asioCatalog->detachCurrent() : nullptr;
  loadedDriverInterface = nullptr;
  const bool stopped =
      driver && driver_thread::callBounded(&stopDetachedDriver, driver) ==
                    driver_thread::Bounded::kReturned;
  transfers_.close();
  if (stopped) {
    driver_thread::callBounded(&releaseDetachedDriver, driver);
  } else if (driver) {
    // Queued behind the stop still under way; without the thread the
    // reference is lost rather than released here on the wrong thread.
    driver_thread::post(&releaseDetachedDriver, driver);
  }
  callbacksLive_ = false;
  unload();
  halves_.release();
  originUs = -1;
  running = 0;
  return 0;
}

// On the switch's own thread the driver's stop would wait for this very
// switch. The run ends here: no further trigger, nothing of the run kept by
// the back-end, and the driver handed whole to the driver thread, which
// stops, disposes of and releases it once the switch has returned, before
// any later call (a new start's load) reaches a driver.
void ASIODriver::endRunFromSwitch() {
  halvesReady_ = false;
  // A host processing on a thread of its own may be inside a transfer.
  transfers_.close();
  callbacksLive_ = false;
  IASIO* driver = asioCatalog ? asioCatalog->detachCurrent() : nullptr;
  loadedDriverInterface = nullptr;
  // Without the driver thread the reference is lost rather than released
  // here, which would wait for this thread.
  if (driver) driver_thread::post(&finishDetachedRun, driver);
  halves_.release();
  originUs = -1;
  running = 0;
}

// Once no switch touches the halves any more: the driver's buffers, the
// driver itself and the halves go, in that order.
void ASIODriver::releaseRun() {
  transfers_.close();
  asio_call::disposeBuffers();
  callbacksLive_ = false;
  unload();
  halves_.release();
  originUs = -1;
  running = 0;
}

#include "drivers/driver_state.h"

#include <new>

#include "drivers/asio/asio_driver.h"
#include "drivers/back_end_lock.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/generic_driver.h"

DSDriver* sharedDSDriver = nullptr;
ASIODriver* sharedASIODriver = nullptr;
std::atomic<int32_t> activeDriverKind{driver_kind::kNone};
std::atomic<ASIODriver*> asioCallbackTarget{nullptr};

namespace {

template <class Driver>
Driver* createBackEnd(HWND hostWindow, CardClient& client) {
  try {
    return new (std::nothrow) Driver(hostWindow, client);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void createBackEnds(HWND hostWindow, CardClient& client) {
  BackEndLock lock;
  // DirectSound first: its construction already announces its block.
  if (!sharedDSDriver) sharedDSDriver = createBackEnd<DSDriver>(hostWindow, client);
  if (!sharedASIODriver) sharedASIODriver = createBackEnd<ASIODriver>(hostWindow, client);
}

void destroyBackEnds() {
  BackEndLock lock;
  // Only the kind in force can stream: the kind never changes while it does.
  GenericDriver* driver = activeDriver();
  if (driver && driver->isRunning()) driver->stop();
  // Never waits for a service thread: this may be one.
  DSDriver::destroy(sharedDSDriver);
  sharedDSDriver = nullptr;
  delete sharedASIODriver;
  sharedASIODriver = nullptr;
}

GenericDriver* activeDriver() {
  const int32_t kind = activeDriverKind.load();
  if (kind == driver_kind::kDirectSound) return sharedDSDriver;
  if (kind == driver_kind::kASIO) return sharedASIODriver;
  return nullptr;
}

CardPort* activePort() {
  const int32_t kind = activeDriverKind.load();
  if (kind == driver_kind::kDirectSound) return sharedDSDriver;
  if (kind == driver_kind::kASIO) return sharedASIODriver;
  return nullptr;
}

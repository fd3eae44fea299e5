#include "drivers/driver_state.h"

#include <new>

#include "drivers/asio/asio_driver.h"
#include "drivers/asio/vendor_panel.h"
#include "drivers/back_end_lock.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/generic_driver.h"
#include "drivers/wasapi/wasapi_driver.h"

SharedObject<DSDriver> sharedDSDriver;
SharedObject<ASIODriver> sharedASIODriver;
SharedObject<WasapiDriver> sharedWasapiDriver;
std::atomic<int32_t> activeDriverKind{driver_kind::kNone};
std::atomic<CardPort*> streamingPortSlot{nullptr};

#ifdef SONBRIDGE_TEST_BACK_END
// The test build's own back-end, of kind SONBRIDGE_TEST_BACK_END, made by
// the tests that link it: it shows what any further back-end gets from the
// table below.
void makeTestBackEnd(HWND hostWindow, CardClient& client);
void endTestBackEnd();
BackEndFaces testBackEndFaces();
#endif

namespace {

constexpr BackEndFaces kNoFaces = {nullptr, nullptr, nullptr};

// A back-end object ends by delete, but DirectSound's, which may be ended on
// one of its own service threads and then never waits for them.
template <class Driver>
void endBackEnd(Driver* driver) {
  delete driver;
}
void endBackEnd(DSDriver* driver) { DSDriver::destroy(driver); }
// WASAPI's too, which may be ended on its service thread.
void endBackEnd(WasapiDriver* driver) { WasapiDriver::destroy(driver); }

// A back-end class implements all three faces; its object lives in `object`.
template <class Driver, SharedObject<Driver>& object>
struct Slot {
  static void make(HWND hostWindow, CardClient& client) {
    if (object) return;
    try {
      object = new (std::nothrow) Driver(hostWindow, client);
    } catch (...) {
      object = nullptr;
    }
  }
  static void end() {
    endBackEnd(static_cast<Driver*>(object));
    object = nullptr;
  }
  static BackEndFaces faces() {
    Driver* driver = object;
    return driver ? BackEndFaces{driver, driver, driver} : kNoFaces;
  }
};

struct Registration {
  int32_t kind;
  const char* name;
  void (*make)(HWND hostWindow, CardClient& client);  // unless it exists
  void (*end)();
  BackEndFaces (*faces)();
  bool (*settingsHeld)();  // null: never
};

// Every back-end, in the order in which they are made and ended.
const Registration kBackEnds[] = {
    // DirectSound first: its construction already announces its block.
    {driver_kind::kDirectSound, "DirectSound", &Slot<DSDriver, sharedDSDriver>::make,
     &Slot<DSDriver, sharedDSDriver>::end, &Slot<DSDriver, sharedDSDriver>::faces, nullptr},
    {driver_kind::kASIO, "ASIO", &Slot<ASIODriver, sharedASIODriver>::make,
     &Slot<ASIODriver, sharedASIODriver>::end, &Slot<ASIODriver, sharedASIODriver>::faces,
     &vendorPanelWaitRunning},
    {driver_kind::kWASAPI, "WASAPI", &Slot<WasapiDriver, sharedWasapiDriver>::make,
     &Slot<WasapiDriver, sharedWasapiDriver>::end, &Slot<WasapiDriver, sharedWasapiDriver>::faces,
     nullptr},
#ifdef SONBRIDGE_TEST_BACK_END
    {SONBRIDGE_TEST_BACK_END, "Test", &makeTestBackEnd, &endTestBackEnd, &testBackEndFaces,
     nullptr},
#endif
};

const Registration* registrationOf(int32_t kind) {
  for (const Registration& entry : kBackEnds) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

}  // namespace

void createBackEnds(HWND hostWindow, CardClientForKind clientFor) {
  BackEndLock lock;
  for (const Registration& entry : kBackEnds) entry.make(hostWindow, clientFor(entry.kind));
  // A kind left in force by earlier instances is in use already: a back-end
  // that reads its card lazily reads it now, as a choice of it would.
  if (GenericDriver* driver = activeDriver()) driver->becomesActive();
}

void destroyBackEnds() {
  BackEndLock lock;
  // Only the kind in force can stream: the kind never changes while it does.
  GenericDriver* driver = activeDriver();
  if (driver && driver->isRunning()) driver->stop();
  for (const Registration& entry : kBackEnds) entry.end();
}

bool isBackEnd(int32_t kind) { return registrationOf(kind) != nullptr; }

int backEndCount() { return static_cast<int>(sizeof kBackEnds / sizeof kBackEnds[0]); }

int32_t backEndKindAt(int i) {
  return i >= 0 && i < backEndCount() ? kBackEnds[i].kind : driver_kind::kNone;
}

const char* backEndName(int32_t kind) {
  const Registration* entry = registrationOf(kind);
  return entry ? entry->name : "";
}

BackEndFaces backEndOfKind(int32_t kind) {
  const Registration* entry = registrationOf(kind);
  return entry ? entry->faces() : kNoFaces;
}

BackEndFaces activeBackEnd() { return backEndOfKind(activeDriverKind.load()); }

GenericDriver* activeDriver() { return activeBackEnd().driver; }

CardPort* activePort() { return activeBackEnd().port; }

bool countedTrouble(CardPort::Trouble trouble, int32_t& count) {
  // The back-end in use first: its run is the one the host asks about.
  if (CardPort* port = activePort()) {
    if (port->troubleCount(trouble, count)) return true;
  }
  for (const Registration& entry : kBackEnds) {
    CardPort* port = entry.faces().port;
    if (port && port->troubleCount(trouble, count)) return true;
  }
  return false;
}

bool settingsHeldByBackEnd() {
  for (const Registration& entry : kBackEnds) {
    if (entry.settingsHeld && entry.settingsHeld()) return true;
  }
  return false;
}

/*
 * Keeps the calling thread pumping messages while one particular driver's panel window is open,
 * and counts such waits process-wide. Waits and panel calls raise the same counter, so they may
 * overlap or nest, and the query stays true until the last one ends.
 */
#include "drivers/asio/vendor_panel.h"

#include <atomic>
#include <cstdint>

namespace {
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Waits in progress; read on any thread that calls into the back-end.
std::atomic<int32_t> panelWaits{0};

struct PanelWaitScope {
  PanelWaitScope() { ++panelWaits; }
  ~PanelWaitScope() { --panelWaits; }
};
}  // namespace

bool vendorPanelWaitRunning() { return panelWaits.load() != 0; }

PanelCallScope::PanelCallScope() { ++panelWaits; }
PanelCallScope::~PanelCallScope() { --panelWaits; }

bool isVendorPanelDriver(const char* driverName) {
  if (!driverName) return false;
  const char* expected = kVendorPanelDriverName;
  // Only the given name is lowered, so the constant must stay in lower case.
  while (*expected && lowerAscii(*driverName) == *expected) {
    ++driverName;
    ++expected;
  }
  return *expected == '\0' && *driverName == '\0';
}

bool VendorPanelSchedule::afterCheck(bool panelFound) {
  if (panelFound) {
    limit_ = kChecksAfterPanel;
    pauseMs_ = kPauseAfterPanelMs;
    missesInARow_ = 0;
    return true;
  }
  // A panel that never appears ends the wait at the 20th miss, after about 2 seconds; once seen,
  // four misses continue and the fifth ends it.
  return ++missesInARow_ < limit_;
}

void waitForVendorPanel(const char* driverName) {
  if (!isVendorPanelDriver(driverName)) return;
  const PanelWaitScope waiting;
  VendorPanelSchedule schedule;
  bool quitTaken = false;
  WPARAM quitCode = 0;
  bool panelFound = false;
  do {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The quit belongs to the host's own message loop.
        quitTaken = true;
        quitCode = message.wParam;
      } else {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
    Sleep(schedule.pauseMs());
    panelFound = FindWindowA(nullptr, kVendorPanelTitle) != nullptr;
  } while (schedule.afterCheck(panelFound));
  // Posted only after the loop, whose next PeekMessageA would otherwise take it again.
  if (quitTaken) PostQuitMessage(static_cast<int>(quitCode));
}

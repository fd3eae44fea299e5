// The M-Audio Fast Track Pro driver's control panel returns at once while its
// window stays open, and the buffer size changes only when the window closes.
// For that driver the back-end keeps the calling thread's messages flowing
// until the panel has come and gone, and only then reads the buffer sizes.
#pragma once

#include <windows.h>

constexpr char kVendorPanelDriverName[] = "m-audio usb asio";
constexpr char kVendorPanelTitle[] = "M-Audio Fast Track Pro Properties";

// The driver's name compared with kVendorPanelDriverName, ignoring case.
bool isVendorPanelDriver(const char* driverName);

// When to look for the panel's window and when to stop: 20 looks 100 ms
// apart for it to appear; once it has been seen, looks 15 ms apart until
// 5 in a row miss it.
class VendorPanelSchedule {
 public:
  static constexpr int kChecksBeforePanel = 20;
  static constexpr DWORD kPauseBeforePanelMs = 100;
  static constexpr int kChecksAfterPanel = 5;
  static constexpr DWORD kPauseAfterPanelMs = 15;

  DWORD pauseMs() const { return pauseMs_; }
  // Takes the outcome of one look; false when the wait is over.
  bool afterCheck(bool panelFound);

 private:
  int limit_ = kChecksBeforePanel;
  DWORD pauseMs_ = kPauseBeforePanelMs;
  int missesInARow_ = 0;
};

// For the vendor's driver: pumps one waiting message, pauses and looks for
// the panel, on the schedule above. Returns at once for any other driver.
void waitForVendorPanel(const char* driverName);

// True while waitForVendorPanel dispatches messages. The driver whose panel
// is open must stay loaded until the wait is over, so whatever those
// messages ask that would load a driver (a probe, a setter, a start) or
// change the back-end is refused, and an instance's end waits.
bool vendorPanelWaitRunning();

// Counts as such a wait for its lifetime: a driver's control panel call,
// during which the caller's messages are dispatched.
class PanelCallScope {
 public:
  PanelCallScope();
  ~PanelCallScope();
  PanelCallScope(const PanelCallScope&) = delete;
  PanelCallScope& operator=(const PanelCallScope&) = delete;
};

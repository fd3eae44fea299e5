// The vendor control panel's stand-in: a top-level window that lives on the
// thread that called controlPanel and closes itself on a timer, which fires
// only while that thread's messages are dispatched.
#include <vector>

#include "tests/asio/test_driver/test_driver_internal.h"

namespace test_driver {
namespace {

constexpr char kPanelClass[] = "SonbridgeTestVendorPanel";
constexpr char kPanelTitle[] = "M-Audio Fast Track Pro Properties";
constexpr UINT_PTR kCloseTimer = 1;

std::vector<HWND> openPanels;  // on the thread that opens and closes them

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kCloseTimer) {
    KillTimer(window, kCloseTimer);
    logCall(static_cast<int>(GetWindowLongPtrA(window, GWLP_USERDATA)), "panel closed");
    DestroyWindow(window);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool registerPanelClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = &panelProc;
  windowClass.hInstance = driverModule();
  windowClass.lpszClassName = kPanelClass;
  registered = RegisterClassA(&windowClass) != 0;
  return registered;
}

}  // namespace

void openPanel(int classIndex, int openMs) {
  if (!registerPanelClass()) {
    logCall(classIndex, "panel class failed");
    return;
  }
  HWND window = CreateWindowExA(0, kPanelClass, kPanelTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, driverModule(), nullptr);
  if (!window) {
    logCall(classIndex, "panel failed");
    return;
  }
  SetWindowLongPtrA(window, GWLP_USERDATA, classIndex);
  if (!SetTimer(window, kCloseTimer, static_cast<UINT>(openMs), nullptr)) {
    logCall(classIndex, "panel timer failed");
  }
  openPanels.push_back(window);
  logCall(classIndex, "panel opened");
}

void closeAllPanels() {
  for (HWND window : openPanels) {
    if (IsWindow(window)) DestroyWindow(window);
  }
  openPanels.clear();
}

}  // namespace test_driver

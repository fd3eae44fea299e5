// Refreshes asked for on a thread other than the dialog's. A window is
// touched only on the thread that made it: any other thread posts, and a
// host's engine thread never waits for the window thread (which may be
// waiting for that very engine thread). Requests made before the dialog's
// thread gets to them are merged into one message.
#include "dialog/settings_dialog.h"
#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "plugin/plug_in.h"

bool RefreshPostedFromOtherThread(HWND window, uint32_t refresh) {
  if (!window) return false;
  // A window that is gone answers thread 0: nothing to refresh.
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return false;
  PlugIn* instance = DialogInstance(window);
  if (!instance) return true;
  if (instance->refreshesPosted.fetch_or(refresh) == 0 &&
      !PostMessageA(window, WM_APP_REFRESH, 0, 0)) {
    // Not posted (the window went, its queue is full): the next request
    // tries again.
    instance->refreshesPosted = 0;
  }
  return true;
}

void CarryOutPostedRefreshes(HWND window) {
  PlugIn* instance = DialogInstance(window);
  if (!instance) return;
  const uint32_t refreshes = instance->refreshesPosted.exchange(0);
  using namespace dialog_refresh;
  if (refreshes & kControlStates) UpdateControlStates(window);
  if (refreshes & kBackEndChoice) ShowBackEndChoice(window, activeDriverKind.load());
  if (refreshes & kRoleEntry) SelectRoleEntry(window, instance->role);
  if (refreshes & kFrameSize) ShowFrameSize(window);
  if (refreshes & kFrameSizeText) ShowFrameSizeText(window);
  if (refreshes & kDriverList) FillDriverList(window);
  if (refreshes & kSampleRateList) FillSampleRateList(window);
  if (refreshes & kModeSwitch) ShowModeSwitch(window);
  if (refreshes & kSampleRateEntry) {
    GenericDriver* driver = activeDriver();
    SelectSampleRateEntry(window, driver ? driver->getSampleRate() : 0);
  }
}

/*
 * Shows, hides and waits for the settings dialogs, asking the plug-in for each side's window on
 * every call instead of keeping handles. A dialog counts as closed once it is no longer visible,
 * so hidden and destroyed windows are the same to the wait. That wait holds the calling thread and
 * therefore pumps messages itself.
 */
#include "tools/sonbridge-host/dialog_windows.h"

#include <windows.h>

#include <string>

#include "tools/sonbridge-host/plugin_controls.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

// The output side comes first, so its dialog is the one on the left.
constexpr CardSide kSides[] = {CardSide::kOutput, CardSide::kInput};
constexpr int kGapPixels = 8;
constexpr DWORD kPollMs = 20;

HWND dialogOf(PluginHost& plugin, CardSide side) {
  OzoEffect* instance = plugin.side(side);
  HWND dialog = instance ? instance->GetWindow() : nullptr;
  return dialog && IsWindow(dialog) ? dialog : nullptr;
}

}  // namespace

void showDialogs(PluginHost& plugin, bool show, FILE* err) {
  HWND previous = nullptr;
  for (CardSide side : kSides) {
    if (!plugin.side(side)) continue;
    HWND dialog = dialogOf(plugin, side);
    if (!dialog) {
      if (show) std::fprintf(err, "sonbridge-host: the %s has no settings dialog\n", sideLabel(side));
      continue;
    }
    if (show) {
      // The template's caption names no side; the host names it, as a host
      // application names the windows it shows.
      SetWindowTextW(dialog, widen(std::string("Sonbridge \xE2\x80\x94 ") + sideLabel(side)).c_str());
      RECT left;
      // The next dialog starts 8 pixels right of the one before, at the same top: a right edge at
      // 400 puts it at 408.
      if (previous && GetWindowRect(previous, &left)) {
        SetWindowPos(dialog, nullptr, left.right + kGapPixels, left.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      previous = dialog;
    }
    // ShowWindow answers the earlier visibility, not success.
    ShowWindow(dialog, show ? SW_SHOW : SW_HIDE);
  }
  pumpMessages();
}

bool anyDialogOpen(PluginHost& plugin) {
  for (CardSide side : kSides) {
    HWND dialog = dialogOf(plugin, side);
    if (dialog && IsWindowVisible(dialog)) return true;
  }
  return false;
}

bool waitForDialogsClosed(PluginHost& plugin, const std::atomic<bool>& stopRequested) {
  while (anyDialogOpen(plugin)) {
    if (stopRequested.load()) return false;
    // With no handles to wait for, this returns on input or after 20 ms, so the stop flag is
    // looked at even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    pumpMessages();
  }
  return true;
}

}  // namespace sonbridge_host

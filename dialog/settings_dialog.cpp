#include "dialog/settings_dialog.h"

#include "plugin/plug_in.h"
#include "plugin/process_state.h"
#include "resources/resource_ids.h"

PlugIn* dialogInstance(HWND window) {
  return window ? reinterpret_cast<PlugIn*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

HWND createSettingsDialog(PlugIn* instance) {
  return CreateDialogParamA(currentModule(), MAKEINTRESOURCEA(IDD_SETTINGS), instance->hostWindow,
                            SettingsDialogProc, reinterpret_cast<LPARAM>(instance));
}

void destroySettingsDialog(HWND window) {
  if (!window || !IsWindow(window)) return;
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  // A window can only be destroyed on the thread that created it; from any
  // other thread the cut link alone keeps events away from the instance.
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) DestroyWindow(window);
}

void InitSettingsDialog(HWND window, PlugIn* instance) {
  ShowWindow(window, SW_HIDE);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(instance));
}

void OnSettingsCommand(HWND window, WPARAM) {
  if (!dialogInstance(window)) return;
}

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitSettingsDialog(window, reinterpret_cast<PlugIn*>(lParam));
      return TRUE;
    case WM_COMMAND:
      OnSettingsCommand(window, wParam);
      return TRUE;
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      return TRUE;
    default:
      return FALSE;
  }
}

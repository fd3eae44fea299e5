#include "dialog/settings_dialog.h"

#include "plugin/back_end_offers.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"
#include "resources/resource_ids.h"

PlugIn* DialogInstance(HWND window) {
  return window ? reinterpret_cast<PlugIn*>(GetWindowLongPtrA(window, GWLP_USERDATA)) : nullptr;
}

HWND CreateSettingsDialog(PlugIn* instance) {
  return CreateDialogParamA(currentModule(), MAKEINTRESOURCEA(IDD_SETTINGS), instance->hostWindow,
                            SettingsDialogProc, reinterpret_cast<LPARAM>(instance));
}

void DetachSettingsDialog(HWND window) {
  if (window && IsWindow(window)) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
}

void DestroySettingsDialog(HWND window) {
  if (!window || !IsWindow(window)) return;
  DetachSettingsDialog(window);
  // A window can only be destroyed on the thread that created it. From any
  // other thread the cut link keeps events away from the instance until that
  // thread takes the posted request; a window left alive would outlive the
  // module and call into its unloaded code, and so would a module unloaded
  // before that thread takes the request: the module stays until then.
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    DestroyWindow(window);
  } else {
    // The pin goes with the window, however it ends: at the posted request,
    // with its owner, or with its thread (a worker that never takes a
    // message again).
    PinModuleUntilDialogIsGone(window);
    PostMessageA(window, WM_APP_DESTROYDIALOG, 0, 0);
  }
}

void InitSettingsDialog(HWND window, PlugIn* instance) {
  ShowWindow(window, SW_HIDE);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(instance));
  if (!instance) return;

  HWND roles = GetDlgItem(window, IDC_ROLE);
  LRESULT at = SendMessageA(roles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Input  SoundCard"));
  if (at >= 0) SendMessageA(roles, CB_SETITEMDATA, at, instance_role::kCardInput);
  at = SendMessageA(roles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Output SoundCard"));
  if (at >= 0) SendMessageA(roles, CB_SETITEMDATA, at, instance_role::kCardOutput);
  SendMessageA(roles, CB_SETCURSEL, instance->role == instance_role::kCardOutput ? 1 : 0, 0);

  UpdateControlStates(window);
  ShowFrameSize(window);
  FillDriverList(window);
  FillSampleRateList(window);
  // Reported once the host's message loop runs, after LoadEffect returned.
  PostMessageA(window, WM_APP_SYNCHOST, 0, 0);
}

namespace {

// The command's branches, with the instance held.
void carryOutCommand(HWND window, PlugIn* instance, WPARAM wParam) {
  const WORD code = HIWORD(wParam);
  const WORD id = LOWORD(wParam);
  if (code == BN_CLICKED && id == IDC_SET) ApplyFrameSize(window, instance);
  if (code == EN_KILLFOCUS && id == IDC_FRAMESIZE) {
    // Disabling the edit while it has the focus takes the focus away too
    // (the host starting a run, a change to ASIO). That is no user leaving
    // the edit: applied, it would open the ASIO driver's panel unasked or
    // change the frame size as a run begins. The typed text goes instead.
    if (IsWindowEnabled(GetDlgItem(window, IDC_FRAMESIZE))) {
      ApplyFrameSize(window, instance);
    } else {
      ShowFrameSizeText(window);
    }
  }
  if (code == BN_CLICKED && offerOfRadio(id)) {
    ApplyBackEndChoice(window, instance);
  }
  if (code == BN_CLICKED && offerOfSwitch(id)) ApplyModeSwitch(window, instance);
  if (code == CBN_SELCHANGE) {
    if (id == IDC_ROLE) ApplyRoleChoice(window, instance);
    if (id == IDC_DRIVER) ApplyDriverChoice(window, instance);
    if (id == IDC_SAMPLERATE) ApplySampleRateChoice(window, instance);
  }
}

}  // namespace

void OnSettingsCommand(HWND window, WPARAM wParam) {
  // A host's thread may destroy the instance while the command waits for
  // the host's answer to a message: the instance, and the back-ends its end
  // would take, stay until the command is over.
  PlugIn* instance = PlugIn::holdFromDialog(window);
  if (!instance) return;
  carryOutCommand(window, instance, wParam);
  instance->releaseDialogHold();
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
    case WM_APP_SYNCHOST:
      if (PlugIn* instance = PlugIn::holdFromDialog(window)) {
        instance->SyncHostWithDriver();
        instance->releaseDialogHold();
      }
      return TRUE;
    case WM_APP_DRIVERREQUEST:
      PlugIn::serviceDriverRequests(window, static_cast<int32_t>(wParam));
      return TRUE;
    case WM_APP_DESTROYDIALOG:
      // Only a dialog whose instance is gone: a stray message leaves a live
      // instance's dialog alone.
      if (!DialogInstance(window)) DestroyWindow(window);
      return TRUE;
    case WM_NCDESTROY:
      // The last message the window gets, also when its thread ends.
      UnpinModuleForGoneDialog(window);
      return FALSE;
    case WM_APP_REFRESH:
      CarryOutPostedRefreshes(window);
      return TRUE;
    case WM_APP_RUNSTATE:
      // Now on the dialog's own thread: carried out at once.
      if (wParam) {
        LockSettingsForRun(window);
      } else {
        UnlockSettingsAfterRun(window);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

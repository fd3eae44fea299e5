// Which controls the user may touch, the role list, and the hidden label that
// names the instance's pins.
#include <initializer_list>

#include "dialog/settings_dialog.h"
#include "drivers/device_choice.h"
#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "plugin/back_end_offers.h"
#include "plugin/card_changes.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"
#include "resources/resource_ids.h"

namespace {

void enable(HWND window, int id, bool on) { EnableWindow(GetDlgItem(window, id), on ? TRUE : FALSE); }

void setCheck(HWND window, int id, bool on) {
  SendMessageA(GetDlgItem(window, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A back-end's radio may be marked while it has something to offer.
void enableBackEndRadios(HWND window) {
  for (const BackEndOffer& offer : kBackEndOffers) {
    DeviceChoice* choice = backEndOfKind(offer.kind).choice;
    enable(window, offer.radioId, choice && choice->offersChoice());
  }
}

void disableBackEndRadios(HWND window) {
  for (const BackEndOffer& offer : kBackEndOffers) enable(window, offer.radioId, false);
}

// The check boxes of every back-end's mode switch; only that of the kind in
// force is shown, and it may be changed only with `on`.
void enableModeSwitches(HWND window, bool on) {
  const int32_t kind = activeDriverKind.load();
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (!offer.switchId) continue;
    HWND box = GetDlgItem(window, offer.switchId);
    ShowWindow(box, offer.kind == kind ? SW_SHOWNA : SW_HIDE);
    EnableWindow(box, on && offer.kind == kind ? TRUE : FALSE);
  }
}

void disableSettings(HWND window) {
  enable(window, IDC_ROLE, false);
  disableBackEndRadios(window);
  enableModeSwitches(window, false);
  for (int id : {IDC_FRAMESIZE, IDC_SET, IDC_SAMPLERATE, IDC_DRIVER}) enable(window, id, false);
}

bool onDialogThread(HWND window) {
  return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// Runs the change at once on the dialog's thread, else posts it there. No
// window, no change: a null window would post to the caller's own queue.
void changeRunState(HWND window, WPARAM locked) {
  if (!window || !IsWindow(window)) return;
  if (!onDialogThread(window)) {
    PostMessageA(window, WM_APP_RUNSTATE, locked, 0);
  } else if (locked) {
    disableSettings(window);
  } else {
    UpdateControlStates(window);
  }
}

}  // namespace

void LockSettingsForRun(HWND window) { changeRunState(window, 1); }
void UnlockSettingsAfterRun(HWND window) { changeRunState(window, 0); }

void ShowBackEndChoice(HWND window, int32_t kind) {
  if (!offerOfKind(kind)) return;
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kBackEndChoice)) return;
  for (const BackEndOffer& offer : kBackEndOffers) setCheck(window, offer.radioId, offer.kind == kind);
}

void UpdateControlStates(HWND window) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kControlStates)) return;
  PlugIn* instance = DialogInstance(window);
  if (!instance) return;
  const int32_t kind = activeDriverKind.load();
  const BackEndFaces inUse = activeBackEnd();

  if (instance->sendToHost(host_message::kProcessingQuery, -2, 0) != 0) {
    // The settings cannot change while the host runs.
    disableSettings(window);
  } else {
    const bool owner = instance->isOwner();
    if (owner && kind != driver_kind::kNone) {
      const bool typed =
          !inUse.driver || inUse.driver->frameSizeSource() == FrameSizeSource::kTyped;
      enable(window, IDC_ROLE, RoleMask.load() != 3);
      enableBackEndRadios(window);
      enable(window, IDC_FRAMESIZE, typed);
      enable(window, IDC_SET, true);
      enable(window, IDC_SAMPLERATE, true);
      enable(window, IDC_DRIVER, true);
      enableModeSwitches(window, true);
    } else if (owner) {
      enableModeSwitches(window, false);
      enable(window, IDC_ROLE, false);
      enableBackEndRadios(window);
      enable(window, IDC_FRAMESIZE, false);
      enable(window, IDC_SET, false);
      enable(window, IDC_SAMPLERATE, false);
      enable(window, IDC_DRIVER, false);
    } else {
      // Another instance owns the card: only a device of this side's own
      // may still be chosen here.
      enable(window, IDC_ROLE, false);
      disableBackEndRadios(window);
      for (int id : {IDC_FRAMESIZE, IDC_SET, IDC_SAMPLERATE}) enable(window, id, false);
      enableModeSwitches(window, false);
      enable(window, IDC_DRIVER, inUse.choice && inUse.choice->choosesPerSide());
    }
  }

  if (instance->role == instance_role::kCardOutput) {
    SetWindowTextA(GetDlgItem(window, IDC_ROLE_LABEL), "Input (uscite della scheda audio)");
  } else if (instance->role == instance_role::kCardInput) {
    SetWindowTextA(GetDlgItem(window, IDC_ROLE_LABEL), "Output (ingressi della scheda audio)");
  }
  ShowBackEndChoice(window, kind);
  ShowModeSwitch(window);
}

void ShowModeSwitch(HWND window) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kModeSwitch)) return;
  const BackEndOffer* offer = offerOfKind(activeDriverKind.load());
  GenericDriver* driver = activeDriver();
  if (!offer || !offer->switchId) return;
  setCheck(window, offer->switchId, driver && driver->modeSwitch());
}

void ApplyModeSwitch(HWND window, PlugIn* instance) {
  const BackEndOffer* offer = offerOfKind(activeDriverKind.load());
  GenericDriver* driver = activeDriver();
  if (!offer || !offer->switchId) return;
  if (!driver || !instance->isOwner()) {
    // Not this instance's to change: the box goes back to the mode in force.
    ShowModeSwitch(window);
    return;
  }
  const bool on = SendMessageA(GetDlgItem(window, offer->switchId), BM_GETCHECK, 0, 0) == BST_CHECKED;
  driver->setModeSwitch(on);
  ShowModeSwitchInEveryDialog();
  // Exclusive and shared streams offer other rates and sample widths.
  FillSampleRateList(window);
}

void ShowModeSwitchInEveryDialog() { eachInstanceWindow(&ShowModeSwitch); }

void SelectRoleEntry(HWND window, int32_t role) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kRoleEntry)) return;
  HWND list = GetDlgItem(window, IDC_ROLE);
  const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (SendMessageA(list, CB_GETITEMDATA, i, 0) == role) {
      SendMessageA(list, CB_SETCURSEL, i, 0);
      return;
    }
  }
}

void ApplyRoleChoice(HWND window, PlugIn* instance) {
  HWND list = GetDlgItem(window, IDC_ROLE);
  const LRESULT position = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (position < 0) return;
  instance->SetRole(static_cast<int>(SendMessageA(list, CB_GETITEMDATA, position, 0)));
  // A refused role leaves the list showing the role in force.
  SelectRoleEntry(window, instance->role);
}

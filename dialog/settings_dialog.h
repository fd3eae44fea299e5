// The settings dialog of one instance: a hidden modeless dialog from template
// 101, linked to its instance through the window's user data. Every handler
// and refresh takes the instance from there, so any code holding the window
// handle can run them; a dialog without an instance is left untouched.
#pragma once

#include <windows.h>

#include <cstdint>

class PlugIn;

// The dialog's private message: run SyncHostWithDriver once the host's
// message loop is running.
constexpr UINT WM_APP_SYNCHOST = WM_APP + 100;
// The plug-in's request message: posted from any thread when a back-end
// asked for something that is done on the instance's own thread; wParam is
// the kind of the back-end that asked (plugin/card_changes).
constexpr UINT WM_APP_DRIVERREQUEST = WM_APP + 101;
// A run's start (wParam 1) or end (0) posted from another thread.
constexpr UINT WM_APP_RUNSTATE = WM_APP + 102;
// The instance is gone: the dialog destroys itself, on its own thread.
constexpr UINT WM_APP_DESTROYDIALOG = WM_APP + 103;
// Refreshes asked for on another thread, carried out on the dialog's own.
constexpr UINT WM_APP_REFRESH = WM_APP + 104;

// The refreshes a thread other than the dialog's can ask for; each reads
// the back-ends and the instance when it is carried out.
namespace dialog_refresh {
constexpr uint32_t kControlStates = 1u << 0;
constexpr uint32_t kBackEndChoice = 1u << 1;
constexpr uint32_t kRoleEntry = 1u << 2;  // the instance's role
constexpr uint32_t kFrameSize = 1u << 3;
constexpr uint32_t kFrameSizeText = 1u << 4;
constexpr uint32_t kDriverList = 1u << 5;
constexpr uint32_t kSampleRateList = 1u << 6;
constexpr uint32_t kSampleRateEntry = 1u << 7;  // the rate in force
constexpr uint32_t kModeSwitch = 1u << 8;       // the back-end's mode switch in force
}  // namespace dialog_refresh

// Every refresh below begins here. On the dialog's own thread (or with no
// window) it answers false and the refresh goes on; on any other thread it
// posts the refresh, merged with those already waiting, and answers true:
// the caller returns at once and never waits for the dialog's thread.
bool RefreshPostedFromOtherThread(HWND window, uint32_t refresh);
// On the dialog's thread: every refresh posted since the last time.
void CarryOutPostedRefreshes(HWND window);

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InitSettingsDialog(HWND window, PlugIn* instance);
void OnSettingsCommand(HWND window, WPARAM wParam);

// Creates the instance's dialog, hidden, owned by the host's window.
HWND CreateSettingsDialog(PlugIn* instance);
// Cuts the dialog's link to its instance, then destroys the window: at once
// on the dialog's thread, else as soon as that thread pumps its messages.
void DestroySettingsDialog(HWND window);
// The module's own reference while a dialog is destroyed from another
// thread (module_pin.cpp): taken with the posted destroy and kept in the
// window; given back once the window got its last message (WM_NCDESTROY,
// sent whether the request, its owner or the end of its thread destroys it)
// and its thread has left the module's code.
void PinModuleUntilDialogIsGone(HWND window);
void UnpinModuleForGoneDialog(HWND window);

// Cuts the link alone: no event of the dialog reaches the instance again.
void DetachSettingsDialog(HWND window);

// The instance a dialog belongs to, or null.
PlugIn* DialogInstance(HWND window);

// What the instance asks of its dialog besides the refreshes and the run
// state below; none of them needs an instance linked.
// Marks the radio of back-end `kind` and clears the others; a kind offered
// by no back-end leaves the marks.
void ShowBackEndChoice(HWND window, int32_t kind);

// Refreshes, each reading the back-ends afresh (driver_controls.cpp,
// role_controls.cpp).
void UpdateControlStates(HWND window);
// The mode switch's check box as the back-end in use has it.
void ShowModeSwitch(HWND window);
// The same in the dialog of every live instance: the switch is the
// back-end's, one for both card sides.
void ShowModeSwitchInEveryDialog();
void ApplyModeSwitch(HWND window, PlugIn* instance);

// A run's start and end as the dialog shows them: the seven settings
// controls disabled, then UpdateControlStates again. A host may start and
// stop on its engine thread while its window thread waits for that thread;
// from any thread but the dialog's own the change is therefore posted, and
// no caller waits for the dialog's thread to pump.
void LockSettingsForRun(HWND window);
void UnlockSettingsAfterRun(HWND window);
void ShowFrameSize(HWND window);
// Writes the active driver's frame size into the edit, or empties it, and
// leaves its enabled state alone.
void ShowFrameSizeText(HWND window);
// The entries of the back-end in use for the instance's card side, from its
// choice face; each entry's item data is its position in that listing. The
// list is only filled and read on the dialog's own thread: from any other,
// the fill is posted there and the call returns.
void FillDriverList(HWND window);
void FillSampleRateList(HWND window);

// Selects the first role entry whose item data is `role`; none matching
// leaves the selection.
void SelectRoleEntry(HWND window, int32_t role);
// Selects the rate entry whose item data is `rate`, or none.
void SelectSampleRateEntry(HWND window, int32_t rate);

// The command branches of the dialog.
void ApplyFrameSize(HWND window, PlugIn* instance);
void ApplyBackEndChoice(HWND window, PlugIn* instance);
void ApplyDriverChoice(HWND window, PlugIn* instance);
void ApplySampleRateChoice(HWND window, PlugIn* instance);
void ApplyRoleChoice(HWND window, PlugIn* instance);

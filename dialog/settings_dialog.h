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
// FillDriverList called on another thread than the dialog's: the list is
// filled on the dialog's own thread.
constexpr UINT WM_APP_FILLDRIVERLIST = WM_APP + 110;

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InitSettingsDialog(HWND window, PlugIn* instance);
void OnSettingsCommand(HWND window, WPARAM wParam);

// Creates the instance's dialog, hidden, owned by the host's window.
HWND CreateSettingsDialog(PlugIn* instance);
// Cuts the dialog's link to its instance, then destroys the window: at once
// on the dialog's thread, else as soon as that thread pumps its messages.
void DestroySettingsDialog(HWND window);
// Cuts the link alone: no event of the dialog reaches the instance again.
void DetachSettingsDialog(HWND window);

// The instance a dialog belongs to, or null.
PlugIn* DialogInstance(HWND window);

// What the instance asks of its dialog besides the refreshes and the run
// state below; none of them needs an instance linked.
// Marks the radio of back-end `kind` and clears the others; a kind offered
// by no back-end leaves the marks.
void ShowBackEndChoice(HWND window, int32_t kind);
void SelectDriverEntry(HWND window, int position);

// Refreshes, each reading the back-ends afresh (driver_controls.cpp,
// role_controls.cpp).
void UpdateControlStates(HWND window);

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

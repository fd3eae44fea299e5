// The settings dialog of one instance: a hidden modeless dialog from template
// 101, linked to its instance through the window's user data.
#pragma once

#include <windows.h>

class PlugIn;

// The dialog's private message: run SyncHostWithDriver once the host's
// message loop is running.
constexpr UINT WM_APP_SYNCHOST = WM_APP + 100;

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void InitSettingsDialog(HWND window, PlugIn* instance);
void OnSettingsCommand(HWND window, WPARAM wParam);

// Creates the instance's dialog, hidden, owned by the host's window.
HWND createSettingsDialog(PlugIn* instance);
// Cuts the dialog's link to its instance, then destroys the window.
void destroySettingsDialog(HWND window);

// The instance a dialog belongs to, or null.
PlugIn* dialogInstance(HWND window);

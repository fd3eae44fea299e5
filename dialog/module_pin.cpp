// Keeping the module loaded while a dialog outlives its instance. A dialog
// can only be destroyed on its own thread; when a host destroys an instance
// on a worker, the dialog's thread destroys it later, running this module's
// code. A host may unload the module at once, so the module holds a
// reference of its own until the dialog is gone and its thread has left the
// module's code. A thread that ends takes its windows with it without a
// message to them, so the reference also goes when the dialog's thread ends.
#include "dialog/settings_dialog.h"

#include <atomic>
#include <new>

#include "plugin/process_state.h"

namespace {

// The window property through which the dialog's last message finds its pin.
constexpr char kPinProperty[] = "Sonbridge.ModulePin";

// One pin, owned by the thread that gives it back.
struct Pin {
  HMODULE module;
  HANDLE dialogThread;  // null when it could not be opened
  HANDLE gone;          // set at the dialog's last message
  std::atomic<HWND> waiter;  // a window of the dialog's thread, of a system class; set before `gone`
};

void closePin(Pin* pin) {
  if (pin->dialogThread) CloseHandle(pin->dialogThread);
  if (pin->gone) CloseHandle(pin->gone);
  delete pin;
}

DWORD WINAPI releasePin(void* argument) {
  Pin* pin = static_cast<Pin*>(argument);
  const HANDLE waits[2] = {pin->gone, pin->dialogThread};
  const DWORD which = WaitForMultipleObjects(pin->dialogThread ? 2 : 1, waits, FALSE, INFINITE);
  const HMODULE module = pin->module;
  const HWND waiter = which == WAIT_OBJECT_0 ? pin->waiter.load() : nullptr;
  if (which == WAIT_OBJECT_0 && !waiter && pin->dialogThread) {
    // No way to tell when the dialog's thread leaves the module's code but
    // its end.
    WaitForSingleObject(pin->dialogThread, INFINITE);
  } else if (which == WAIT_OBJECT_0 && !waiter) {
    return 0;  // the module stays: only memory, where an unload could crash
  } else if (which != WAIT_OBJECT_0 && which != WAIT_OBJECT_0 + 1) {
    return 0;
  }
  closePin(pin);
  if (waiter) {
    // A message sent to the dialog's thread is answered when that thread
    // takes its next message: by then it has returned from the dialog's
    // procedure; a thread that ends instead fails the send. The waiter then
    // closes on its own thread, in system code.
    SendMessageA(waiter, WM_NULL, 0, 0);
    PostMessageA(waiter, WM_CLOSE, 0, 0);
  }
  // The module's code ends here: the reference goes and the thread ends
  // without returning into it.
  FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

void PinModuleUntilDialogIsGone(HWND window) {
  HMODULE module = nullptr;
  if (GetPropA(window, kPinProperty) ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&PinModuleUntilDialogIsGone), &module)) {
    return;
  }
  Pin* pin = new (std::nothrow) Pin{module, nullptr, nullptr, {nullptr}};
  if (pin) {
    pin->gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pin->dialogThread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(window, nullptr));
  }
  HANDLE thread = nullptr;
  if (pin && pin->gone && SetPropA(window, kPinProperty, pin)) {
    thread = CreateThread(nullptr, 0, &releasePin, pin, 0, nullptr);
    if (!thread) RemovePropA(window, kPinProperty);
  }
  if (thread) {
    CloseHandle(thread);
    return;
  }
  if (pin) closePin(pin);
  FreeLibrary(module);
}

void UnpinModuleForGoneDialog(HWND window) {
  Pin* pin = static_cast<Pin*>(RemovePropA(window, kPinProperty));
  if (!pin) return;
  pin->waiter = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
  SetEvent(pin->gone);
}

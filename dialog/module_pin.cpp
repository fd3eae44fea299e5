// Keeping the module loaded while a dialog outlives its instance. A dialog
// can only be destroyed on its own thread; when a host destroys an instance
// on a worker, the dialog's thread destroys it later, running this module's
// code. A host may unload the module at once, so the module holds a
// reference of its own until the dialog is gone and its thread has left
// the module's code.
#include "dialog/settings_dialog.h"

#include <new>

#include "plugin/process_state.h"

namespace {

struct PinRelease {
  HMODULE module;
  HWND waiter;  // a window of the dialog's thread, of a system class
};

DWORD WINAPI releasePin(void* argument) {
  const PinRelease release = *static_cast<PinRelease*>(argument);
  delete static_cast<PinRelease*>(argument);
  // A message sent to the dialog's thread is answered when that thread
  // takes its next message: by then it has returned from the dialog's
  // procedure. The waiter then closes on its own thread, in system code.
  SendMessageA(release.waiter, WM_NULL, 0, 0);
  PostMessageA(release.waiter, WM_CLOSE, 0, 0);
  // The module's code ends here: the reference goes and the thread ends
  // without returning into it.
  FreeLibraryAndExitThread(release.module, 0);
  return 0;
}

}  // namespace

bool PinModuleForDialog() {
  HMODULE module = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&PinModuleForDialog), &module) != 0;
}

void UnpinModuleNow() { FreeLibrary(currentModule()); }

void UnpinModuleOnceThisThreadLeaves() {
  // Should any step fail, the module stays loaded: a module that stays is
  // only memory, one unloaded under a running thread is a crash.
  HWND waiter = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
  if (!waiter) return;
  PinRelease* release = new (std::nothrow) PinRelease{currentModule(), waiter};
  HANDLE thread = release ? CreateThread(nullptr, 0, &releasePin, release, 0, nullptr) : nullptr;
  if (!thread) {
    delete release;
    DestroyWindow(waiter);
    return;
  }
  CloseHandle(thread);
}

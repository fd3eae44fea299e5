// The DLL's face to the host: the module attach handler. The two exported
// functions, GetInfoEffect and LoadEffect, live with PlugIn and are exported
// undecorated through sonbridge.def; what the linked runtime keeps is given
// back at the unload by runtime_tls.cpp.
#include <windows.h>

#include "plugin/process_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) moduleInstance = instance;
  return TRUE;
}

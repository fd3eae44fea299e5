// The DLL's face to the host: the module attach and detach handler. The two
// exported functions, GetInfoEffect and LoadEffect, live with PlugIn and are
// exported undecorated through sonbridge.def.
#include <windows.h>

#include "plugin/process_state.h"

namespace {

// The C++ runtime linked into the module keeps state for every thread that
// used it (its threads library holds a duplicate of the thread's handle and
// an event for it), given back when the thread ends. A host that unloads the
// module keeps the thread that unloads it, which would keep that state, and
// both handles, for every load. The module's own thread-end callbacks give
// it back here: nothing of the module runs on this thread again.
void endRuntimeStateOfThisThread(HINSTANCE instance) {
  const BYTE* base = reinterpret_cast<const BYTE*>(instance);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return;
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  if (entry.VirtualAddress == 0 || entry.Size < sizeof(IMAGE_TLS_DIRECTORY)) return;
  const auto* tls = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + entry.VirtualAddress);
  // The loader relocated the list's address with the module.
  for (auto* callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(tls->AddressOfCallBacks);
       callback && *callback; ++callback) {
    (*callback)(instance, DLL_THREAD_DETACH, nullptr);
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) moduleInstance = instance;
  // Only for an unload (reserved null): at the process's end every thread's
  // state goes with the process, and other threads may be gone half-way.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) endRuntimeStateOfThisThread(instance);
  return TRUE;
}

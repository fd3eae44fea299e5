// What the thread runtime linked statically into the module takes of the
// process, given back when the module is unloaded. The runtime takes a TLS
// index at its first use and never frees it, and it keeps a state for every
// thread that used it (a duplicate of the thread's handle, an event, memory),
// given back only when that thread ends while the module is still loaded. A
// host that loads and unloads the module keeps its threads: each load would
// keep an index and every such thread's state for good, and a process has
// about a thousand indexes.
//
// The runtime reaches TlsAlloc and TlsSetValue through the module's import
// entries of those names; the module defines those entries itself, so that
// it knows the indexes the runtime took and which threads hold a state in
// them. At the unload, before the runtime's own end, every such state is
// ended on the unloading thread by the runtime's thread-end callbacks, as if
// its thread had ended, and the indexes are freed.
#include <windows.h>

#include <atomic>

#include "plugin/thread_locals.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

using TlsAllocEntry = DWORD(WINAPI*)();
using TlsSetValueEntry = BOOL(WINAPI*)(DWORD, LPVOID);

// The system's own entries, by name: the module's import entries of these
// names lead here.
void* systemEntry(const char* name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, name)) : nullptr;
}

// Looked up at every call, which is rare (a thread's first use of the
// runtime and its end): a function's static would take the runtime's guard,
// which may come back here.
BOOL systemTlsSetValue(DWORD index, LPVOID value) {
  const auto entry = reinterpret_cast<TlsSetValueEntry>(systemEntry("TlsSetValue"));
  return entry ? entry(index, value) : FALSE;
}

// The indexes the runtime took, each stored plus one (0: none).
constexpr int kMostIndexes = 4;
std::atomic<DWORD> takenIndexes[kMostIndexes];

bool takenByRuntime(DWORD index) {
  for (const std::atomic<DWORD>& taken : takenIndexes) {
    if (taken.load() == index + 1) return true;
  }
  return false;
}

// A thread's value in one of those indexes. Only its own thread writes a
// slot while the module is in use; the unload reads them with no module
// code running elsewhere.
struct ThreadValue {
  std::atomic<DWORD> thread{0};  // 0: a free slot
  std::atomic<DWORD> index{0};
  std::atomic<void*> value{nullptr};
};
// More threads than this that used the runtime keep their state as before.
constexpr int kMostThreadValues = 256;
ThreadValue threadValues[kMostThreadValues];

void noteValue(DWORD index, void* value) {
  const DWORD thread = GetCurrentThreadId();
  for (ThreadValue& slot : threadValues) {
    if (slot.thread.load() != thread || slot.index.load() != index) continue;
    if (value) {
      slot.value = value;
    } else {
      slot.value = nullptr;
      slot.thread = 0;
    }
    return;
  }
  if (!value) return;
  for (ThreadValue& slot : threadValues) {
    DWORD none = 0;
    if (!slot.thread.compare_exchange_strong(none, thread)) continue;
    slot.index = index;
    slot.value = value;
    return;
  }
}

DWORD WINAPI accountedTlsAlloc() {
  const auto entry = reinterpret_cast<TlsAllocEntry>(systemEntry("TlsAlloc"));
  const DWORD index = entry ? entry() : TLS_OUT_OF_INDEXES;
  if (index == TLS_OUT_OF_INDEXES) return index;
  for (std::atomic<DWORD>& taken : takenIndexes) {
    DWORD none = 0;
    if (taken.compare_exchange_strong(none, index + 1)) break;
  }
  return index;
}

BOOL WINAPI accountedTlsSetValue(DWORD index, LPVOID value) {
  const BOOL set = systemTlsSetValue(index, value);
  if (set && takenByRuntime(index)) noteValue(index, value);
  return set;
}

void NTAPI giveBackAtUnload(PVOID module, DWORD reason, PVOID reserved);

// Runs the module's thread-end callbacks, all but this file's, on this thread.
void endStateOfThisThread(PVOID module) {
  const BYTE* base = static_cast<const BYTE*>(module);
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
    if (*callback != &giveBackAtUnload) (*callback)(module, DLL_THREAD_DETACH, nullptr);
  }
}

// Ends the state the other threads keep, one at a time on this thread: the
// callbacks find it where they look for this thread's own.
void endStatesOfOtherThreads(PVOID module) {
  const DWORD self = GetCurrentThreadId();
  for (ThreadValue& slot : threadValues) {
    const DWORD thread = slot.thread.load();
    void* const value = slot.value.load();
    const DWORD index = slot.index.load();
    slot.thread = 0;
    slot.value = nullptr;
    if (thread == 0 || thread == self || !value) continue;
    if (!systemTlsSetValue(index, value)) continue;
    endStateOfThisThread(module);
    systemTlsSetValue(index, nullptr);
  }
}

// Placed among the runtime's own callbacks, after the C runtime's and
// before the thread runtime's: at the unload the states still exist when
// this runs, and the thread runtime's end then frees the memory they give
// back. A thread's end also ends its thread-local variables here.
void NTAPI giveBackAtUnload(PVOID module, DWORD reason, PVOID reserved) {
  if (reason == DLL_THREAD_DETACH) endThreadLocalsOfThisThread();
  // Only for an unload (reserved null): at the process's end every thread's
  // state goes with the process, and other threads may be gone half-way.
  if (reason != DLL_PROCESS_DETACH || reserved != nullptr) return;
  endStateOfThisThread(module);
  endStatesOfOtherThreads(module);
  endEveryThreadsLocals();
  for (std::atomic<DWORD>& taken : takenIndexes) {
    const DWORD plusOne = taken.exchange(0);
    if (plusOne != 0) TlsFree(plusOne - 1);
  }
  __gnu_cxx::__freeres();
}

}  // namespace

// The import entries themselves, under the names the linker gives them.
extern "C" {
TlsAllocEntry sonbridgeTlsAllocEntry __asm__("__imp__TlsAlloc@0") = &accountedTlsAlloc;
TlsSetValueEntry sonbridgeTlsSetValueEntry __asm__("__imp__TlsSetValue@8") = &accountedTlsSetValue;
extern const PIMAGE_TLS_CALLBACK sonbridgeGiveBackRuntimeTls;
__attribute__((section(".CRT$XLE"), used))
const PIMAGE_TLS_CALLBACK sonbridgeGiveBackRuntimeTls = &giveBackAtUnload;
}

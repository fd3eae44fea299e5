#include "tests/directsound/ds_ring_peer.h"
#include "tests/directsound/ds_test_support.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "drivers/directsound/ds_driver.h"

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() > deadline) return done();
    Sleep(1);
  }
  return true;
}

bool runTwoWhilePumping(LPTHREAD_START_ROUTINE run, void* first, void* second, DWORD boundMs,
                        const std::function<void()>& pump) {
  HANDLE threads[2] = {CreateThread(nullptr, 0, run, first, 0, nullptr),
                       CreateThread(nullptr, 0, run, second, 0, nullptr)};
  if (!threads[0] || !threads[1]) {
    for (HANDLE thread : threads) {
      if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
      }
    }
    return false;
  }
  const ULONGLONG deadline = GetTickCount64() + boundMs;
  while (WaitForMultipleObjects(2, threads, TRUE, 0) != WAIT_OBJECT_0 && GetTickCount64() < deadline) {
    pump();
    MsgWaitForMultipleObjects(2, threads, FALSE, 5, QS_ALLINPUT);
  }
  const bool ended = WaitForMultipleObjects(2, threads, TRUE, 30000) == WAIT_OBJECT_0;
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  return ended;
}

int processThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return count;
}

int processHandleCount() {
  // Asks after this process's own handle values one by one. The system-wide
  // handle list would name them too, but Wine's server walks every process's
  // table for it and crashes (taking every Wine process of the prefix with it)
  // when a process starts or ends meanwhile, as other tests' do under ctest -j.
  // Wine gives out handle values 4, 8, 12 ... lowest free first, so the live
  // ones sit low; a long run of unused values means none are left above.
  constexpr uintptr_t kStep = 4;
  constexpr uintptr_t kUnusedRunThatEnds = 4096;
  constexpr uintptr_t kHighestValue = uintptr_t{1} << 24;
  int count = 0;
  uintptr_t unusedRun = 0;
  for (uintptr_t value = kStep; value < kHighestValue && unusedRun < kUnusedRunThatEnds;
       value += kStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      unusedRun = 0;
    } else {
      ++unusedRun;
    }
  }
  // Every Wine process holds some handles of its own: none found means the
  // question could not be asked.
  return count > 0 ? count : -1;
}

namespace {
// Calls `found` with each start routine in `module`'s image, as an offset;
// false when a thread's start cannot be asked.
bool forEachThreadStartIn(HMODULE module, const std::function<void(uintptr_t, DWORD)>& found) {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  constexpr int kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
  const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  if (!query || !module) return false;
  const auto base = reinterpret_cast<uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const uintptr_t end = base + nt->OptionalHeader.SizeOfImage;

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  const DWORD self = GetCurrentProcessId();
  bool asked = true;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more && asked;
       more = Thread32Next(snapshot, &entry)) {
    const DWORD owner = entry.th32OwnerProcessID;
    const DWORD id = entry.th32ThreadID;
    entry.dwSize = sizeof entry;
    if (owner != self) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    // Gone since the snapshot: it is no longer anyone's.
    if (!thread) continue;
    void* start = nullptr;
    const auto at = [&] { return reinterpret_cast<uintptr_t>(start); };
    if (query(thread, kStartAddress, &start, sizeof start, nullptr) != 0) {
      asked = false;
    } else if (at() >= base && at() < end) {
      found(at() - base, id);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return asked;
}
}  // namespace

int threadsStartedIn(HMODULE module) {
  int count = 0;
  return forEachThreadStartIn(module, [&](uintptr_t, DWORD) { ++count; }) ? count : -1;
}

namespace {
// "module+offset" for a code address, or "" when no module holds it.
std::string placeOf(uintptr_t address) {
  HMODULE holder = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(address), &holder)) {
    return "";
  }
  char path[MAX_PATH] = {};
  GetModuleFileNameA(holder, path, MAX_PATH);
  const char* name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
  char text[MAX_PATH + 16];
  std::snprintf(text, sizeof text, "%s+0x%lx", name,
                static_cast<unsigned long>(address - reinterpret_cast<uintptr_t>(holder)));
  return text;
}

// Where thread `id` waits: the code addresses found on the top of its stack,
// nearest first (a scan, not an unwinding: some are stale).
std::string stackOf(DWORD id) {
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
  if (!thread) return " (cannot be opened)";
  std::string places = " (cannot be stopped)";
  if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
    places = " (no context)";
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(thread, &context)) {
      places = " at " + placeOf(context.Eip) + ", stack:";
      MEMORY_BASIC_INFORMATION region = {};
      if (VirtualQuery(reinterpret_cast<void*>(context.Esp), &region, sizeof region)) {
        const auto top = reinterpret_cast<const uintptr_t*>(context.Esp);
        const auto end = reinterpret_cast<const uintptr_t*>(
            reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize);
        int shown = 0;
        for (const uintptr_t* word = top; word < end && word < top + 4096 && shown < 16; ++word) {
          const std::string place = placeOf(*word);
          if (place.empty() || place.find(".exe") != std::string::npos) continue;
          places += " " + place;
          ++shown;
        }
      }
    }
    ResumeThread(thread);
  }
  CloseHandle(thread);
  return places;
}
}  // namespace

std::string threadStartsIn(HMODULE module) {
  std::string starts;
  forEachThreadStartIn(module, [&](uintptr_t offset, DWORD id) {
    char text[16];
    std::snprintf(text, sizeof text, " +0x%lx", static_cast<unsigned long>(offset));
    starts += text + stackOf(id) + ";";
  });
  return starts;
}

bool footprintSettles(int threads, int handles, DWORD timeoutMs) {
  return waitUntil(
      [&] { return processThreadCount() <= threads && processHandleCount() <= handles; }, timeoutMs);
}

bool handleIsClosed(HANDLE handle) {
  SetLastError(0);
  return WaitForSingleObject(handle, 0) == WAIT_FAILED && GetLastError() == ERROR_INVALID_HANDLE;
}

std::vector<HANDLE> handlesHeldBy(const DSDriver& driver) {
  std::vector<HANDLE> held;
  for (HANDLE h : {driver.playbackThread, driver.captureThread, driver.stopEvent,
                   driver.playbackEvents[0], driver.playbackEvents[1], driver.captureEvents[0],
                   driver.captureEvents[1]}) {
    if (h) held.push_back(h);
  }
  return held;
}

int16_t testSample(int block, int channel, int n) {
  const int value = ((block * 7919 + n * 31 + channel * 12289) % 65535) - 32767;
  return static_cast<int16_t>(value == 0 ? 1 : value);
}

void writeRingSlot(DSDriver& driver, int slot, int block) {
  EnterCriticalSection(&DSRingTestPeer::lock(driver, slot));
  for (int n = 0; n < driver.blockLength; ++n) {
    DSRingTestPeer::playback(driver, slot, 0)[n] = testSample(block, 0, n);
    DSRingTestPeer::playback(driver, slot, 1)[n] = testSample(block, 1, n);
  }
  DSRingTestPeer::markFilled(driver, slot);
  LeaveCriticalSection(&DSRingTestPeer::lock(driver, slot));
}

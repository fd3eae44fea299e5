#include "tests/directsound/ds_ring_peer.h"
#include "tests/directsound/ds_test_support.h"

#include <tlhelp32.h>

#include "drivers/directsound/ds_driver.h"

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() > deadline) return done();
    Sleep(1);
  }
  return true;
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
  // NtQuerySystemInformation(SystemHandleInformation): one entry per open
  // handle in the system, each naming its process.
  struct Entry {
    ULONG ownerProcess;
    UCHAR objectType;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
  };
  typedef LONG(WINAPI * QueryFn)(ULONG, PVOID, ULONG, PULONG);
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll) return -1;
  const QueryFn query =
      reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
  if (!query) return -1;
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status != 0) return -1;
    break;
  }
  const ULONG entries = *reinterpret_cast<const ULONG*>(buffer.data());
  const Entry* entry = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG));
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  for (ULONG i = 0; i < entries; ++i) {
    if (entry[i].ownerProcess == self) ++count;
  }
  return count;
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
  LeaveCriticalSection(&DSRingTestPeer::lock(driver, slot));
}

// The system entry points the WASAPI back-end calls, reached through one
// process-wide table: COM's set-up of a thread, the device enumerator, and
// the MMCSS calls of avrt.dll, which is loaded at run time (a system without
// it streams at normal priority). A test installs a table of its own to hand
// the back-end devices whose events and failures it controls.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <cstdint>

struct WasapiApi {
  HRESULT(WINAPI* coInitializeEx)(LPVOID reserved, DWORD model);
  void(WINAPI* coUninitialize)();
  // A new device enumerator, or a failure; *enumerator is null on failure.
  HRESULT (*createEnumerator)(IMMDeviceEnumerator** enumerator);
  // Null result: the thread keeps its priority (no avrt.dll, or refused).
  HANDLE(WINAPI* avSetMmThreadCharacteristicsW)(LPCWSTR task, LPDWORD index);
  BOOL(WINAPI* avRevertMmThreadCharacteristics)(HANDLE task);
  // A steady clock in microseconds (the performance counter), read once a
  // wake to tell whether the render device ran out of frames meanwhile.
  int64_t (*microsecondsNow)();
};

// The table in force.
const WasapiApi& wasapiApi();

// Installs `table` (which must outlive its use) and returns the one it
// replaces; null puts the system's functions back.
const WasapiApi* installWasapiApi(const WasapiApi* table);

// The system's own functions.
const WasapiApi& systemWasapiApi();

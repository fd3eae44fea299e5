// The four DirectSound entry points the back-end calls, reached through one
// process-wide table. It names dsound.dll's functions unless a test installs
// a table of its own, so that a test can hand the driver devices whose
// notifications and failures it controls.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>

struct DirectSoundApi {
  HRESULT(WINAPI* create8)(LPCGUID device, LPDIRECTSOUND8* object, LPUNKNOWN outer);
  HRESULT(WINAPI* captureCreate8)(LPCGUID device, LPDIRECTSOUNDCAPTURE8* object,
                                  LPUNKNOWN outer);
  HRESULT(WINAPI* enumerateA)(LPDSENUMCALLBACKA callback, LPVOID context);
  HRESULT(WINAPI* captureEnumerateA)(LPDSENUMCALLBACKA callback, LPVOID context);
};

// The table in force.
const DirectSoundApi& directSoundApi();

// Installs `table` (which must outlive its use) and returns the one it
// replaces; null puts dsound.dll's functions back.
const DirectSoundApi* installDirectSoundApi(const DirectSoundApi* table);

// dsound.dll's own functions.
const DirectSoundApi& systemDirectSoundApi();

// An all-zero device identifier stands for the system's default device.
inline bool isDefaultDevice(const GUID& device) {
  static const GUID kNone{};
  return std::memcmp(&device, &kNone, sizeof device) == 0;
}

// The endpoints WASAPI offers, for the device lists of the dialog and the
// command-line host: each with its name, its PKEY_AudioEndpoint_GUID, its
// mix format and periods, and whether it is the default of its direction.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdint>

struct WasapiEndpoint {
  wchar_t name[128];
  GUID guid;
  bool isDefault;
  WAVEFORMATEXTENSIBLE mix;  // all zero when the endpoint tells none
  int64_t defaultPeriod;     // 100 ns units
  int64_t minimumPeriod;
};

// The active endpoints of `flow`, at most `max` into `endpoints`; answers
// how many there are (which may be more than `max`), or -1 when the list
// cannot be read. Works on any thread: COM is set up for the call.
int listWasapiEndpoints(EDataFlow flow, ERole role, WasapiEndpoint* endpoints, int max);

// One direction of a WASAPI run: the endpoint, its audio client and the
// services the service thread uses, opened in shared or exclusive mode.
// Opened, served and released on the service thread, in its apartment.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <mmreg.h>

#include <cstdint>

#include "drivers/wasapi/wasapi_ring.h"

struct WasapiStream {
  IMMDevice* device = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  IAudioCaptureClient* capture = nullptr;
  IAudioClock* clock = nullptr;
  HANDLE event = nullptr;  // the device's wake; made by the driver, kept across runs
  WAVEFORMATEXTENSIBLE format{};
  DeviceSamples samples{};
  uint32_t bufferFrames = 0;
  int32_t periodFrames = 0;
  bool exclusive = false;
  bool eventDriven = false;
  bool open = false;
};

// Why an open failed, for the user.
struct OpenFailure {
  const char* reason;
  HRESULT result;
  // The endpoint asked for by its GUID is not among the active ones.
  bool chosenMissing = false;
};

// Opens `flow` on the endpoint whose PKEY_AudioEndpoint_GUID is `endpoint`
// (all zero, or not present: the default endpoint of `role`), at `rate`.
// Shared: the mix format's channels as 32-bit float (16-bit where the mix
// is), resampled by the engine at another rate than the mix's; event-driven.
// Exclusive: the best format the device takes; event-driven, with one new
// client at a recomputed period where the period was not aligned; polled
// where events are refused; a failure where exclusive mode is refused.
// On failure nothing stays open and `failure` says why.
bool openStream(IMMDeviceEnumerator* enumerator, EDataFlow flow, const GUID& endpoint, ERole role,
                bool exclusive, int32_t rate, WasapiStream& stream, OpenFailure& failure);

// Releases every object of the stream (not its event); stops it first.
void closeStream(WasapiStream& stream);

// The endpoint whose PKEY_AudioEndpoint_GUID is `endpoint`, or null; an
// all-zero GUID names none.
IMMDevice* endpointWithGuid(IMMDeviceEnumerator* enumerator, EDataFlow flow, const GUID& endpoint);
// The endpoint's PKEY_AudioEndpoint_GUID; false when it has none.
bool endpointGuid(IMMDevice* device, GUID& guid);

bool isNullGuid(const GUID& guid);

// COM on the calling thread for one scope, in the multithreaded apartment.
// A thread that is already in a single-threaded apartment (RPC_E_CHANGED_MODE)
// can still use COM and must not be uninitialised by this scope.
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return usable_; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
  bool usable_;
  bool uninitialise_;
};

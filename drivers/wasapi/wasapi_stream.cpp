/*
 * Finds an audio endpoint, opens one render or capture stream on it and takes it down again.
 * openStream first closes what the stream held, picks the endpoint, activates a client and hands
 * it to openExclusive or openShared, which settle the format and initialise the client. It then
 * reads the buffer and period sizes and fetches the services. The steps share the WasapiStream, so
 * a step that fails just reports through fail, and one closeStream at the end releases whatever
 * was reached. Starting the stream is left to the caller, and ComScope has to be alive on the
 * thread meanwhile.
 */
#include "drivers/wasapi/wasapi_stream.h"

#include <objbase.h>
#include <propidl.h>

#include <cstring>

#include "drivers/wasapi/wasapi_api.h"
#include "drivers/wasapi/wasapi_format.h"
#include "drivers/wasapi/wasapi_pacing.h"

namespace {

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing the
// second time. closeStream depends on this for streams that were opened only in part.
template <class T>
void releaseOf(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The false it returns lets a caller record the failure and leave in one statement, or assign it
// to `ok`. Only the pointer to the reason is kept, so the text must outlive the failure; the
// callers here pass string literals. `chosenMissing` is left as it was.
bool fail(OpenFailure& failure, const char* reason, HRESULT hr) {
  failure.reason = reason;
  failure.result = hr;
  return false;
}

// The four named results read the same in both modes; `exclusive` only picks the wording for the
// rest.
const char* reasonFor(HRESULT hr, bool exclusive) {
  if (hr == AUDCLNT_E_DEVICE_IN_USE) return "the device is in use by another program";
  if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT) return "the device does not take the format";
  if (hr == AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED) return "the device does not allow exclusive mode";
  if (hr == AUDCLNT_E_DEVICE_INVALIDATED) return "the device went away";
  return exclusive ? "the device refused the exclusive stream" : "the device refused the shared stream";
}

// On failure the out pointer is null whatever the call wrote there, so a later releaseOf never
// sees a stale client. On success the caller owns one reference.
HRESULT activate(IMMDevice* device, IAudioClient** client) {
  *client = nullptr;
  const HRESULT hr =
      device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client));
  if (FAILED(hr)) *client = nullptr;
  return hr;
}

// An exclusive client at `period`, with the one standard retry when the
// device answers that the period does not fit its buffer alignment.
HRESULT initializeExclusive(WasapiStream& s, DWORD flags, Duration100ns period, int32_t rate) {
  // Points into the stream, not into the client, so it stays valid when the client is replaced
  // below.
  const WAVEFORMATEX* format = &s.format.Format;
  HRESULT hr = s.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, flags, period, period, format, nullptr);
  if (hr != AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) return hr;
  // After this one refusal the client still answers GetBufferSize, with the next aligned size in
  // frames. It cannot be initialised a second time, so the size has to be read before the client
  // is released and a new one activated.
  UINT32 frames = 0;
  hr = s.client->GetBufferSize(&frames);
  if (FAILED(hr)) return hr;
  releaseOf(s.client);
  hr = activate(s.device, &s.client);
  if (FAILED(hr)) return hr;
  const Duration100ns aligned = alignedPeriod(frames, rate);
  return s.client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, flags, aligned, aligned, format, nullptr);
}

bool openExclusive(WasapiStream& s, int32_t rate, OpenFailure& failure) {
  WAVEFORMATEX* mix = nullptr;
  HRESULT hr = s.client->GetMixFormat(&mix);
  if (FAILED(hr) || !mix) return fail(failure, "the device tells no format", hr);
  // Only the channel count and speaker mask come from the mix format; the sample kind is probed
  // below and the rate is the caller's. Both are read before the format's memory is freed.
  const int channels = mix->nChannels;
  const DWORD mask = channelMaskOf(*mix);
  CoTaskMemFree(mix);

  // Kinds are tried in the order of their enum values and the first accepted one ends the loop, so
  // that order is the preference. `s.format` then still holds the accepted format, which
  // initializeExclusive uses.
  bool found = false;
  for (int k = 0; k < kSampleKinds && !found; ++k) {
    s.format = formatOf(static_cast<SampleKind>(k), channels, mask, rate);
    found = s.client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &s.format.Format, nullptr) == S_OK;
  }
  if (!found) {
    return fail(failure, "the device takes none of the formats in exclusive mode at this rate",
                AUDCLNT_E_UNSUPPORTED_FORMAT);
  }

  Duration100ns defaultPeriod = 0;
  Duration100ns minimumPeriod = 0;
  hr = s.client->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  if (FAILED(hr) || defaultPeriod <= 0) return fail(failure, "the device tells no period", hr);

  hr = initializeExclusive(s, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, defaultPeriod, rate);
  if (SUCCEEDED(hr)) {
    // A client initialised for event callbacks needs its event before it is started, so `s.event`
    // must already exist here.
    hr = s.client->SetEventHandle(s.event);
    if (FAILED(hr)) return fail(failure, "the device takes no event", hr);
    s.eventDriven = true;
    return true;
  }
  // The event-driven form refused: a stream paced by the service thread's
  // own timer at the device period, on a new client.
  const HRESULT eventResult = hr;
  // The refused client is not reused: the polled attempt needs different flags and so a fresh
  // Initialize.
  releaseOf(s.client);
  hr = activate(s.device, &s.client);
  if (FAILED(hr)) return fail(failure, "the device cannot be opened", hr);
  hr = initializeExclusive(s, 0, defaultPeriod, rate);
  if (FAILED(hr)) {
    // The polled form tells more when the event-driven one only refused events.
    return fail(failure, reasonFor(hr, true), hr != E_FAIL ? hr : eventResult);
  }
  s.eventDriven = false;
  return true;
}

bool openShared(WasapiStream& s, int32_t rate, OpenFailure& failure) {
  WAVEFORMATEX* mix = nullptr;
  HRESULT hr = s.client->GetMixFormat(&mix);
  if (FAILED(hr) || !mix) return fail(failure, "the device tells no mix format", hr);
  s.format = sharedFormatFor(*mix, rate);
  // Compared before the mix format is freed; it decides below whether the engine is asked to
  // convert.
  const bool resampled = static_cast<int32_t>(mix->nSamplesPerSec) != rate;
  CoTaskMemFree(mix);

  // Counted in units of 100 ns. With a default period of 100000 (10 ms) the buffer asked for is
  // 300000, or 30 ms, which is 1440 frames at 48000 Hz.
  Duration100ns defaultPeriod = 0;
  Duration100ns minimumPeriod = 0;
  hr = s.client->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
  // Unlike exclusive mode, an unknown period is no failure here: it only sizes the buffer, and the
  // engine keeps its own period.
  if (FAILED(hr) || defaultPeriod <= 0) defaultPeriod = kAssumedPeriod;

  DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
  // Without conversion by the engine, a shared stream at another rate than the mix's would be
  // refused.
  if (resampled) flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
  // Room for the three periods kept queued.
  hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 3 * defaultPeriod, 0, &s.format.Format,
                            nullptr);
  if (FAILED(hr)) return fail(failure, reasonFor(hr, false), hr);
  hr = s.client->SetEventHandle(s.event);
  if (FAILED(hr)) return fail(failure, "the device takes no event", hr);
  s.eventDriven = true;
  return true;
}

}  // namespace

bool isNullGuid(const GUID& guid) {
  static const GUID kNone{};
  return std::memcmp(&guid, &kNone, sizeof guid) == 0;
}

// `guid` means something only when this returns true.
bool endpointGuid(IMMDevice* device, GUID& guid) {
  IPropertyStore* store = nullptr;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return false;
  PROPVARIANT value;
  PropVariantInit(&value);
  bool found = false;
  if (SUCCEEDED(store->GetValue(PKEY_AudioEndpoint_GUID, &value)) && value.vt == VT_LPWSTR &&
      value.pwszVal) {
    found = SUCCEEDED(CLSIDFromString(value.pwszVal, &guid));
  }
  // Frees the string the value holds, so the GUID has to be parsed before this.
  PropVariantClear(&value);
  store->Release();
  return found;
}

// The returned device carries a reference that the caller must release. Only active endpoints are
// searched, and a failed enumeration gives null just like a missing endpoint.
IMMDevice* endpointWithGuid(IMMDeviceEnumerator* enumerator, EDataFlow flow, const GUID& endpoint) {
  if (isNullGuid(endpoint)) return nullptr;
  IMMDeviceCollection* devices = nullptr;
  if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &devices)) || !devices) {
    return nullptr;
  }
  UINT count = 0;
  if (FAILED(devices->GetCount(&count))) count = 0;
  IMMDevice* match = nullptr;
  for (UINT i = 0; i < count && !match; ++i) {
    IMMDevice* device = nullptr;
    if (FAILED(devices->Item(i, &device)) || !device) continue;
    GUID guid;
    // The order matters: `guid` is not initialised and is compared only once endpointGuid has
    // filled it. A match keeps its reference and ends the loop; the other devices are released at
    // once.
    if (endpointGuid(device, guid) && IsEqualGUID(guid, endpoint)) {
      match = device;
    } else {
      device->Release();
    }
  }
  devices->Release();
  return match;
}

bool openStream(IMMDeviceEnumerator* enumerator, EDataFlow flow, const GUID& endpoint, ERole role,
                bool exclusive, int32_t rate, WasapiStream& s, OpenFailure& failure) {
  closeStream(s);
  s.exclusive = exclusive;
  s.device = endpointWithGuid(enumerator, flow, endpoint);
  if (!s.device && !isNullGuid(endpoint)) {
    // A chosen endpoint that is gone is never replaced by another one: the
    // run would play or record somewhere the user did not choose.
    failure.chosenMissing = true;
    return fail(failure,
                flow == eRender ? "the chosen playback device is not there"
                                : "the chosen recording device is not there",
                HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
  }
  // Reached without a device only for an all-zero GUID, since a chosen endpoint that was not found
  // has returned above.
  if (!s.device) {
    const HRESULT hr = enumerator->GetDefaultAudioEndpoint(flow, role, &s.device);
    if (FAILED(hr) || !s.device) {
      s.device = nullptr;
      return fail(failure, "there is no such device", hr);
    }
  }
  HRESULT hr = activate(s.device, &s.client);
  bool ok = SUCCEEDED(hr);
  if (!ok) fail(failure, "the device cannot be opened", hr);
  if (ok) ok = exclusive ? openExclusive(s, rate, failure) : openShared(s, rate, failure);
  if (ok) {
    UINT32 frames = 0;
    hr = s.client->GetBufferSize(&frames);
    if (FAILED(hr) || frames == 0) ok = fail(failure, "the device tells no buffer size", hr);
    s.bufferFrames = frames;
  }
  if (ok) {
    Duration100ns defaultPeriod = 0;
    Duration100ns minimumPeriod = 0;
    if (FAILED(s.client->GetDevicePeriod(&defaultPeriod, &minimumPeriod)) || defaultPeriod <= 0) {
      defaultPeriod = kAssumedPeriod;
    }
    // For 100000 units at 48000 Hz one period is 480 frames. The exclusive event-driven case takes
    // the buffer size instead, because a retry at an aligned period may have moved it away from
    // the default.
    s.periodFrames = periodFramesFor(defaultPeriod, rate);
    // An exclusive event-driven buffer is one period: the device wakes per buffer.
    if (exclusive && s.eventDriven) s.periodFrames = static_cast<int32_t>(s.bufferFrames);
    // Zero channels is how an inconvertible format is told.
    s.samples = deviceSamplesFor(s.format.Format);
    if (s.samples.channels == 0) ok = fail(failure, "the device's format cannot be converted", E_FAIL);
  }
  if (ok) {
    // Just one of the two service pointers is filled; the other stays null from the closeStream at
    // the top.
    void** service = flow == eRender ? reinterpret_cast<void**>(&s.render)
                                     : reinterpret_cast<void**>(&s.capture);
    hr = s.client->GetService(flow == eRender ? __uuidof(IAudioRenderClient)
                                              : __uuidof(IAudioCaptureClient),
                              service);
    if (FAILED(hr) || !*service) {
      *service = nullptr;
      ok = fail(failure, "the device offers no stream service", hr);
    }
  }
  if (ok && FAILED(s.client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&s.clock)))) {
    s.clock = nullptr;  // only for figures; the stream does without
  }
  // `open` is still false here, so closeStream releases the objects without stopping a client that
  // was never started.
  if (!ok) {
    closeStream(s);
    return false;
  }
  // Set last, so that `open` implies a client, its sizes and the service for its direction; only
  // the clock may be null.
  s.open = true;
  return true;
}

// May be called on a stream that is closed or half opened. The services are released before the
// client they came from. The event and the format and size fields are left alone; openStream sets
// those fields anew.
void closeStream(WasapiStream& s) {
  if (s.client && s.open) s.client->Stop();
  releaseOf(s.clock);
  releaseOf(s.render);
  releaseOf(s.capture);
  releaseOf(s.client);
  releaseOf(s.device);
  s.open = false;
  s.eventDriven = false;
}

ComScope::ComScope() {
  result_ = wasapiApi().coInitializeEx(nullptr, COINIT_MULTITHREADED);
  usable_ = SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE;
  // S_OK and S_FALSE each take one uninitialise; a refused change of
  // apartment took nothing and must give nothing back.
  uninitialise_ = SUCCEEDED(result_);
}

// Must run on the thread that constructed the scope, after the COM objects used in it have been
// released.
ComScope::~ComScope() {
  if (uninitialise_) wasapiApi().coUninitialize();
}

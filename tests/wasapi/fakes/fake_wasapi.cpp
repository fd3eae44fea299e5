/*
 * Replaces the Windows audio calls with scripted objects inside the test process. Constructing a
 * World installs a table of functions; from its enumerator a caller gets devices, from these audio
 * clients, and from these the render, capture and clock services. All of them work on the World's
 * two Endpoints, reading the script a test has set and leaving counters, recorded calls and
 * rendered bytes behind. The objects only count their references and are freed when the World
 * ends, so one World may exist at a time and must outlast its callers.
 */
#include "tests/wasapi/fakes/fake_wasapi.h"

#include <ks.h>
#include <ksmedia.h>
#include <objbase.h>
#include <propidl.h>
#include <functiondiscoverykeys_devpkey.h>

#include <cstring>

namespace fake_wasapi {

// The functions in the installed table have no context argument, so they reach the world through
// this pointer.
World* World::current = nullptr;

namespace {

// Every fake object of the world, for counting what was not released.
std::mutex registryMutex;
// Points into the counters of the fake objects, so it is valid only as long as they are kept.
std::vector<std::atomic<long>*> registry;

// Gives the fakes of different interfaces one base with a virtual destructor, so that a single
// list can own and delete them.
struct Owned {
  virtual ~Owned() = default;
};

// The IUnknown part shared by the fakes. It answers for IUnknown and the one interface I, and
// nothing else.
template <class I>
class Fake : public I, public Owned {
 public:
  Fake() {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.push_back(&refs_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(I))) {
      *out = static_cast<I*>(this);
      // The pointer handed out carries a reference of its own, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Kept by the world until it ends: a late call after the last release
  // reaches a live object and is visible as a count below zero.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

 private:
  // Starts at 1 for the caller who receives the new object; an object is counted as live while
  // this is above zero.
  std::atomic<long> refs_{1};
};

// Objects live as long as the world; made here, freed with it.
std::vector<std::unique_ptr<Owned>>& keep() {
  static std::vector<std::unique_ptr<Owned>> objects;
  return objects;
}
// The list owns the object, while its first reference belongs to whoever gets the returned
// pointer. The cast moves the pointer to the Owned part, which is not at the object's start.
template <class T, class... A>
T* make(A&&... args) {
  T* object = new T(std::forward<A>(args)...);
  keep().emplace_back(static_cast<Owned*>(object));
  return object;
}

// Lends out a buffer in GetBuffer and appends it to the endpoint's rendered bytes in
// ReleaseBuffer, so a test can read back exactly what was played.
class RenderClient final : public Fake<IAudioRenderClient> {
 public:
  explicit RenderClient(Endpoint& e) : e_(e) {}
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
    // Counted before the invalidation check, so refused calls are included.
    ++e_.getBuffers;
    if (e_.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    // Filled with 0xEE so that bytes the caller does not write stand out from silence in the
    // rendered data. With 480 frames of 8 bytes this is 3840 bytes.
    buffer_.assign(static_cast<size_t>(frames) * e_.frameBytes, 0xEE);
    *data = buffer_.data();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD) override {
    ++e_.releases;
    std::lock_guard<std::mutex> lock(e_.mutex);
    // Takes only the frames being released, which must not exceed those last obtained. The flags
    // are ignored: a buffer released as silent is still appended with its contents.
    e_.rendered.insert(e_.rendered.end(), buffer_.begin(),
                       buffer_.begin() + static_cast<size_t>(frames) * e_.frameBytes);
    return S_OK;
  }

 private:
  Endpoint& e_;
  std::vector<uint8_t> buffer_;
};

// Serves the queued packets in order. GetBuffer shows the front packet and ReleaseBuffer removes
// it, so two GetBuffer calls without a release give the same packet.
class CaptureClient final : public Fake<IAudioCaptureClient> {
 public:
  explicit CaptureClient(Endpoint& e) : e_(e) {}
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64*,
                                      UINT64*) override {
    ++e_.getBuffers;
    if (e_.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard<std::mutex> lock(e_.mutex);
    if (e_.packets.empty()) {
      *frames = 0;
      // A success code, so SUCCEEDED() alone does not tell a caller that there is data; the data
      // pointer and flags are left unset.
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    // Copied out of the queue so that the caller's pointer stays valid once the lock is gone and
    // the packet removed, until the next GetBuffer that finds a packet.
    held_ = e_.packets.front();
    *data = held_.data();
    *frames = static_cast<UINT32>(held_.size() / e_.frameBytes);
    *flags = e_.packetFlags.front();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32) override {
    ++e_.releases;
    std::lock_guard<std::mutex> lock(e_.mutex);
    // The whole packet goes, whatever frame count is passed. The packet and its flags sit in two
    // queues that must stay in step.
    if (!e_.packets.empty()) {
      e_.packets.pop_front();
      e_.packetFlags.pop_front();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    // Counts each poll of a capture thread; GetCurrentPadding does the same for the render side.
    ++e_.wakes;
    if (e_.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    std::lock_guard<std::mutex> lock(e_.mutex);
    *frames = e_.packets.empty() ? 0 : static_cast<UINT32>(e_.packets.front().size() / e_.frameBytes);
    return S_OK;
  }

 private:
  Endpoint& e_;
  std::vector<uint8_t> held_;
};

// A clock that stands still: a fixed frequency and a position that stays 0.
class Clock final : public Fake<IAudioClock> {
 public:
  HRESULT STDMETHODCALLTYPE GetFrequency(UINT64* f) override { *f = 48000; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPosition(UINT64* p, UINT64* q) override {
    *p = 0;
    if (q) *q = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* c) override { *c = 0; return S_OK; }
};

// Turns a format into the bit that the script's exclusiveKinds mask uses: float is 1, 32-bit
// integer 2, 24 valid bits in 32 is 4, packed 24-bit 8 and 16-bit 16. Anything else gives 0 and so
// matches no mask.
unsigned kindBit(const WAVEFORMATEX& f) {
  const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
  const bool isFloat = f.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                       IsEqualGUID(x.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  // Float is settled first, because its samples are 32 bits wide too and would otherwise pass for
  // integers.
  if (isFloat) return 1u << 0;
  if (f.wBitsPerSample == 32) return x.Samples.wValidBitsPerSample == 24 ? 1u << 2 : 1u << 1;
  if (f.wBitsPerSample == 24) return 1u << 3;
  if (f.wBitsPerSample == 16) return 1u << 4;
  return 0;
}

}  // namespace

// One activation of an endpoint. Its own state is just whether and how Initialize ended; the
// history of calls stays in the endpoint and so spans several clients.
class FakeClient final : public Fake<IAudioClient> {
 public:
  explicit FakeClient(Endpoint& e) : e_(e) {}
  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration,
                                       REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                                       LPCGUID) override {
    InitializeCall call{mode, flags, duration, periodicity, {}, S_OK};
    // Copies the base structure and at most the 22 extra bytes of the extensible form, so a larger
    // cbSize cannot overrun the record. What a shorter format lacks stays zero.
    std::memcpy(&call.format, format, sizeof(WAVEFORMATEX) + std::min<WORD>(format->cbSize, 22));
    HRESULT answer = S_OK;
    const bool events = flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (mode == AUDCLNT_SHAREMODE_EXCLUSIVE) {
      std::lock_guard<std::mutex> lock(e_.mutex);
      int earlier = 0;
      // Counts exclusive attempts of all clients of this endpoint, event-driven or polled, because
      // a retry may come from a newly activated client.
      for (const auto& c : e_.initializes) earlier += c.mode == AUDCLNT_SHAREMODE_EXCLUSIVE;
      if (events) {
        // A script of "buffer size not aligned" applies to the first exclusive attempt only; a
        // later event-driven one succeeds, as a retry with the aligned size would. Any other
        // scripted result is repeated on every attempt.
        answer = earlier == 0 ? e_.script.exclusiveEventResult
                              : (e_.script.exclusiveEventResult == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED ? S_OK : e_.script.exclusiveEventResult);
      } else {
        answer = e_.script.exclusivePolledResult;
      }
    }
    call.answer = answer;
    {
      // Locked anew, since the lock above ended with its block. Failed attempts are recorded too,
      // with their answer.
      std::lock_guard<std::mutex> lock(e_.mutex);
      e_.initializes.push_back(call);
    }
    if (answer == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) unaligned_ = true;
    if (SUCCEEDED(answer)) {
      initialized_ = true;
      bufferFrames_ = mode == AUDCLNT_SHAREMODE_SHARED ? e_.script.sharedBufferFrames
                                                      : e_.script.exclusiveBufferFrames;
      // Both service clients convert between frames and bytes with this figure, so it has to be
      // set before they are used; GetService refuses until then.
      e_.frameBytes = format->nBlockAlign;
    }
    return answer;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    // WASAPI lets a caller ask for the aligned size after that one failure, though the client is
    // not initialized; hence this test comes before the other.
    if (unaligned_) {
      *frames = e_.script.unalignedBufferFrames;
      return S_OK;
    }
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = bufferFrames_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* l) override { *l = 0; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* padding) override {
    ++e_.wakes;
    if (e_.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    *padding = e_.padding.load();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* f,
                                              WAVEFORMATEX** closest) override {
    if (closest) *closest = nullptr;
    // Shared mode accepts every format. In exclusive mode a mask of 18, for example, accepts
    // 32-bit integer (2) and 16-bit (16) and refuses the rest.
    if (mode == AUDCLNT_SHAREMODE_SHARED) return S_OK;
    return (kindBit(*f) & e_.script.exclusiveKinds) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
  }
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    // The caller frees the format with CoTaskMemFree, so it must come from the matching allocator.
    // Format is the structure's first member and shares its address.
    auto* copy = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
    *copy = e_.script.mix;
    *format = &copy->Format;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* d, REFERENCE_TIME* m) override {
    if (d) *d = e_.script.defaultPeriod;
    if (m) *m = e_.script.minimumPeriod;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override { ++e_.starts; return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { ++e_.stops; return S_OK; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
    // Only stored; Start does not signal it, so no buffer period passes by itself.
    e_.event = event;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** out) override {
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    // A service is given only on the side it belongs to: asking a capture endpoint for a render
    // client ends in E_NOINTERFACE. Each call makes a new object.
    if (IsEqualIID(riid, __uuidof(IAudioRenderClient)) && e_.flow == eRender) {
      *out = static_cast<IAudioRenderClient*>(make<RenderClient>(e_));
      return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(IAudioCaptureClient)) && e_.flow == eCapture) {
      *out = static_cast<IAudioCaptureClient*>(make<CaptureClient>(e_));
      return S_OK;
    }
    if (IsEqualIID(riid, __uuidof(IAudioClock))) {
      *out = static_cast<IAudioClock*>(make<Clock>());
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  Endpoint& e_;
  bool initialized_ = false;
  bool unaligned_ = false;
  UINT32 bufferFrames_ = 0;
};

namespace {

class Store final : public Fake<IPropertyStore> {
 public:
  explicit Store(const GUID& guid) : guid_(guid) {}
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* n) override { *n = 1; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
    // Leaves the value empty, which is what a key not handled below returns together with S_OK.
    PropVariantInit(value);
    if (IsEqualPropertyKey(key, PKEY_AudioEndpoint_GUID)) {
      value->vt = VT_LPWSTR;
      // A GUID in text form takes 38 characters and a terminator, so 40 suffice. The memory comes
      // from the COM allocator because PropVariantClear frees it.
      value->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(40 * sizeof(WCHAR)));
      StringFromGUID2(guid_, value->pwszVal, 40);
      return S_OK;
    }
    if (IsEqualPropertyKey(key, PKEY_Device_FriendlyName)) {
      value->vt = VT_LPWSTR;
      value->pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(16 * sizeof(WCHAR)));
      lstrcpyW(value->pwszVal, L"Fake endpoint");
      return S_OK;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }

 private:
  GUID guid_;
};

class Device final : public Fake<IMMDevice> {
 public:
  explicit Device(Endpoint& e) : e_(e) {}
  HRESULT STDMETHODCALLTYPE Activate(REFIID riid, DWORD, PROPVARIANT*, void** out) override {
    if (!IsEqualIID(riid, __uuidof(IAudioClient))) return E_NOINTERFACE;
    ++e_.activations;
    // Every activation starts with an uninitialized client on the same endpoint.
    auto* client = make<FakeClient>(e_);
    *out = static_cast<IAudioClient*>(client);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore** store) override {
    *store = make<Store>(e_.script.guid);
    return S_OK;
  }
  // Eight characters are just enough for "capture" and its terminator.
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(8 * sizeof(WCHAR)));
    lstrcpyW(*id, e_.flow == eRender ? L"render" : L"capture");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }

 private:
  Endpoint& e_;
};

// A list of one device or, when the endpoint pointer is null, of none.
class Collection final : public Fake<IMMDeviceCollection> {
 public:
  explicit Collection(Endpoint* e) : e_(e) {}
  HRESULT STDMETHODCALLTYPE GetCount(UINT* n) override { *n = e_ ? 1 : 0; return S_OK; }
  HRESULT STDMETHODCALLTYPE Item(UINT i, IMMDevice** device) override {
    if (!e_ || i != 0) return E_INVALIDARG;
    *device = make<Device>(*e_);
    return S_OK;
  }

 private:
  Endpoint* e_;
};

class Enumerator final : public Fake<IMMDeviceEnumerator> {
 public:
  explicit Enumerator(World& w) : w_(w) {}
  // Reads the script at each call, so a test can take a device away or bring it back between two
  // enumerations.
  Endpoint* of(EDataFlow flow) {
    Endpoint& e = flow == eRender ? w_.render : w_.capture;
    return e.script.present ? &e : nullptr;
  }
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD, IMMDeviceCollection** out) override {
    *out = make<Collection>(of(flow));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** out) override {
    Endpoint* e = of(flow);
    if (!e) {
      *out = nullptr;
      // The answer WASAPI gives when a direction has no default device.
      return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    *out = make<Device>(*e);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* c) override {
    // Holds one listener without taking a reference; a second registration replaces the first.
    w_.listener = c;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* c) override {
    // The exchange overwrites its first argument when it fails, hence the local copy. A client
    // that is no longer the registered one leaves the current listener in place.
    IMMNotificationClient* expected = c;
    w_.listener.compare_exchange_strong(expected, nullptr);
    return S_OK;
  }

 private:
  World& w_;
};

HRESULT WINAPI fakeCoInitializeEx(LPVOID, DWORD) {
  // Counted even if the scripted result is a failure, so a test should not expect an uninitialize
  // for every count here.
  ++World::current->coInitializes;
  return World::current->coInitializeResult.load();
}
void WINAPI fakeCoUninitialize() { ++World::current->coUninitializes; }
HRESULT fakeCreateEnumerator(IMMDeviceEnumerator** out) {
  *out = make<Enumerator>(*World::current);
  return S_OK;
}
HANDLE WINAPI fakeSetTask(LPCWSTR, LPDWORD index) {
  // A null handle means the thread could not join; such attempts are not counted.
  if (World::current->mmcssRefused) return nullptr;
  ++World::current->mmcssJoins;
  *index = 1;
  return reinterpret_cast<HANDLE>(0x5150);
}
// The one function of the table that tolerates having no world, answering 0.
int64_t fakeMicroseconds() { return World::current ? World::current->microseconds.load() : 0; }

BOOL WINAPI fakeRevertTask(HANDLE) {
  ++World::current->mmcssReverts;
  return TRUE;
}

}  // namespace

// Builds a 32-bit float format. Two channels at 48000 Hz give 8 bytes a frame and 384000 bytes a
// second; a channel count other than two leaves the speaker mask at 0.
WAVEFORMATEXTENSIBLE floatMix(int channels, int rate) {
  WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = static_cast<WORD>(channels);
  x.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  x.Format.wBitsPerSample = 32;
  x.Format.nBlockAlign = static_cast<WORD>(4 * channels);
  x.Format.nAvgBytesPerSec = x.Format.nBlockAlign * x.Format.nSamplesPerSec;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 32;
  x.dwChannelMask = channels == 2 ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT) : 0;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return x;
}

WAVEFORMATEXTENSIBLE int16Mix(int channels, int rate) {
  WAVEFORMATEXTENSIBLE x = floatMix(channels, rate);
  x.Format.wBitsPerSample = 16;
  x.Format.nBlockAlign = static_cast<WORD>(2 * channels);
  // Worked out again after the frame size has changed: stereo at 48000 Hz is 4 bytes a frame and
  // 192000 a second.
  x.Format.nAvgBytesPerSec = x.Format.nBlockAlign * x.Format.nSamplesPerSec;
  x.Samples.wValidBitsPerSample = 16;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

World::World() {
  render.flow = eRender;
  capture.flow = eCapture;
  render.script.mix = floatMix(2, 48000);
  capture.script.mix = floatMix(2, 48000);
  // The two sides have different identifiers so that a mix-up between them shows.
  render.script.guid = GUID{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  capture.script.guid = GUID{0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 9}};
  // Set before the table is installed, because its functions read this pointer.
  current = this;
  table = WasapiApi{&fakeCoInitializeEx, &fakeCoUninitialize, &fakeCreateEnumerator, &fakeSetTask,
                    &fakeRevertTask, &fakeMicroseconds};
  installWasapiApi(&table);
}

World::~World() {
  // Uninstalled first, so that no new call comes in through the table while the objects are being
  // freed.
  installWasapiApi(nullptr);
  current = nullptr;
  // The objects refer to this world's endpoints and therefore go before its members do. Their
  // counters go with them, so the registry is emptied next and a later world counts from zero.
  keep().clear();
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.clear();
}

std::vector<float> World::renderedFloats() {
  std::lock_guard<std::mutex> lock(render.mutex);
  // Copies the bytes under the lock. 3840 bytes give 960 samples, that is 480 stereo frames; bytes
  // that do not fill a sample are dropped.
  std::vector<float> samples(render.rendered.size() / 4);
  std::memcpy(samples.data(), render.rendered.data(), samples.size() * 4);
  return samples;
}

std::vector<int16_t> World::renderedInt16() {
  std::lock_guard<std::mutex> lock(render.mutex);
  std::vector<int16_t> samples(render.rendered.size() / 2);
  std::memcpy(samples.data(), render.rendered.data(), samples.size() * 2);
  return samples;
}

// The frame count is not used: the capture client works it out from the byte length, so that
// should be a multiple of the frame size.
void World::queuePacket(const std::vector<uint8_t>& bytes, UINT32, DWORD flags) {
  std::lock_guard<std::mutex> lock(capture.mutex);
  capture.packets.push_back(bytes);
  capture.packetFlags.push_back(flags);
}

int World::liveObjects() const {
  std::lock_guard<std::mutex> lock(registryMutex);
  int live = 0;
  // A count of zero or below is not live, so an object released too often does not show here as a
  // leak.
  for (auto* refs : registry) live += refs->load() > 0;
  return live;
}

}  // namespace fake_wasapi

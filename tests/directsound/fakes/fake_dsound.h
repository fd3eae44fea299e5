// Fake DirectSound behind the back-end's table of entry points: COM objects
// for the playback and capture devices, their buffers and notify interfaces.
// Every call is recorded with its arguments; any call can be made to fail; the
// bytes in the buffers can be read and written; and the test sets the
// notification events itself, so the service threads run block by block under
// the test's control.
//
// Objects are never freed before the World goes: a test can inspect them after
// the driver let go, and a call on an object that should be gone is recorded
// as misuse instead of crashing.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/directsound/dsound_api.h"

namespace fake_dsound {

// What new buffers hold, so that the bytes the driver wrote stand out.
constexpr uint8_t kUnwrittenByte = 0xA5;

struct Call {
  std::string name;  // "PlaybackBuffer::Lock", "DirectSoundCreate8", ...
  std::vector<uintptr_t> args;
  GUID device;       // for the creation entry points: the identifier passed, if any
};

class World;

// Reference counting shared by the fake objects.
class Counted {
 public:
  Counted(World& world, std::string kind) : world_(world), kind_(std::move(kind)) {}
  virtual ~Counted() = default;
  long refs() const { return refs_.load(); }
  bool destroyed() const { return destroyed_.load(); }
  const std::string& kind() const { return kind_; }

 protected:
  ULONG addRef();
  ULONG release();
  // Records the call; answers the failure the test asked for, or S_OK.
  HRESULT record(const char* method, std::vector<uintptr_t> args = {});
  virtual void onLastRelease() {}

  World& world_;
  std::string kind_;
  std::atomic<long> refs_{1};
  std::atomic<bool> destroyed_{false};
  friend class World;
  friend class FakeDevice;
  friend class FakeCaptureDevice;
};

class FakeNotify final : public IDirectSoundNotify, public Counted {
 public:
  FakeNotify(World& world, std::string kind) : Counted(world, std::move(kind)) {}
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return addRef(); }
  STDMETHOD_(ULONG, Release)() override { return release(); }
  STDMETHOD(SetNotificationPositions)(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;

  std::vector<DSBPOSITIONNOTIFY> positions();

 private:
  std::mutex mutex_;
  std::vector<DSBPOSITIONNOTIFY> positions_;
};

// Memory a buffer locks out in one or two regions, wrapping at its end.
class BufferMemory {
 public:
  explicit BufferMemory(DWORD size) : bytes_(size, kUnwrittenByte) {}
  HRESULT lock(DWORD offset, DWORD count, void** region1, DWORD* bytes1, void** region2,
               DWORD* bytes2);
  std::vector<uint8_t> read(DWORD offset, DWORD count);
  void write(DWORD offset, const void* data, DWORD count);
  DWORD size() const { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> bytes_;
};

class FakeSoundBuffer final : public IDirectSoundBuffer8, public Counted {
 public:
  FakeSoundBuffer(World& world, DWORD size) : Counted(world, "PlaybackBuffer"), memory(size) {}
  // The interface CreateSoundBuffer hands out: the same object, whose table
  // begins with IDirectSoundBuffer's operations.
  IDirectSoundBuffer* asBuffer() { return reinterpret_cast<IDirectSoundBuffer*>(this); }

  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return addRef(); }
  STDMETHOD_(ULONG, Release)() override { return release(); }
  STDMETHOD(GetCaps)(LPDSBCAPS caps) override;
  STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override;
  STDMETHOD(GetFormat)(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override;
  STDMETHOD(GetVolume)(LPLONG volume) override;
  STDMETHOD(GetPan)(LPLONG pan) override;
  STDMETHOD(GetFrequency)(LPDWORD frequency) override;
  STDMETHOD(GetStatus)(LPDWORD status) override;
  STDMETHOD(Initialize)(LPDIRECTSOUND device, LPCDSBUFFERDESC desc) override;
  STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2,
                  LPDWORD bytes2, DWORD flags) override;
  STDMETHOD(Play)(DWORD reserved1, DWORD priority, DWORD flags) override;
  STDMETHOD(SetCurrentPosition)(DWORD position) override;
  STDMETHOD(SetFormat)(LPCWAVEFORMATEX format) override;
  STDMETHOD(SetVolume)(LONG volume) override;
  STDMETHOD(SetPan)(LONG pan) override;
  STDMETHOD(SetFrequency)(DWORD frequency) override;
  STDMETHOD(Stop)() override;
  STDMETHOD(Unlock)(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) override;
  STDMETHOD(Restore)() override;
  STDMETHOD(SetFX)(DWORD count, LPDSEFFECTDESC effects, LPDWORD results) override;
  STDMETHOD(AcquireResources)(DWORD flags, DWORD count, LPDWORD results) override;
  STDMETHOD(GetObjectInPath)(REFGUID object, DWORD index, REFGUID iid, LPVOID* result) override;

  BufferMemory memory;
  std::atomic<long> refsWhenDeviceWent{-1};  // -1 while the device lives
};

class FakeCaptureBuffer final : public IDirectSoundCaptureBuffer8, public Counted {
 public:
  FakeCaptureBuffer(World& world, DWORD size) : Counted(world, "CaptureBuffer"), memory(size) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return addRef(); }
  STDMETHOD_(ULONG, Release)() override { return release(); }
  STDMETHOD(GetCaps)(LPDSCBCAPS caps) override;
  STDMETHOD(GetCurrentPosition)(LPDWORD capture, LPDWORD read) override;
  STDMETHOD(GetFormat)(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override;
  STDMETHOD(GetStatus)(LPDWORD status) override;
  STDMETHOD(Initialize)(LPDIRECTSOUNDCAPTURE device, LPCDSCBUFFERDESC desc) override;
  STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2,
                  LPDWORD bytes2, DWORD flags) override;
  STDMETHOD(Start)(DWORD flags) override;
  STDMETHOD(Stop)() override;
  STDMETHOD(Unlock)(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) override;
  STDMETHOD(GetObjectInPath)(REFGUID object, DWORD index, REFGUID iid, LPVOID* result) override;
  STDMETHOD(GetFXStatus)(DWORD count, LPDWORD status) override;

  BufferMemory memory;
  std::atomic<long> refsWhenDeviceWent{-1};  // -1 while the device lives
};

// A device object ends its buffers with it, as DirectSound's do: what
// references they still have then is kept in refsWhenDeviceWent.
class FakeDevice final : public IDirectSound8, public Counted {
 public:
  explicit FakeDevice(World& world) : Counted(world, "DirectSound8") {}
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return addRef(); }
  STDMETHOD_(ULONG, Release)() override { return release(); }
  STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer,
                               IUnknown* outer) override;
  STDMETHOD(GetCaps)(LPDSCAPS caps) override;
  STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER original, LPLPDIRECTSOUNDBUFFER copy) override;
  STDMETHOD(SetCooperativeLevel)(HWND window, DWORD level) override;
  STDMETHOD(Compact)() override;
  STDMETHOD(GetSpeakerConfig)(LPDWORD config) override;
  STDMETHOD(SetSpeakerConfig)(DWORD config) override;
  STDMETHOD(Initialize)(LPCGUID device) override;
  STDMETHOD(VerifyCertification)(LPDWORD certified) override;

 private:
  void onLastRelease() override;
  std::vector<FakeSoundBuffer*> buffers_;
};

class FakeCaptureDevice final : public IDirectSoundCapture, public Counted {
 public:
  explicit FakeCaptureDevice(World& world) : Counted(world, "DirectSoundCapture8") {}
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override { return addRef(); }
  STDMETHOD_(ULONG, Release)() override { return release(); }
  STDMETHOD(CreateCaptureBuffer)(LPCDSCBUFFERDESC desc, LPDIRECTSOUNDCAPTUREBUFFER* buffer,
                                 LPUNKNOWN outer) override;
  STDMETHOD(GetCaps)(LPDSCCAPS caps) override;
  STDMETHOD(Initialize)(LPCGUID device) override;

 private:
  void onLastRelease() override;
  std::vector<FakeCaptureBuffer*> buffers_;
};

class World {
 public:
  // Installs the fake entry points; the destructor puts back what was there.
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // What GetCaps answers. A failing GetCaps fills the structure anyway, as a
  // careless driver may.
  DSCAPS caps{};
  // SetCooperativeLevel refuses a null window, or one that is no window, as
  // Windows' DirectSound does (Wine's takes it).
  std::atomic<bool> refuseInvalidWindows{false};

  // Devices that exist besides the default ones.
  void addPlaybackDevice(const GUID& device);
  void addCaptureDevice(const GUID& device);

  // The next `times` calls named `name` answer `result` (-1: all of them).
  void fail(const std::string& name, HRESULT result, int times = -1);

  std::vector<Call> calls();
  std::vector<std::string> callNames();
  std::vector<Call> callsNamed(const std::string& name);
  int count(const std::string& name);
  void clearCalls();
  // Calls on objects already gone, and releases past zero.
  std::vector<std::string> misuse();

  // The objects created so far, oldest first.
  std::vector<FakeDevice*> playbackDevices();
  std::vector<FakeCaptureDevice*> captureDevices();
  std::vector<FakeSoundBuffer*> playbackBuffers();
  std::vector<FakeCaptureBuffer*> captureBuffers();
  std::vector<FakeNotify*> notifies();
  // Every device, buffer and notify object has reached its end.
  bool everythingReleased();

  // The copies of what the last buffer creations were given.
  DSBUFFERDESC playbackDesc{};
  WAVEFORMATEX playbackFormat{};
  DSCBUFFERDESC captureDesc{};
  WAVEFORMATEX captureFormat{};

  // The events the driver asked to be notified with, block by block; null
  // until it set them.
  HANDLE playbackEvent(int block);
  HANDLE captureEvent(int block);

  // Used by the fake objects.
  HRESULT record(const std::string& name, std::vector<uintptr_t> args, const GUID* device = nullptr);
  void noteMisuse(const std::string& what);
  template <class T, class... Args>
  T* make(std::vector<std::unique_ptr<T>>& list, Args&&... args) {
    std::lock_guard<std::mutex> lock(mutex_);
    list.emplace_back(new T(*this, std::forward<Args>(args)...));
    return list.back().get();
  }
  HRESULT createDevice(LPCGUID device, LPDIRECTSOUND8* object);
  HRESULT createCaptureDevice(LPCGUID device, LPDIRECTSOUNDCAPTURE8* object);
  HRESULT enumerate(bool capture, LPDSENUMCALLBACKA callback, LPVOID context);
  void rememberPlaybackDesc(const DSBUFFERDESC& desc);
  void rememberCaptureDesc(const DSCBUFFERDESC& desc);

  std::vector<std::unique_ptr<FakeDevice>> devices_;
  std::vector<std::unique_ptr<FakeCaptureDevice>> captureDevices_;
  std::vector<std::unique_ptr<FakeSoundBuffer>> playbackBuffers_;
  std::vector<std::unique_ptr<FakeCaptureBuffer>> captureBuffers_;
  std::vector<std::unique_ptr<FakeNotify>> notifies_;

 private:
  struct Failure {
    std::string name;
    HRESULT result;
    int remaining;  // -1: without end
  };
  HANDLE eventOf(const std::string& kind, int block);
  template <class T>
  std::vector<T*> snapshot(const std::vector<std::unique_ptr<T>>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<T*> result;
    for (const auto& item : list) result.push_back(item.get());
    return result;
  }

  std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<Failure> failures_;
  std::vector<std::string> misuse_;
  std::vector<GUID> playbackDeviceIds_;
  std::vector<GUID> captureDeviceIds_;
  DirectSoundApi table_;
  const DirectSoundApi* previous_;
  World* outer_;  // a world this one stands in front of, if any
};

}  // namespace fake_dsound

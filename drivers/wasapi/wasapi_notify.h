// Hears when the system's default endpoint changes, for a run that follows
// the default device: the back-end is then reloaded on the host's thread.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>

#include <atomic>

class DefaultDeviceWatch final : public IMMNotificationClient {
 public:
  // `changed` is called on the system's notification thread, for a change
  // of the default endpoint of `role` in a direction whose `followed` flag
  // is set ([0] render, [1] capture); it must return promptly.
  DefaultDeviceWatch(ERole role, void (*changed)(void* context), void* context)
      : role_(role), changed_(changed), context_(context) {}

  std::atomic<bool> followed[2] = {{false}, {false}};

  // Registers with `enumerator` for the life of a run; false when refused.
  bool watch(IMMDeviceEnumerator* enumerator);
  void unwatch();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  // Owned by the driver, never freed through its count.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

 private:
  ERole role_;
  void (*changed_)(void*);
  void* context_;
  IMMDeviceEnumerator* enumerator_ = nullptr;
};

/*
 * Passes a change of the default endpoint to the callback given at construction, once role and
 * direction match what the run follows.
 */
#include "drivers/wasapi/wasapi_notify.h"

HRESULT STDMETHODCALLTYPE DefaultDeviceWatch::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IMMNotificationClient))) {
    *out = static_cast<IMMNotificationClient*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

bool DefaultDeviceWatch::watch(IMMDeviceEnumerator* enumerator) {
  unwatch();
  if (!enumerator || FAILED(enumerator->RegisterEndpointNotificationCallback(this))) return false;
  // The reference keeps the enumerator alive until unwatch, which must unregister from this same
  // object before releasing it.
  enumerator->AddRef();
  enumerator_ = enumerator;
  return true;
}

void DefaultDeviceWatch::unwatch() {
  if (!enumerator_) return;
  enumerator_->UnregisterEndpointNotificationCallback(this);
  enumerator_->Release();
  enumerator_ = nullptr;
}

HRESULT STDMETHODCALLTYPE DefaultDeviceWatch::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) {
  // Windows reports a change per role, so other roles are dropped here to avoid repeated
  // callbacks.
  if (role != role_ || (flow != eRender && flow != eCapture)) return S_OK;
  if (followed[flow == eRender ? 0 : 1].load()) changed_(context_);
  return S_OK;
}

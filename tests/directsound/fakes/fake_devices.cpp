// The fake device objects: playback (IDirectSound8) and capture.
#include <cstring>

#include "tests/directsound/fakes/fake_dsound.h"

namespace fake_dsound {

namespace {
// Call::args holds integers, so pointers are stored by address; a null one shows up as 0.
uintptr_t word(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
}  // namespace

// --- playback device ------------------------------------------------------

HRESULT FakeDevice::QueryInterface(REFIID iid, void** object) {
  *object = nullptr;
  record("QueryInterface");
  // A refused interface leaves *object null and the count untouched; an accepted one gives the
  // caller a reference of its own to release.
  if (iid != IID_IUnknown && iid != IID_IDirectSound8 && iid != IID_IDirectSound) return E_NOINTERFACE;
  ++refs_;
  *object = static_cast<IDirectSound8*>(this);
  return S_OK;
}

HRESULT FakeDevice::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPLPDIRECTSOUNDBUFFER buffer,
                                      IUnknown* outer) {
  *buffer = nullptr;
  // Logged before any check, so refused creations are in the log too. desc is read here, so it
  // must not be null.
  const HRESULT result =
      record("CreateSoundBuffer", {desc->dwSize, desc->dwFlags, desc->dwBufferBytes, word(outer)});
  // Kept before the failure checks, so a test can look at the description of a creation that was
  // refused.
  world_.rememberPlaybackDesc(*desc);
  if (FAILED(result)) return result;
  if (desc->dwBufferBytes == 0 || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  // The world's list owns the buffer; *buffer and buffers_ hold plain pointers, which stay valid
  // until the World goes.
  FakeSoundBuffer* created = world_.make(world_.playbackBuffers_, desc->dwBufferBytes);
  buffers_.push_back(created);
  *buffer = created->asBuffer();
  // Returning result instead of a plain S_OK lets a requested success code such as S_FALSE
  // through, with the buffer created.
  return result;
}

HRESULT FakeDevice::GetCaps(LPDSCAPS caps) {
  const HRESULT result = record("GetCaps", {caps->dwSize});
  if (caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  *caps = world_.caps;
  // The assignment copied world_.caps whole, dwSize included, so the size is set again in case a
  // test replaced caps.
  caps->dwSize = sizeof(DSCAPS);
  return result;
}

HRESULT FakeDevice::SetCooperativeLevel(HWND window, DWORD level) {
  const HRESULT result = record("SetCooperativeLevel", {word(window), level});
  // A requested result other than S_OK wins over the window check. IsWindow is false for null, so
  // null is refused here as well.
  if (result == S_OK && world_.refuseInvalidWindows.load() && !IsWindow(window)) {
    return DSERR_INVALIDPARAM;
  }
  return result;
}

// The count must be read before it is zeroed: a buffer with 2 references left keeps 2 in
// refsWhenDeviceWent and then stands at refs_ 0, destroyed.
void FakeDevice::onLastRelease() {
  for (FakeSoundBuffer* buffer : buffers_) {
    buffer->refsWhenDeviceWent = buffer->refs_.load();
    buffer->refs_ = 0;
    buffer->destroyed_ = true;
  }
}

HRESULT FakeDevice::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) { record("DuplicateSoundBuffer"); return E_NOTIMPL; }
HRESULT FakeDevice::Compact() { record("Compact"); return E_NOTIMPL; }
HRESULT FakeDevice::GetSpeakerConfig(LPDWORD) { record("GetSpeakerConfig"); return E_NOTIMPL; }
HRESULT FakeDevice::SetSpeakerConfig(DWORD) { record("SetSpeakerConfig"); return E_NOTIMPL; }
HRESULT FakeDevice::Initialize(LPCGUID) { record("Initialize"); return E_NOTIMPL; }
HRESULT FakeDevice::VerifyCertification(LPDWORD) { record("VerifyCertification"); return E_NOTIMPL; }

// --- capture device -------------------------------------------------------

HRESULT FakeCaptureDevice::QueryInterface(REFIID iid, void** object) {
  *object = nullptr;
  record("QueryInterface");
  if (iid != IID_IUnknown && iid != IID_IDirectSoundCapture) return E_NOINTERFACE;
  ++refs_;
  *object = static_cast<IDirectSoundCapture*>(this);
  return S_OK;
}

HRESULT FakeCaptureDevice::CreateCaptureBuffer(LPCDSCBUFFERDESC desc,
                                               LPDIRECTSOUNDCAPTUREBUFFER* buffer, LPUNKNOWN outer) {
  *buffer = nullptr;
  // dwFXCount lies beyond the end of the shorter DSCBUFFERDESC1, so desc must point to a full
  // DSCBUFFERDESC.
  const HRESULT result = record("CreateCaptureBuffer", {desc->dwSize, desc->dwFlags, desc->dwBufferBytes,
                                                        desc->dwFXCount, word(outer)});
  world_.rememberCaptureDesc(*desc);
  if (FAILED(result)) return result;
  // Only a zero size is refused; there is no upper bound as for playback buffers.
  if (desc->dwBufferBytes == 0) return DSERR_INVALIDPARAM;
  FakeCaptureBuffer* created = world_.make(world_.captureBuffers_, desc->dwBufferBytes);
  buffers_.push_back(created);
  *buffer = created;
  return result;
}

void FakeCaptureDevice::onLastRelease() {
  for (FakeCaptureBuffer* buffer : buffers_) {
    buffer->refsWhenDeviceWent = buffer->refs_.load();
    buffer->refs_ = 0;
    buffer->destroyed_ = true;
  }
}

HRESULT FakeCaptureDevice::GetCaps(LPDSCCAPS) { record("GetCaps"); return E_NOTIMPL; }
HRESULT FakeCaptureDevice::Initialize(LPCGUID) { record("Initialize"); return E_NOTIMPL; }

}  // namespace fake_dsound

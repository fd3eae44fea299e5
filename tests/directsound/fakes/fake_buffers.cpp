// The fake buffers and notify objects.
#include <cstring>

#include "tests/directsound/fakes/fake_dsound.h"

namespace fake_dsound {

namespace {
// Lets pointers and event handles share one list of recorded arguments with offsets, sizes and
// flags.
uintptr_t word(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
}  // namespace

// A call after the end is noted as misuse but still recorded and counted, so the test goes on and
// can report it.
ULONG Counted::addRef() {
  if (destroyed_) world_.noteMisuse(kind_ + "::AddRef after its end");
  world_.record(kind_ + "::AddRef", {});
  return static_cast<ULONG>(++refs_);
}

ULONG Counted::release() {
  // Recorded before the check, so a surplus release appears in the call log too.
  world_.record(kind_ + "::Release", {});
  // A surplus release leaves the count alone and answers 0; otherwise the count would turn
  // negative and the last-release step could run again.
  if (destroyed_ || refs_.load() <= 0) {
    world_.noteMisuse(kind_ + "::Release past its end");
    return 0;
  }
  // The result of the decrement is kept and tested, not read again, so when two threads release at
  // once only one of them sees 0.
  const long left = --refs_;
  if (left == 0) {
    // Marked before the hook runs. The object is not deleted here, so a later call still reaches
    // it and is noted as misuse.
    destroyed_ = true;
    onLastRelease();
  }
  return static_cast<ULONG>(left);
}

// Builds the name tests use to count calls or arm failures, such as PlaybackBuffer::Lock. The
// world's answer is handed back, and a caller that finds a failure in it returns before doing its
// work.
HRESULT Counted::record(const char* method, std::vector<uintptr_t> args) {
  const std::string name = kind_ + "::" + method;
  if (destroyed_) world_.noteMisuse(name + " after its end");
  return world_.record(name, std::move(args));
}

// --- notify ---------------------------------------------------------------

HRESULT FakeNotify::QueryInterface(REFIID iid, void** object) {
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IDirectSoundNotify) return E_NOINTERFACE;
  // Goes through addRef, so this query appears in the log as an AddRef on the notify object.
  addRef();
  *object = static_cast<IDirectSoundNotify*>(this);
  return S_OK;
}

HRESULT FakeNotify::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
  // The arguments are flattened to the count, then offset and event for each position: two
  // positions give five values.
  std::vector<uintptr_t> args{count};
  for (DWORD i = 0; i < count; ++i) {
    args.push_back(positions[i].dwOffset);
    args.push_back(word(positions[i].hEventNotify));
  }
  const HRESULT result = record("SetNotificationPositions", args);
  // A failed call leaves the earlier positions in place.
  if (FAILED(result)) return result;
  std::lock_guard<std::mutex> lock(mutex_);
  // The array is copied, as the caller's own may be gone once the call returns.
  positions_.assign(positions, positions + count);
  return result;
}

std::vector<DSBPOSITIONNOTIFY> FakeNotify::positions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return positions_;
}

// --- memory ---------------------------------------------------------------

HRESULT BufferMemory::lock(DWORD offset, DWORD count, void** region1, DWORD* bytes1, void** region2,
                           DWORD* bytes2) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DWORD size = static_cast<DWORD>(bytes_.size());
  // An offset equal to the size is refused, as is a count of 0 or one larger than the whole
  // buffer, so the range can wrap at most once.
  if (offset >= size || count == 0 || count > size) return DSERR_INVALIDPARAM;
  // With 36864 bytes, offset 30000 and count 10000, the first region has 6864 bytes and the second
  // has the remaining 3136 from the start of the buffer. Comparing against size - offset cannot
  // overflow, because offset is below size here.
  const DWORD first = count < size - offset ? count : size - offset;
  *region1 = bytes_.data() + offset;
  *bytes1 = first;
  // The second region may be left out by the caller; when the range does not wrap it is null with
  // 0 bytes.
  if (region2) *region2 = first < count ? bytes_.data() : nullptr;
  if (bytes2) *bytes2 = count - first;
  return DS_OK;
}

// Returns a copy made under the mutex. There is no wrapping and no range check, so offset + count
// must stay within the buffer.
std::vector<uint8_t> BufferMemory::read(DWORD offset, DWORD count) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<uint8_t>(bytes_.begin() + offset, bytes_.begin() + offset + count);
}

// The range must fit in the buffer, as for read.
void BufferMemory::write(DWORD offset, const void* data, DWORD count) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(bytes_.data() + offset, data, count);
}

// --- playback buffer ------------------------------------------------------

HRESULT FakeSoundBuffer::QueryInterface(REFIID iid, void** object) {
  *object = nullptr;
  if (iid == IID_IDirectSoundNotify) {
    const HRESULT result = record("QueryInterface(IDirectSoundNotify)");
    // An armed failure returns here, before a notify object is made, and *object stays null.
    if (FAILED(result)) return result;
    *object = static_cast<IDirectSoundNotify*>(world_.make(world_.notifies_, "PlaybackNotify"));
    return S_OK;
  }
  if (iid == IID_IDirectSoundBuffer8 || iid == IID_IDirectSoundBuffer || iid == IID_IUnknown) {
    const HRESULT result = record(iid == IID_IDirectSoundBuffer8 ? "QueryInterface(IDirectSoundBuffer8)"
                                                                 : "QueryInterface(IDirectSoundBuffer)");
    if (FAILED(result)) return result;
    // Raised directly and not through addRef, so the log shows the query alone; the caller still
    // owes one Release for it.
    ++refs_;
    *object = static_cast<IDirectSoundBuffer8*>(this);
    return S_OK;
  }
  record("QueryInterface(other)");
  return E_NOINTERFACE;
}

HRESULT FakeSoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1,
                              LPVOID* region2, LPDWORD bytes2, DWORD flags) {
  // The offset goes first, where tests look for it in the recorded arguments.
  const HRESULT result = record("Lock", {offset, bytes, flags});
  // An armed failure leaves the caller's region pointers and sizes untouched.
  if (FAILED(result)) return result;
  return memory.lock(offset, bytes, region1, bytes1, region2, bytes2);
}

HRESULT FakeSoundBuffer::Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) {
  // Nothing is copied back: the locked regions point into the buffer's own memory, so the data is
  // already there.
  return record("Unlock", {word(region1), bytes1, word(region2), bytes2});
}

HRESULT FakeSoundBuffer::Play(DWORD reserved1, DWORD priority, DWORD flags) {
  return record("Play", {reserved1, priority, flags});
}

HRESULT FakeSoundBuffer::Stop() { return record("Stop"); }
HRESULT FakeSoundBuffer::Restore() { return record("Restore"); }

// What the back-end never calls answers "not supported", and is still recorded.
HRESULT FakeSoundBuffer::GetCaps(LPDSBCAPS) { record("GetCaps"); return E_NOTIMPL; }
// The recorded answer is ignored in these stubs, so arming a failure for one of them does not
// change its result.
HRESULT FakeSoundBuffer::GetCurrentPosition(LPDWORD, LPDWORD) { record("GetCurrentPosition"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) { record("GetFormat"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::GetVolume(LPLONG) { record("GetVolume"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::GetPan(LPLONG) { record("GetPan"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::GetFrequency(LPDWORD) { record("GetFrequency"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::GetStatus(LPDWORD) { record("GetStatus"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) { record("Initialize"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::SetCurrentPosition(DWORD) { record("SetCurrentPosition"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::SetFormat(LPCWAVEFORMATEX) { record("SetFormat"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::SetVolume(LONG) { record("SetVolume"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::SetPan(LONG) { record("SetPan"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::SetFrequency(DWORD) { record("SetFrequency"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::SetFX(DWORD, LPDSEFFECTDESC, LPDWORD) { record("SetFX"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::AcquireResources(DWORD, DWORD, LPDWORD) { record("AcquireResources"); return E_NOTIMPL; }
HRESULT FakeSoundBuffer::GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) { record("GetObjectInPath"); return E_NOTIMPL; }

// --- capture buffer -------------------------------------------------------

HRESULT FakeCaptureBuffer::QueryInterface(REFIID iid, void** object) {
  *object = nullptr;
  // The notify object is a separate one with its own count, so this branch leaves the capture
  // buffer's refs_ alone.
  if (iid == IID_IDirectSoundNotify) {
    const HRESULT result = record("QueryInterface(IDirectSoundNotify)");
    if (FAILED(result)) return result;
    *object = static_cast<IDirectSoundNotify*>(world_.make(world_.notifies_, "CaptureNotify"));
    return S_OK;
  }
  // All three ids lead to this same object and add one reference to it; only the recorded name
  // tells the newest interface from the other two.
  if (iid == IID_IDirectSoundCaptureBuffer8 || iid == IID_IDirectSoundCaptureBuffer ||
      iid == IID_IUnknown) {
    const HRESULT result =
        record(iid == IID_IDirectSoundCaptureBuffer8 ? "QueryInterface(IDirectSoundCaptureBuffer8)"
                                                     : "QueryInterface(IDirectSoundCaptureBuffer)");
    if (FAILED(result)) return result;
    ++refs_;
    *object = static_cast<IDirectSoundCaptureBuffer8*>(this);
    return S_OK;
  }
  record("QueryInterface(other)");
  return E_NOINTERFACE;
}

HRESULT FakeCaptureBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1,
                                LPVOID* region2, LPDWORD bytes2, DWORD flags) {
  const HRESULT result = record("Lock", {offset, bytes, flags});
  if (FAILED(result)) return result;
  // The same memory rules apply as for playback, so a capture block that runs past the end would
  // also come back as two regions.
  return memory.lock(offset, bytes, region1, bytes1, region2, bytes2);
}

HRESULT FakeCaptureBuffer::Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) {
  return record("Unlock", {word(region1), bytes1, word(region2), bytes2});
}

HRESULT FakeCaptureBuffer::Start(DWORD flags) { return record("Start", {flags}); }
HRESULT FakeCaptureBuffer::Stop() { return record("Stop"); }

// As in the playback buffer, these calls are logged and then refused whatever the log answers.
HRESULT FakeCaptureBuffer::GetCaps(LPDSCBCAPS) { record("GetCaps"); return E_NOTIMPL; }
HRESULT FakeCaptureBuffer::GetCurrentPosition(LPDWORD, LPDWORD) { record("GetCurrentPosition"); return E_NOTIMPL; }
HRESULT FakeCaptureBuffer::GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) { record("GetFormat"); return E_NOTIMPL; }
HRESULT FakeCaptureBuffer::GetStatus(LPDWORD) { record("GetStatus"); return E_NOTIMPL; }
HRESULT FakeCaptureBuffer::Initialize(LPDIRECTSOUNDCAPTURE, LPCDSCBUFFERDESC) { record("Initialize"); return E_NOTIMPL; }
HRESULT FakeCaptureBuffer::GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) { record("GetObjectInPath"); return E_NOTIMPL; }
HRESULT FakeCaptureBuffer::GetFXStatus(DWORD, LPDWORD) { record("GetFXStatus"); return E_NOTIMPL; }

}  // namespace fake_dsound

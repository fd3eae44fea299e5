#include "drivers/directsound/ds_block_copy.h"

#include <cstring>

namespace {
// DirectSound never hands out more than was asked for; a driver that did
// must not make us run past the end of our own store.
void clampRegions(DWORD bytes, DWORD& first, DWORD& second) {
  if (first > bytes) first = bytes;
  if (second > bytes - first) second = bytes - first;
}

// A capture buffer has no Restore: a lost one is only locked again.
void restoreBuffer(IDirectSoundBuffer8* buffer) { buffer->Restore(); }
void restoreBuffer(IDirectSoundCaptureBuffer8*) {}

// The regions one Lock hands out, capped at the requested byte count.
struct Regions {
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0;
  DWORD secondBytes = 0;
  DWORD copyFirst = 0;
  DWORD copySecond = 0;
};

// Locks `bytes` at `offset`; a lost buffer is locked once more, after a
// Restore where the buffer has one (the playback buffer).
template <class Buffer>
bool lockBlock(Buffer* buffer, DWORD offset, DWORD bytes, Regions& r) {
  HRESULT result =
      buffer->Lock(offset, bytes, &r.first, &r.firstBytes, &r.second, &r.secondBytes, 0);
  if (result == DSERR_BUFFERLOST) {
    restoreBuffer(buffer);  // the second Lock tells whether it worked
    result = buffer->Lock(offset, bytes, &r.first, &r.firstBytes, &r.second, &r.secondBytes, 0);
  }
  if (FAILED(result)) return false;
  r.copyFirst = r.first ? r.firstBytes : 0;
  r.copySecond = r.second ? r.secondBytes : 0;
  clampRegions(bytes, r.copyFirst, r.copySecond);
  return true;
}

template <class Buffer>
int unlockBlock(Buffer* buffer, const Regions& r) {
  return FAILED(buffer->Unlock(r.first, r.firstBytes, r.second, r.secondBytes)) ? 0 : 1;
}

}  // namespace

int writePlaybackBlock(IDirectSoundBuffer8* buffer, DWORD offset, const int16_t* source,
                       DWORD bytes) {
  Regions r;
  if (!lockBlock(buffer, offset, bytes, r)) return 0;
  const uint8_t* from = reinterpret_cast<const uint8_t*>(source);
  if (r.copyFirst) std::memcpy(r.first, from, r.copyFirst);
  if (r.copySecond) std::memcpy(r.second, from + r.copyFirst, r.copySecond);
  return unlockBlock(buffer, r);
}

int readCaptureBlock(IDirectSoundCaptureBuffer8* buffer, DWORD offset, int16_t* destination,
                     DWORD bytes) {
  Regions r;
  if (!lockBlock(buffer, offset, bytes, r)) return 0;
  uint8_t* to = reinterpret_cast<uint8_t*>(destination);
  if (r.copyFirst) std::memcpy(to, r.first, r.copyFirst);
  if (r.copySecond) std::memcpy(to + r.copyFirst, r.second, r.copySecond);
  return unlockBlock(buffer, r);
}

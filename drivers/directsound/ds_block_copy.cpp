#include "drivers/directsound/ds_block_copy.h"

#include <cstring>

namespace {
// DirectSound never hands out more than was asked for; a driver that did
// must not make us run past the end of our own store.
void clampRegions(DWORD bytes, DWORD& first, DWORD& second) {
  if (first > bytes) first = bytes;
  if (second > bytes - first) second = bytes - first;
}
}  // namespace

int writePlaybackBlock(IDirectSoundBuffer8* buffer, DWORD offset, const int16_t* source,
                       DWORD bytes) {
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  HRESULT result = buffer->Lock(offset, bytes, &region1, &bytes1, &region2, &bytes2, 0);
  if (result == DSERR_BUFFERLOST) {
    buffer->Restore();  // the second Lock tells whether it worked
    result = buffer->Lock(offset, bytes, &region1, &bytes1, &region2, &bytes2, 0);
  }
  if (FAILED(result)) return 0;

  DWORD copy1 = region1 ? bytes1 : 0;
  DWORD copy2 = region2 ? bytes2 : 0;
  clampRegions(bytes, copy1, copy2);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(source);
  if (copy1) std::memcpy(region1, from, copy1);
  if (copy2) std::memcpy(region2, from + copy1, copy2);
  return FAILED(buffer->Unlock(region1, bytes1, region2, bytes2)) ? 0 : 1;
}

int readCaptureBlock(IDirectSoundCaptureBuffer8* buffer, DWORD offset, int16_t* destination,
                     DWORD bytes) {
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  HRESULT result = buffer->Lock(offset, bytes, &region1, &bytes1, &region2, &bytes2, 0);
  if (result == DSERR_BUFFERLOST) {
    result = buffer->Lock(offset, bytes, &region1, &bytes1, &region2, &bytes2, 0);
  }
  if (FAILED(result)) return 0;

  DWORD copy1 = region1 ? bytes1 : 0;
  DWORD copy2 = region2 ? bytes2 : 0;
  clampRegions(bytes, copy1, copy2);
  uint8_t* to = reinterpret_cast<uint8_t*>(destination);
  if (copy1) std::memcpy(to, region1, copy1);
  if (copy2) std::memcpy(to + copy1, region2, copy2);
  return FAILED(buffer->Unlock(region1, bytes1, region2, bytes2)) ? 0 : 1;
}

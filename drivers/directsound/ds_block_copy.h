// One block between a sample store and a looping DirectSound buffer. The
// range may wrap the buffer's end, in which case DirectSound hands out two
// regions; the bytes are copied as they are.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>

// 1 when the block was written, 0 otherwise. A lost buffer is restored and
// locked once more.
int writePlaybackBlock(IDirectSoundBuffer8* buffer, DWORD offset, const int16_t* source,
                       DWORD bytes);

// 1 when the block was read, 0 otherwise. A lost buffer is locked once more
// (a capture buffer has nothing to restore).
int readCaptureBlock(IDirectSoundCaptureBuffer8* buffer, DWORD offset, int16_t* destination,
                     DWORD bytes);

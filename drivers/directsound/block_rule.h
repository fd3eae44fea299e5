// How many frames the DirectSound back-end moves per block. A block is a
// whole number of host frames and at least about 92.9 ms (4096 frames at
// 44100 Hz) long, so that the service threads wake rarely enough to keep up on
// a busy machine while the host still sees whole frames.
#pragma once

#include <cstdint>

struct BlockShape {
  int32_t blockLength;     // frames per block
  int32_t framesPerBlock;  // host frames per block
};

// frameSize and sampleRate must be > 0.
BlockShape blockShapeFor(int32_t frameSize, int32_t sampleRate);

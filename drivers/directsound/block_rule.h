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

// The longest block a run makes its stores for: 1,048,576 frames (21.8 s at
// 48000 Hz). A run holds about 36 bytes per block frame (the ring, the
// capture store, two interleave stores and both DirectSound buffers of two
// blocks), so about 38 MB at this bound. A frame size or rate whose block
// would be longer is refused like any other refused value.
constexpr int32_t kLongestBlock = 1 << 20;

// frameSize and sampleRate must be > 0.
bool blockWithinBound(int32_t frameSize, int32_t sampleRate);

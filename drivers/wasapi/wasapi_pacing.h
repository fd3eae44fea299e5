// The WASAPI back-end's arithmetic of blocks, periods and latencies, apart
// from any device so that a test can check it value by value.
//
// The device wakes the back-end once a period (about 10 ms); the host is
// told of a block of whole host frames, as many as fit in one period and at
// least one. Render and capture move any number of frames per wake, so a
// block is ready when the frames moved cross a block boundary, however many
// wakes that took.
#pragma once

#include <cstdint>

// 100-nanosecond units, as WASAPI counts durations.
using Duration100ns = int64_t;

struct WasapiBlock {
  int32_t blockLength;     // frames per block
  int32_t framesPerBlock;  // host frames per block
};

// frameSize and periodFrames must be > 0.
WasapiBlock wasapiBlockFor(int32_t frameSize, int32_t periodFrames);

// A period in frames at `rate`, to the nearest frame; at least 1.
int32_t periodFramesFor(Duration100ns period, int32_t rate);
// The period, in 100 ns, of a buffer of `frames` at `rate`, rounded to the
// nearest unit: what an exclusive stream asks for again after the device
// answered that the period it was asked for is not aligned.
Duration100ns alignedPeriod(uint32_t frames, int32_t rate);
// The period the back-end assumes before a device has told its own: 10 ms.
constexpr Duration100ns kAssumedPeriod = 100000;

// How far ahead of the device a block is placed that came too late for its
// place (or the first one, when nothing placed it): one block and the
// widest placement margin (placementMargin), counted from the end of what
// has played when it is handed over.
int32_t renderCushion(int32_t blockLength, int32_t wakeTakesMost, int32_t periodFrames);
// What the render side keeps queued in the device each wake: three
// periods, no more than the device's buffer holds. Two were not enough on a
// loaded machine: a wake more than 20 ms late found the device played dry.
int32_t renderQueueTarget(int32_t periodFrames, int32_t bufferFrames);
// What the render side queues in the device before it starts: two
// periods, no more than the device's buffer holds. Measured under Wine, a
// start with the whole three periods made every round trip a period
// longer than the latencies reported, at every frame size; two do not.
int32_t renderStartQueue(int32_t periodFrames, int32_t bufferFrames);
// The frames a wake hands the render device: what tops its queue
// (`padding` frames) up to `target`, no more than its buffer has free.
int32_t renderFramesWanted(int32_t padding, int32_t target, int32_t bufferFrames);

// Where the host's first block of a run plays, in render frames, placed
// when the host is first told of a block. The side that paces tells the
// host of block b once it has moved (b + 1) blocks of frames; then the
// render side has `taken` frames and the pacing side is `pastFirstEnd`
// frames past the end of block 0. Block b plays from the place of block 0
// plus b blocks on, so the host's frames keep ahead of the render side as
// long as it stays within `margin` of where it stood against the pacing
// side then (placementMargin).
uint64_t firstBlockFrame(uint64_t taken, int64_t pastFirstEnd, int32_t margin);
// The margin: the most one wake hands the render device (`wakeTakesMost`)
// when the render side paces. When capture paces, the render side's count
// also wanders against the capture side's by what each device moves at a
// time: the capture packets of a period more.
int32_t placementMargin(bool capturePaces, int32_t wakeTakesMost, int32_t periodFrames);

// The frames a render device played of nothing: `elapsedUs` after a wake
// left `queued` frames in it, at `rate`. Zero while the queue lasted.
int64_t framesRunDry(int64_t elapsedUs, int32_t rate, int64_t queued);

// How long a wait may see no event while streaming before the device counts
// as stopped: ten periods, at least 200 ms.
uint32_t silenceTimeoutMs(int32_t periodFrames, int32_t rate);
// A polled stream's wait between two looks at the device: one period, at
// least 1 ms.
uint32_t pollIntervalMs(int32_t periodFrames, int32_t rate);

// Latencies the host is told, in frames. Output: from a block handed over
// to its first frame leaving the device, the placement margin, plus what is
// queued in the device. Input: a frame waits up to a block for its block to
// be complete, after up to a period in the device.
int32_t outputLatencyFrames(int32_t margin, int32_t queueTarget);
int32_t inputLatencyFrames(int32_t blockLength, int32_t periodFrames);

// Blocks completed when a count of frames moved goes from `before` to
// `after` (after >= before).
int64_t blocksCrossed(uint64_t before, uint64_t after, int32_t blockLength);

// The time stamp of the run's block number `block`: its start in card time,
// counted in frames, in whole milliseconds.
int32_t blockStampMs(int64_t block, int32_t blockLength, int32_t rate);

// Which side tells the host of each block. The capture side paces while the
// card input side is in use; otherwise the render side does. A direction
// that did not open leaves the pacing to the other for every side in use.
bool capturePaces(int32_t sides, bool renderOpen, bool captureOpen);
bool renderPaces(int32_t sides, bool renderOpen, bool captureOpen);

// The directions a run opens: those of the card sides in use, so that a
// run that only plays opens no capture endpoint (nor its engine thread),
// and a run that only records no render endpoint. With no side in use yet
// both open, as either may be asked for.
struct StreamDirections {
  bool render;
  bool capture;
};
StreamDirections directionsFor(int32_t sides);

// The frame sizes and rates the back-end takes: a frame size up to
// 1,048,576 frames, rates from 8000 to 384000 Hz.
constexpr int32_t kLongestFrameSize = 1 << 20;
bool wasapiFrameSizeTaken(int32_t frames);
bool wasapiRateTaken(int32_t hertz);

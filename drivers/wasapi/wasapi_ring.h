// Both ends of the WASAPI hand-over, in the device's own sample format.
//
// Each ring is a run of slots of one block of interleaved frames, worked
// under each slot's own lock, and addressed by absolute frame numbers since
// the run began: frame f lies in slot (f / block) % slots. A frame therefore
// keeps its place in time: the render side plays the host's frame f at
// device frame f whether the host was early or late, and a frame that came
// too late is dropped instead of delaying every later one. The latencies the
// back-end reports hold for the whole run.
//
// Every store exists from allocate to release, one run long; nothing here
// allocates, logs or waits on anything but a slot's lock while streaming.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "drivers/conversion_kernels.h"

struct ChannelView;

// The device's sample format as the rings convert it.
struct DeviceSamples {
  int channels;        // interleaved channels per frame, 1 to CardPort::kMaxChannels
  int bytesPerSample;  // 2, 3 or 4
  sample_conversion::FromHostBlock fromHost;
  sample_conversion::ToHostBlock toHost;
};

// Slots of one block of interleaved frames with a lock each.
class FrameSlots {
 public:
  FrameSlots() = default;
  ~FrameSlots();
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;

  // `slots` slots of `blockLength` frames of `frameBytes`, all zero; false
  // when memory is short (what was made stays until release).
  bool allocate(int32_t slots, int32_t blockLength, int32_t frameBytes);
  void release();
  bool allocated() const { return memory_ != nullptr; }
  // Every frame back to zero.
  void clear();

  // Frames [first, first + count) in from `from` or out to `to`, a slot's
  // lock at a time; a null `from` writes silence.
  void put(uint64_t first, const uint8_t* from, int32_t count);
  void get(uint64_t first, uint8_t* to, int32_t count);

  int64_t capacity() const { return static_cast<int64_t>(slots_) * blockLength_; }
  int32_t blockLength() const { return blockLength_; }

 private:
  uint8_t* memory_ = nullptr;
  CRITICAL_SECTION* locks_ = nullptr;
  int32_t slots_ = 0;
  int32_t blockLength_ = 0;
  int32_t frameBytes_ = 0;
};

// What the card output side writes and the service thread plays.
class RenderRing {
 public:
  RenderRing() = default;
  ~RenderRing();
  RenderRing(const RenderRing&) = delete;
  RenderRing& operator=(const RenderRing&) = delete;

  // Stores for blocks of `blockLength`, with room for the cushion, a block
  // being handed over and the most frames one wake takes (`largestTake`).
  bool allocate(const DeviceSamples& format, int32_t blockLength, int32_t cushion,
                int32_t largestTake);
  void release();
  // A new run: the device plays silence until the host's first block.
  void restart();
  // The service thread's side, before it first tells the host of a block:
  // the host's first block plays from device frame `frame` on. Without it
  // (or when the host handed a block over before), the first block is
  // placed one cushion after the end of what has played when it comes.
  void placeFirstBlock(uint64_t frame);

  // The host's side. A frame goes into the block being written at
  // `position` (moved on, back to 0 at the block's end, when the block is
  // handed to the device); false when there is no channel to write.
  bool writeFrame(const ChannelView* channels, int count, int32_t& position);
  // Clears the first `frames` of the block being written, first `count` channels.
  void silence(int count, int32_t frames);

  // The service thread's side: the next `frames` device frames into `to`,
  // interleaved. Frames the host has not delivered are silence. Answers how
  // many of them were not delivered.
  int32_t take(uint8_t* to, int32_t frames);

  // Frames played since the restart.
  uint64_t framesTaken() const { return read_.load(); }
  // Frames handed over and not yet played (negative: the host is behind).
  int64_t framesQueued() const;
  // Blocks the host completed too late to play where they belonged (each
  // then plays one cushion after the present, so the latency stays the
  // reported one) or that found the ring full.
  int64_t blocksDropped() const { return dropped_.load(); }
  // Frames that played as silence where the host's frames were due (from
  // its first block's place on: the silence before it is the cushion), and
  // the runs of them: each run is one dropout, whether a whole block came
  // late or only its head.
  int64_t framesStarved() const { return starved_.load(); }
  int64_t gaps() const { return gaps_.load(); }
  // Blocks that found the ring full (the host ran ahead of the device).
  int64_t overflows() const { return overflows_.load(); }

 private:
  void commitBlock();

  DeviceSamples format_{};
  FrameSlots slots_;
  int32_t blockLength_ = 0;
  int32_t cushion_ = 0;
  bool anchored_ = false;  // the writer's: its first block of the run was placed
  uint8_t* staging_ = nullptr;     // [channel][frame] of the block being written
  uint8_t* interleave_ = nullptr;  // one block, interleaved, for the hand-over
  // The host's frames are numbered from the cushion on; the device's from 0.
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> starved_{0};
  std::atomic<int64_t> gaps_{0};
  std::atomic<int64_t> overflows_{0};
  // Where the service thread placed the first block (kUnplaced: nowhere
  // yet), and the first frame the host owes the device (kUnplaced until its
  // first block is placed): silence before it is no loss.
  static constexpr uint64_t kUnplaced = ~uint64_t{0};
  std::atomic<uint64_t> placed_{kUnplaced};
  std::atomic<uint64_t> owedFrom_{kUnplaced};
  bool starving_ = false;  // the service thread's: its last take came up short
};

// What the service thread captures and the card input side reads.
class CaptureRing {
 public:
  CaptureRing() = default;
  ~CaptureRing();
  CaptureRing(const CaptureRing&) = delete;
  CaptureRing& operator=(const CaptureRing&) = delete;

  // Stores for blocks of `blockLength`, with room for the most frames one
  // wake brings (`largestPut`) and a host some blocks behind.
  bool allocate(const DeviceSamples& format, int32_t blockLength, int32_t largestPut);
  void release();
  void restart();

  // The service thread's side: `frames` captured frames (null: silence the
  // device flagged as such). Answers how many blocks this completed.
  int64_t put(const uint8_t* from, int32_t frames);

  // The host's side: a frame of the oldest complete block not read yet at
  // `position` (moved on, back to 0 at the block's end). A block is chosen
  // when a read starts at position 0; a host that fell so far behind that
  // its next block is about to be overwritten skips ahead to the newest.
  void readFrame(const ChannelView* channels, int count, int32_t& position);

  uint64_t framesPut() const { return written_.load(); }
  // Blocks the host skipped by falling behind.
  int64_t blocksSkipped() const { return skipped_.load(); }

 private:
  void chooseBlock();

  DeviceSamples format_{};
  FrameSlots slots_;
  int32_t blockLength_ = 0;
  uint8_t* block_ = nullptr;     // the chosen block, interleaved
  uint8_t* channels_ = nullptr;  // the same, [channel][frame]
  int32_t reserve_ = 0;          // slots a wake may be writing
  // The reader's choice; atomics because restart runs on another thread.
  std::atomic<bool> haveBlock_{false};
  std::atomic<uint64_t> nextBlock_{0};
  std::atomic<uint64_t> written_{0};
  std::atomic<int64_t> skipped_{0};
};

// Both ends of the DirectSound hand-over. The playback ring has two slots of
// one block per channel: the card output side writes one slot while the
// playback thread takes the other, and every slot is worked under its own
// lock. The capture store holds the last captured block per channel for the
// card input side. All stores exist from allocate to release, one run long.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

struct ChannelView;

class DSRing {
 public:
  static constexpr int kChannels = 2;

  DSRing();
  ~DSRing();
  DSRing(const DSRing&) = delete;
  DSRing& operator=(const DSRing&) = delete;

  // Makes every store for blocks of `frames`, all silent; false when memory
  // is short, in which case what was made stays until release.
  bool allocate(int32_t frames);
  void release();
  // The first block played is the silent slot 0, while the writer fills slot 1.
  void startTurns();

  // The writer's side, on the host's thread. A frame goes into its block's
  // slot at `position` (moved on, and back to 0 at the end of a block of
  // `blockLength`); false when there is no channel to write. A block goes
  // into the slot played next while that one is empty, else into the one
  // after it.
  bool writeFrame(const ChannelView* channels, int count, int32_t& position, int32_t blockLength);
  // Clears the first `frames` of the write slot's first `count` channels,
  // where they are not silent already. The host has stopped writing: the
  // slots it leaves unfilled from now on are not its late blocks.
  void silence(int count, int32_t frames);
  // The card input side's read of the capture store, as writeFrame.
  void readFrame(const ChannelView* channels, int count, int32_t& position, int32_t blockLength);

  // The playback thread's side: takes the next slot, interleaved, and turns
  // the ring over. With no writer it plays silence and clears the slot, so
  // that none of an earlier writer's samples come back when one appears.
  // What the writer has not filled since the slot last played is silence
  // too (a late writer's stale block never plays twice), and counts as a
  // lost block.
  const int16_t* takePlaybackBlock(bool writerPresent);
  // The capture thread's side: the block is read into captureBlock(), then
  // spread into the capture store before anyone hears of it. A block the
  // reader had not read whole when the next one came counts as lost.
  int16_t* captureBlock() { return captureInterleave_; }
  void spreadCapturedBlock(bool readerPresent);

  // Blocks lost to lateness since the ring was made: playback slots taken
  // before the writer filled them, filled blocks the writer overwrote before
  // they played, captured blocks overwritten before the reader read them
  // whole, and captured blocks the reader began again.
  int64_t blocksLost() const { return lost_.load(); }

 private:
  friend struct DSRingTestPeer;
  void beginCaptureRead();
  int32_t enterWriteSlot(int32_t position, int32_t blockLength);

  int32_t frames_ = 0;
  int16_t* captureChannels_[kChannels] = {};  // last captured block, per channel
  int16_t* playbackRing_[2][kChannels] = {};  // [slot][channel]
  CRITICAL_SECTION slotLocks_[2];             // one per ring slot
  int16_t* playbackInterleave_ = nullptr;
  int16_t* captureInterleave_ = nullptr;
  // The slot the turn gives the writer, and the one the playback thread
  // takes next. Read by other threads without a lock.
  std::atomic<int32_t> writeSlot_{0};
  std::atomic<int32_t> readSlot_{0};
  // The slot the writer's current block goes to; the writer's own.
  std::atomic<int32_t> blockSlot_{1};
  // Per slot, the frames the writer filled from the block's start since the
  // slot last played; worked under the slot's lock.
  std::atomic<int32_t> filled_[2] = {};
  // The writer silenced its outputs, or has not written this run, and has
  // not written since.
  std::atomic<bool> writerResting_{false};
  // How far the reader got with the block in the capture store.
  enum CaptureState : int32_t { kNoBlock, kUnread, kReading, kRead, kReadAgain };
  std::atomic<int32_t> captureState_{kNoBlock};
  std::atomic<bool> readerStarted_{false};  // the reader began a block this run
  std::atomic<int64_t> lost_{0};
};

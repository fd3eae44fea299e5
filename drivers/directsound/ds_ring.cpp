#include "drivers/directsound/ds_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/card_port.h"
#include "drivers/ring_slot.h"
#include "drivers/sample_conversion.h"

namespace {

int16_t* newZeroedSamples(int32_t count) { return new (std::nothrow) int16_t[count](); }

void freeSamples(int16_t*& samples) {
  delete[] samples;
  samples = nullptr;
}

}  // namespace

DSRing::DSRing() {
  InitializeCriticalSection(&slotLocks_[0]);
  InitializeCriticalSection(&slotLocks_[1]);
}

DSRing::~DSRing() {
  release();
  DeleteCriticalSection(&slotLocks_[0]);
  DeleteCriticalSection(&slotLocks_[1]);
}

bool DSRing::allocate(int32_t frames) {
  // Every store the streaming path touches, made here once for the run. The
  // capture interleave store starts silent too: a first read that fails hands
  // the host what it holds.
  frames_ = frames;
  for (int c = 0; c < kChannels; ++c) {
    captureChannels_[c] = newZeroedSamples(frames);
    if (!captureChannels_[c]) return false;
  }
  for (int s = 0; s < 2; ++s) {
    for (int c = 0; c < kChannels; ++c) {
      playbackRing_[s][c] = newZeroedSamples(frames);
      if (!playbackRing_[s][c]) return false;
    }
  }
  playbackInterleave_ = new (std::nothrow) int16_t[kChannels * frames];
  captureInterleave_ = newZeroedSamples(kChannels * frames);
  return playbackInterleave_ && captureInterleave_;
}

void DSRing::release() {
  for (int c = 0; c < kChannels; ++c) freeSamples(captureChannels_[c]);
  for (int s = 0; s < 2; ++s) {
    for (int c = 0; c < kChannels; ++c) freeSamples(playbackRing_[s][c]);
  }
  freeSamples(captureInterleave_);
  freeSamples(playbackInterleave_);
}

void DSRing::startTurns() {
  writeSlot_ = 1;
  readSlot_ = 0;
  // The silent slot 0 is the run's first block, as good as filled.
  filled_[0] = frames_;
  filled_[1] = 0;
  blockSlot_ = 1;
  // Until the host's first frame either way, nothing it left is late: the
  // run's first blocks may come before it processes.
  writerResting_ = true;
  captureState_ = kNoBlock;
  readerStarted_ = false;
}

// A block keeps the slot its first frame went to. That is the slot played
// next while it is empty, else the one after it: a block the host finished
// before the playback thread took the one before it waits its turn, so that
// which of the two threads a notification wakes first changes nothing. The
// choice holds only while the turn it was made on does: the turn moves under
// the lock of the slot taken, and is checked again under the chosen slot's.
int32_t DSRing::enterWriteSlot(int32_t position, int32_t blockLength) {
  for (;;) {
    const int32_t next = readSlot_.load();
    int32_t s = blockSlot_.load();
    if (position == 0) s = filled_[next].load() >= blockLength ? (next + 1) % 2 : next;
    EnterCriticalSection(&slotLocks_[s]);
    if (position != 0 || readSlot_.load() == next) {
      blockSlot_ = s;
      return s;
    }
    LeaveCriticalSection(&slotLocks_[s]);
  }
}

bool DSRing::writeFrame(const ChannelView* channels, int count, int32_t& position,
                        int32_t blockLength) {
  const int s = enterWriteSlot(position, blockLength);
  struct Leave {
    CRITICAL_SECTION& lock;
    ~Leave() { LeaveCriticalSection(&lock); }
  } const leave{slotLocks_[s]};
  if (count <= 0) return false;
  for (int i = 0; i < count && i < kChannels; ++i) {
    int16_t* channel = playbackRing_[s][i];
    if (!channel) continue;  // the ring exists only while the back-end runs
    const int moved = fitting(position, channels[i].count, blockLength);
    if (channels[i].samples) {
      sample_conversion::hostToCard16(channels[i].samples, channel + position, moved);
    } else {
      std::memset(channel + position, 0, static_cast<size_t>(moved) * sizeof(int16_t));
    }
  }
  // A frame moves the position by its first channel; without a store (the
  // back-end does not run) nothing fitted.
  const int moved = playbackRing_[s][0] ? fitting(position, channels[0].count, blockLength) : 0;
  // How much of the block the slot holds from its start, for the playback
  // thread to play no further.
  if (position == 0) {
    // A new block over one that is filled and has not played: the writer
    // is two blocks ahead (it caught up after being late), and the block it
    // wrote last is lost.
    if (filled_[s].load() >= blockLength && moved > 0) ++lost_;
    filled_[s] = moved;
  } else if (position == filled_[s].load()) {
    filled_[s] = position + moved;
  }  // else the block's start went to the other slot: this one stays short
  writerResting_ = false;
  position = advanced(position, moved, blockLength);
  return true;
}

void DSRing::silence(int count, int32_t frames) {
  const int s = writeSlot_.load();
  SlotLock lock(slotLocks_[s]);
  for (int i = 0; i < count && i < kChannels; ++i) {
    int16_t* channel = playbackRing_[s][i];
    if (channel && channel[0] != 0) std::memset(channel, 0, frames * sizeof(int16_t));
  }
  writerResting_ = true;
}

// The reader begins a block: the one in the store, or, when it has read that
// one whole already (the capture thread was late, or the reader early), the
// same block again, which is counted. It is still handed as it is: the store
// is what the card input side reads, also for a host that reads a block
// again on purpose.
void DSRing::beginCaptureRead() {
  readerStarted_ = true;
  int32_t state = captureState_.load();
  for (;;) {
    if (state == kUnread) {
      if (captureState_.compare_exchange_weak(state, kReading)) return;
    } else if (state == kRead || state == kReadAgain) {
      if (captureState_.compare_exchange_weak(state, kReadAgain)) {
        ++lost_;
        return;
      }
    } else {
      return;  // nothing captured yet, or a block begun again midway
    }
  }
}

void DSRing::readFrame(const ChannelView* channels, int count, int32_t& position,
                       int32_t blockLength) {
  if (count <= 0) return;
  if (position == 0) beginCaptureRead();
  for (int i = 0; i < count && i < kChannels; ++i) {
    const int16_t* channel = captureChannels_[i];
    double* samples = channels[i].samples;
    const int wanted = channels[i].count;
    if (!channel || !samples || wanted == 0) continue;
    const int moved = fitting(position, wanted, blockLength);
    sample_conversion::card16ToHost(channel + position, samples, moved);
    std::fill(samples + moved, samples + wanted, 0.0);
  }
  position = advanced(position, captureChannels_[0] ? channels[0].count : 0, blockLength);
  if (position == 0) {
    // The block is read whole, unless the next one came meanwhile.
    int32_t reading = kReading;
    captureState_.compare_exchange_strong(reading, kRead);
  }
}

const int16_t* DSRing::takePlaybackBlock(bool writerPresent) {
  const int32_t slot = readSlot_.load();
  int16_t* const left = playbackRing_[slot][0];
  int16_t* const right = playbackRing_[slot][1];
  int16_t* const interleave = playbackInterleave_;
  {
    SlotLock lock(slotLocks_[slot]);
    if (writerPresent) {
      const int32_t filled = std::min(std::max(filled_[slot].load(), 0), frames_);
      for (int32_t n = 0; n < filled; ++n) {
        interleave[2 * n] = left[n];
        interleave[2 * n + 1] = right[n];
      }
      std::memset(interleave + 2 * filled, 0, sizeof(int16_t) * kChannels * (frames_ - filled));
      if (filled < frames_ && !writerResting_.load()) ++lost_;
    } else {
      std::memset(left, 0, sizeof(int16_t) * frames_);
      std::memset(right, 0, sizeof(int16_t) * frames_);
      std::memset(interleave, 0, sizeof(int16_t) * kChannels * frames_);
    }
    filled_[slot] = 0;
    // The writer moves on to the slot taken at the next block; the one just
    // taken rests until the block after, or takes a block that is ahead.
    const int32_t next = (slot + 1) % 2;
    readSlot_ = next;
    writeSlot_ = next;
  }
  return interleave;
}

void DSRing::spreadCapturedBlock(bool readerPresent) {
  int16_t* const left = captureChannels_[0];
  int16_t* const right = captureChannels_[1];
  for (int32_t n = 0; n < frames_; ++n) {
    left[n] = captureInterleave_[2 * n];
    right[n] = captureInterleave_[2 * n + 1];
  }
  // Marked after the spread: a reader that began meanwhile read a mixed
  // block, and that counts as well.
  const int32_t before = captureState_.exchange(kUnread);
  if (readerPresent && readerStarted_.load() && (before == kUnread || before == kReading)) ++lost_;
}

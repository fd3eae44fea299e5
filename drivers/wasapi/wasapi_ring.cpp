#include "drivers/wasapi/wasapi_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/card_port.h"
#include "drivers/ring_slot.h"
#include "drivers/wasapi/wasapi_pacing.h"

namespace {

template <int Bytes>
void interleaveAs(const uint8_t* planes, uint8_t* frames, int channels, int32_t length) {
  for (int c = 0; c < channels; ++c) {
    const uint8_t* from = planes + static_cast<size_t>(c) * length * Bytes;
    uint8_t* to = frames + c * Bytes;
    for (int32_t n = 0; n < length; ++n) std::memcpy(to + n * channels * Bytes, from + n * Bytes, Bytes);
  }
}

template <int Bytes>
void deinterleaveAs(const uint8_t* frames, uint8_t* planes, int channels, int32_t length) {
  for (int c = 0; c < channels; ++c) {
    uint8_t* to = planes + static_cast<size_t>(c) * length * Bytes;
    const uint8_t* from = frames + c * Bytes;
    for (int32_t n = 0; n < length; ++n) std::memcpy(to + n * Bytes, from + n * channels * Bytes, Bytes);
  }
}

// [channel][frame] to [frame][channel] and back, for `length` frames.
void interleave(const uint8_t* planes, uint8_t* frames, const DeviceSamples& f, int32_t length) {
  if (f.bytesPerSample == 2) interleaveAs<2>(planes, frames, f.channels, length);
  else if (f.bytesPerSample == 3) interleaveAs<3>(planes, frames, f.channels, length);
  else interleaveAs<4>(planes, frames, f.channels, length);
}
void deinterleave(const uint8_t* frames, uint8_t* planes, const DeviceSamples& f, int32_t length) {
  if (f.bytesPerSample == 2) deinterleaveAs<2>(frames, planes, f.channels, length);
  else if (f.bytesPerSample == 3) deinterleaveAs<3>(frames, planes, f.channels, length);
  else deinterleaveAs<4>(frames, planes, f.channels, length);
}

int32_t frameBytes(const DeviceSamples& f) { return f.channels * f.bytesPerSample; }

uint8_t* newZeroed(size_t bytes) { return new (std::nothrow) uint8_t[bytes](); }
void freeBytes(uint8_t*& bytes) {
  delete[] bytes;
  bytes = nullptr;
}

int32_t slotsFor(int64_t frames, int32_t blockLength) {
  return static_cast<int32_t>((frames + blockLength - 1) / blockLength);
}

}  // namespace

// ---- FrameSlots

FrameSlots::~FrameSlots() { release(); }

bool FrameSlots::allocate(int32_t slots, int32_t blockLength, int32_t frameBytes) {
  release();
  slots_ = slots;
  blockLength_ = blockLength;
  frameBytes_ = frameBytes;
  locks_ = new (std::nothrow) CRITICAL_SECTION[slots];
  if (!locks_) return false;
  for (int32_t s = 0; s < slots; ++s) InitializeCriticalSection(&locks_[s]);
  memory_ = newZeroed(static_cast<size_t>(slots) * blockLength * frameBytes);
  return memory_ != nullptr;
}

void FrameSlots::release() {
  freeBytes(memory_);
  if (locks_) {
    for (int32_t s = 0; s < slots_; ++s) DeleteCriticalSection(&locks_[s]);
    delete[] locks_;
    locks_ = nullptr;
  }
  slots_ = 0;
}

void FrameSlots::clear() {
  if (memory_) std::memset(memory_, 0, static_cast<size_t>(slots_) * blockLength_ * frameBytes_);
}

void FrameSlots::put(uint64_t first, const uint8_t* from, int32_t count) {
  while (count > 0 && memory_) {
    const int32_t slot = static_cast<int32_t>((first / blockLength_) % slots_);
    const int32_t offset = static_cast<int32_t>(first % blockLength_);
    const int32_t piece = std::min(count, blockLength_ - offset);
    uint8_t* to = memory_ + (static_cast<size_t>(slot) * blockLength_ + offset) * frameBytes_;
    const size_t bytes = static_cast<size_t>(piece) * frameBytes_;
    {
      SlotLock lock(locks_[slot]);
      if (from) std::memcpy(to, from, bytes);
      else std::memset(to, 0, bytes);
    }
    if (from) from += bytes;
    first += piece;
    count -= piece;
  }
}

void FrameSlots::get(uint64_t first, uint8_t* to, int32_t count) {
  while (count > 0 && memory_) {
    const int32_t slot = static_cast<int32_t>((first / blockLength_) % slots_);
    const int32_t offset = static_cast<int32_t>(first % blockLength_);
    const int32_t piece = std::min(count, blockLength_ - offset);
    const uint8_t* from = memory_ + (static_cast<size_t>(slot) * blockLength_ + offset) * frameBytes_;
    const size_t bytes = static_cast<size_t>(piece) * frameBytes_;
    {
      SlotLock lock(locks_[slot]);
      std::memcpy(to, from, bytes);
    }
    to += bytes;
    first += piece;
    count -= piece;
  }
}

// ---- RenderRing

RenderRing::~RenderRing() { release(); }

bool RenderRing::allocate(const DeviceSamples& format, int32_t blockLength, int32_t cushion,
                          int32_t largestTake) {
  release();
  format_ = format;
  blockLength_ = blockLength;
  cushion_ = cushion;
  // The host stays about a cushion ahead of the device; a block it hands
  // over must find the slots free that the device played a wake ago.
  const int64_t room = static_cast<int64_t>(cushion) + 2 * static_cast<int64_t>(blockLength) +
                       std::max(largestTake, 0);
  const size_t blockBytes = static_cast<size_t>(blockLength) * frameBytes(format);
  staging_ = newZeroed(blockBytes);
  interleave_ = newZeroed(blockBytes);
  if (!staging_ || !interleave_) return false;
  return slots_.allocate(slotsFor(room, blockLength) + 1, blockLength, frameBytes(format));
}

void RenderRing::release() {
  slots_.release();
  freeBytes(staging_);
  freeBytes(interleave_);
}

void RenderRing::restart() {
  slots_.clear();
  if (staging_) std::memset(staging_, 0, static_cast<size_t>(blockLength_) * frameBytes(format_));
  read_ = 0;
  written_ = 0;
  anchored_ = false;
  dropped_ = 0;
  starved_ = 0;
  gaps_ = 0;
  overflows_ = 0;
  placed_ = kUnplaced;
  owedFrom_ = kUnplaced;
  starving_ = false;
}

void RenderRing::placeFirstBlock(uint64_t frame) {
  placed_.store(frame, std::memory_order_release);
  // From here on the device is owed the host's frames, also while the
  // host's first block is still on its way.
  uint64_t unowed = kUnplaced;
  owedFrom_.compare_exchange_strong(unowed, frame, std::memory_order_acq_rel);
}

bool RenderRing::writeFrame(const ChannelView* channels, int count, int32_t& position) {
  if (count <= 0) return false;
  // Without stores (the back-end does not run) nothing fits, and the
  // position stays.
  if (!staging_) return true;
  const int32_t length = blockLength_;
  const size_t plane = static_cast<size_t>(length) * format_.bytesPerSample;
  for (int i = 0; i < count && i < format_.channels; ++i) {
    const int moved = fitting(position, channels[i].count, length);
    uint8_t* to = staging_ + i * plane + static_cast<size_t>(position) * format_.bytesPerSample;
    if (channels[i].samples) {
      format_.fromHost(channels[i].samples, to, moved);
    } else {
      std::memset(to, 0, static_cast<size_t>(moved) * format_.bytesPerSample);
    }
  }
  const int32_t next = position + fitting(position, channels[0].count, length);
  if (next >= length) {
    commitBlock();
    position = 0;
  } else {
    position = next;
  }
  return true;
}

void RenderRing::silence(int count, int32_t frames) {
  if (!staging_) return;
  const size_t plane = static_cast<size_t>(blockLength_) * format_.bytesPerSample;
  const int32_t cleared = std::max(0, std::min(frames, blockLength_));
  for (int i = 0; i < count && i < format_.channels; ++i) {
    std::memset(staging_ + i * plane, 0, static_cast<size_t>(cleared) * format_.bytesPerSample);
  }
}

void RenderRing::commitBlock() {
  interleave(staging_, interleave_, format_, blockLength_);
  const uint64_t length = static_cast<uint64_t>(blockLength_);
  uint64_t first = written_.load(std::memory_order_relaxed);
  const uint64_t playing = read_.load(std::memory_order_acquire);
  if (!anchored_) {
    // The first block sets the latency. Placed by the service thread, it
    // stands where the pacing side's schedule keeps every later block ahead
    // of the device; otherwise one cushion after the present.
    anchored_ = true;
    const uint64_t placed = placed_.load(std::memory_order_acquire);
    first = placed != kUnplaced ? placed : playing + static_cast<uint64_t>(cushion_) - length;
    uint64_t unowed = kUnplaced;
    owedFrom_.compare_exchange_strong(unowed, first, std::memory_order_acq_rel);
  }
  if (first < playing) {
    // Too late to play all of it where it belonged: the device played
    // silence there already. It plays whole, one cushion after the present,
    // and every later block follows it: had its place been too close to the
    // device, the next blocks would come as late, and their heads be lost
    // too, again and again.
    ++dropped_;
    const uint64_t moved = playing + static_cast<uint64_t>(cushion_) - length;
    // Until it plays the device hears silence, not what the slots held a
    // lap ago: frames the host owed, in the gap its lateness began.
    if (moved > playing && moved - playing <= static_cast<uint64_t>(slots_.capacity())) {
      slots_.put(playing, nullptr, static_cast<int32_t>(moved - playing));
      starved_ += static_cast<int64_t>(moved - playing);
    }
    first = moved;
  }
  if (first + length - playing > static_cast<uint64_t>(slots_.capacity())) {
    // The host ran ahead of the device by more than the ring holds.
    ++dropped_;
    ++overflows_;
    return;
  }
  slots_.put(first, interleave_, blockLength_);
  written_.store(first + length, std::memory_order_release);
}

int32_t RenderRing::take(uint8_t* to, int32_t frames) {
  if (frames <= 0) return 0;
  const uint64_t first = read_.load(std::memory_order_relaxed);
  const uint64_t end = written_.load(std::memory_order_acquire);
  const int32_t ready =
      end > first ? static_cast<int32_t>(std::min<uint64_t>(end - first, frames)) : 0;
  if (ready > 0) slots_.get(first, to, ready);
  const int32_t missing = frames - ready;
  if (missing > 0) {
    std::memset(to + static_cast<size_t>(ready) * frameBytes(format_), 0,
                static_cast<size_t>(missing) * frameBytes(format_));
  }
  // Silence before the host's first frame is the cushion; after it, every
  // frame of silence is one the host owed.
  const uint64_t owed = owedFrom_.load(std::memory_order_acquire);
  const uint64_t last = first + static_cast<uint64_t>(frames);
  const uint64_t lostFrom = std::max(std::max(end, first), owed);
  const int64_t lost = owed != kUnplaced && last > lostFrom ? static_cast<int64_t>(last - lostFrom) : 0;
  if (lost > 0) {
    starved_ += lost;
    if (!starving_) ++gaps_;
  }
  // A run of silence goes on into the next take only when this one ended
  // in it.
  starving_ = lost > 0 && end <= last;
  read_.store(last, std::memory_order_release);
  return missing;
}

int64_t RenderRing::framesQueued() const {
  return static_cast<int64_t>(written_.load() - read_.load());
}

// ---- CaptureRing

CaptureRing::~CaptureRing() { release(); }

bool CaptureRing::allocate(const DeviceSamples& format, int32_t blockLength, int32_t largestPut) {
  release();
  format_ = format;
  blockLength_ = blockLength;
  // The block a wake is completing and those its frames reach are never
  // read. As many again, and four more, keep the blocks one wake completes
  // for a host that reads them one by one, and some for a host that is late.
  reserve_ = slotsFor(std::max(largestPut, 1), blockLength) + 1;
  const size_t blockBytes = static_cast<size_t>(blockLength) * frameBytes(format);
  block_ = newZeroed(blockBytes);
  channels_ = newZeroed(blockBytes);
  if (!block_ || !channels_) return false;
  return slots_.allocate(2 * reserve_ + 4, blockLength, frameBytes(format));
}

void CaptureRing::release() {
  slots_.release();
  freeBytes(block_);
  freeBytes(channels_);
}

void CaptureRing::restart() {
  slots_.clear();
  written_ = 0;
  skipped_ = 0;
  haveBlock_ = false;
  nextBlock_ = 0;
}

int64_t CaptureRing::put(const uint8_t* from, int32_t frames) {
  if (frames <= 0) return 0;
  const uint64_t first = written_.load(std::memory_order_relaxed);
  // More than the ring keeps apart from the slots in reserve (never, with
  // the device's buffer as `largestPut`): only the newest frames are kept.
  const int64_t room = slots_.capacity() - static_cast<int64_t>(reserve_) * blockLength_;
  int32_t skip = 0;
  if (frames > room && room > 0) skip = frames - static_cast<int32_t>(room);
  slots_.put(first + skip, from ? from + static_cast<size_t>(skip) * frameBytes(format_) : nullptr,
             frames - skip);
  written_.store(first + frames, std::memory_order_release);
  return blocksCrossed(first, first + frames, blockLength_);
}

void CaptureRing::chooseBlock() {
  const uint64_t complete = written_.load(std::memory_order_acquire) / blockLength_;
  uint64_t next = nextBlock_.load(std::memory_order_relaxed);
  if (next >= complete) {
    // No block the host has not read yet: it hears silence, and its next
    // block is still the one it missed.
    haveBlock_ = false;
    return;
  }
  const uint64_t kept = static_cast<uint64_t>(slots_.capacity() / blockLength_ - reserve_);
  if (complete - next > kept) {
    skipped_ += static_cast<int64_t>(complete - 1 - next);
    next = complete - 1;
  }
  slots_.get(next * blockLength_, block_, blockLength_);
  deinterleave(block_, channels_, format_, blockLength_);
  nextBlock_.store(next + 1, std::memory_order_relaxed);
  haveBlock_ = true;
}

void CaptureRing::readFrame(const ChannelView* channels, int count, int32_t& position) {
  if (count <= 0 || !channels_) return;
  const int32_t length = blockLength_;
  if (position == 0) chooseBlock();
  const bool have = haveBlock_.load(std::memory_order_relaxed);
  const size_t plane = static_cast<size_t>(length) * format_.bytesPerSample;
  for (int i = 0; i < count && i < format_.channels; ++i) {
    double* samples = channels[i].samples;
    const int wanted = channels[i].count;
    if (!samples || wanted == 0) continue;
    const int moved = have ? fitting(position, wanted, length) : 0;
    if (moved > 0) {
      format_.toHost(channels_ + i * plane + static_cast<size_t>(position) * format_.bytesPerSample,
                     samples, moved);
    }
    std::fill(samples + moved, samples + wanted, 0.0);
  }
  position = advanced(position, channels[0].count, length);
}

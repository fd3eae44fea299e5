#include "tools/sonbridge-host/frame_counter.h"

#include <algorithm>

namespace sonbridge_host {

CounterCode counterCodeFor(CardScale scale) {
  if (scale == CardScale::k16Bit) return {16, 65521};
  return {24, 16777213};
}

int32_t counterWord(const CounterCode& code, int64_t n) {
  const int64_t residue = ((n % code.period) + code.period) % code.period;
  const uint32_t value = static_cast<uint32_t>(residue + 1) << (32 - code.bits);
  return static_cast<int32_t>(value);
}

double counterSample(const CounterCode& code, int64_t n) {
  const int32_t word = counterWord(code, n);
  // A 16-bit card's samples are the top half of the word.
  return code.bits <= 16 ? static_cast<double>(static_cast<int16_t>(static_cast<uint32_t>(word) >> 16))
                         : static_cast<double>(word);
}

int64_t CounterCheck::residueOf(int32_t word) const {
  const uint32_t bits = static_cast<uint32_t>(word);
  const int shift = 32 - code_.bits;
  if (shift > 0 && (bits & ((1u << shift) - 1)) != 0) return -1;
  const int64_t value = bits >> shift;
  if (value < 1 || value > code_.period) return -1;
  return value - 1;
}

// The `held` samples after the oldest follow on, frame by frame, from a
// counter at `residue` in the oldest.
bool CounterCheck::followsOn(int64_t residue, int held) const {
  for (int k = 1; k < held; ++k) {
    if (held_[k] != counterWord(code_, residue + k)) return false;
  }
  return held > 1;
}

void CounterCheck::decideOldest(int held) {
  const int32_t word = held_[0];
  const int64_t t = next_;
  CounterTally& s = tally_;
  if (!s.locked) {
    const int64_t residue = residueOf(word);
    if (residue >= 0 && followsOn(residue, held)) {
      s.locked = true;
      s.lockInputFrame = t;
      // The latest counter frame at or before this input frame that carries
      // this code: nothing comes back before it was played.
      const int64_t back = ((t - residue) % code_.period + code_.period) % code_.period;
      s.firstCounterFrame = t - back;
      s.delay = s.lastDelay = back;
      s.exact = 1;
      expected_ = s.firstCounterFrame + 1;
    } else {
      ++s.beforeLock;
    }
    return;
  }
  if (word == counterWord(code_, expected_)) {
    ++s.exact;
    ++expected_;
    zeroRun_ = 0;
    return;
  }
  if (word == 0) {
    ++s.lost;
    if (zeroRun_ == 0) ++s.lostRuns;
    ++zeroRun_;
    ++expected_;
    return;
  }
  const int64_t zeros = zeroRun_;
  zeroRun_ = 0;
  const int64_t residue = residueOf(word);
  if (residue >= 0 && followsOn(residue, held)) {
    // The counter moved: by how much, the nearer way round its period.
    const int64_t period = code_.period;
    int64_t step = ((residue - expected_) % period + period) % period;
    if (step > period / 2) step -= period;
    if (step > 0) {
      s.jumped += step;
      ++s.jumps;
    } else if (-step <= zeros) {
      // Silence pushed in ahead of the counter, which goes on from where it
      // was: nothing more is lost than the zeros, but it now comes later.
      s.delayed += -step;
    } else {
      s.repeated += -step;
      ++s.repeats;
    }
    expected_ += step;
    s.lastDelay = t - expected_;
    ++s.exact;
    ++expected_;
    return;
  }
  ++s.altered;
  ++expected_;
}

void CounterCheck::feed(int32_t word) {
  held_[count_++] = word;
  if (count_ <= kLookahead) return;
  decideOldest(count_);
  std::copy(held_ + 1, held_ + count_, held_);
  --count_;
  ++next_;
}

void CounterCheck::finish() {
  while (count_ > 0) {
    decideOldest(count_);
    std::copy(held_ + 1, held_ + count_, held_);
    --count_;
    ++next_;
  }
}

CounterVerifier::CounterVerifier(const CounterCode& code, int channels, int64_t frameLimit)
    : code_(code), checks_(static_cast<size_t>(std::max(channels, 0)), CounterCheck(code)),
      limit_(frameLimit) {}

void CounterVerifier::feed(const int32_t* frames, size_t count, int stride) {
  if (limit_ >= 0) count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), limit_ - fed_));
  for (size_t f = 0; f < count; ++f) {
    for (size_t c = 0; c < checks_.size(); ++c) checks_[c].feed(frames[f * stride + c]);
  }
  fed_ += static_cast<int64_t>(count);
}

void CounterVerifier::finish() {
  for (CounterCheck& check : checks_) check.finish();
}

}  // namespace sonbridge_host

// --verify: a frame counter played on every card output and read back on
// the card input it is looped to, frame by frame. Frame n carries the code
// 1 + (n mod P) in the top bits of the sample (16 on a 16-bit card, 24 on a
// 32-bit one, which passes a float mixer exactly), zeros below: a sample is
// never 0, so silence in its place is a lost frame. P is a prime, so that no
// loss of a power-of-two run of frames (a buffer, a ring) brings the counter
// back to where it was; a frame lost, repeated or skipped anywhere within P
// frames of another is seen.
// Pure: a test feeds it the samples of a path it makes up.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sonbridge-host/signal_source.h"

namespace sonbridge_host {

struct CounterCode {
  int bits = 16;         // significant bits at the top of the 32-bit word
  int64_t period = 65521;
};

CounterCode counterCodeFor(CardScale scale);
// Frame n's sample as the host hands it to the card, on the card's scale.
double counterSample(const CounterCode& code, int64_t n);
// The same on the 32-bit scale of captured samples.
int32_t counterWord(const CounterCode& code, int64_t n);

// What one input channel brought back. Input frames are counted from the
// run's first host frame; every one after lock-on is exact, lost or altered.
struct CounterTally {
  bool locked = false;
  int64_t beforeLock = 0;         // input frames before the counter was found
  int64_t lockInputFrame = -1;    // the input frame in which it was found
  int64_t firstCounterFrame = -1; // the counter frame found there
  int64_t delay = -1;             // input frame less counter frame, at lock-on
  int64_t lastDelay = -1;         // the same at the end
  int64_t exact = 0;              // frames as sent
  int64_t lost = 0;               // zero frames in the counter's place
  int64_t lostRuns = 0;           // runs of them
  int64_t delayed = 0;            // frames the counter came later by after zeros
  int64_t repeated = 0;           // frames the counter stepped back by otherwise
  int64_t repeats = 0;            // times it stepped back
  int64_t jumped = 0;             // frames it skipped ahead by, without zeros
  int64_t jumps = 0;              // times it skipped
  int64_t altered = 0;            // frames neither the counter nor zero

  int64_t framesAfterLock() const { return exact + lost + altered; }
  // Every frame after lock-on as sent.
  bool exactAfterLock() const {
    return locked && lost == 0 && delayed == 0 && repeated == 0 && jumped == 0 && altered == 0;
  }
  // Places where frames went missing or came twice.
  int64_t dropouts() const { return lostRuns + repeats + jumps; }
};

// One channel's check, fed sample by sample; it holds a few samples back to
// tell a counter that moved (the next samples follow on from it) from one
// sample that was altered (they follow on from before it).
class CounterCheck {
 public:
  explicit CounterCheck(const CounterCode& code) : code_(code) {}
  void feed(int32_t word);
  // Decides the samples still held back; the last call.
  void finish();
  const CounterTally& tally() const { return tally_; }

  static constexpr int kLookahead = 4;

 private:
  // The counter residue a word carries, or -1 when it carries none.
  int64_t residueOf(int32_t word) const;
  bool followsOn(int64_t residue, int held) const;
  void decideOldest(int held);

  CounterCode code_;
  CounterTally tally_;
  int32_t held_[kLookahead + 1] = {};
  int count_ = 0;            // samples held
  int64_t next_ = 0;         // input frame of the oldest one held
  int64_t expected_ = 0;     // counter frame the oldest one should carry, once locked
  int64_t zeroRun_ = 0;      // zeros just before the oldest one held
};

// Every looped channel of a run, fed the frames a capture ring drains.
class CounterVerifier {
 public:
  CounterVerifier(const CounterCode& code, int channels, int64_t frameLimit);
  // Interleaved frames of `stride` samples, the first `channels` checked.
  void feed(const int32_t* frames, size_t count, int stride);
  void finish();
  const CounterCode& code() const { return code_; }
  int channels() const { return static_cast<int>(checks_.size()); }
  const CounterTally& tally(int channel) const { return checks_[static_cast<size_t>(channel)].tally(); }

 private:
  CounterCode code_;
  std::vector<CounterCheck> checks_;
  int64_t limit_;
  int64_t fed_ = 0;
};

}  // namespace sonbridge_host

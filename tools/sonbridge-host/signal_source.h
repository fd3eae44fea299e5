// What the host feeds the card output side, and what the card makes of it.
// The host's samples are doubles on the card's integer scale (property -1
// tells which: 16-bit or 32-bit); the plug-in truncates them toward zero,
// wraps 16-bit values and saturates 32-bit ones. Pure arithmetic, so that a
// test can check every sample.
#pragma once

#include <atomic>
#include <cstdint>

#include "tools/sonbridge-host/wav_file.h"

namespace sonbridge_host {

// The plug-in's sample width property: 1 = 16-bit scale, 2 = 32-bit scale.
enum class CardScale { k16Bit = 1, k32Bit = 2 };

int cardBits(CardScale scale);

// A tone or a file, for `frames` sample frames; silence after that.
class PlaySource {
 public:
  // A sine at half scale, starting at phase 0.
  static PlaySource tone(double hz, int32_t rate, CardScale scale, int64_t frames);
  // The file's channel c on pin c (a mono file on every pin); pins the file
  // has no channel for get silence. `audio` must outlive the source.
  static PlaySource file(const WavAudio& audio, CardScale scale, int64_t frames);

  // One sample at half scale every `period` frames, from frame 0, on every
  // pin; silence between: what --latency listens for.
  static PlaySource impulses(int64_t period, CardScale scale, int64_t frames);

  // --verify's frame counter on every pin, for as long as the run goes on
  // (through the tail that lets the last frames reach the card).
  static PlaySource counter(CardScale scale);

  // Sample n (counted from the run's first frame) of input pin `pin`.
  double sample(int pin, int64_t n) const;
  int64_t frames() const { return frames_; }

 private:
  PlaySource() = default;
  const WavAudio* audio_ = nullptr;
  double toneHz_ = 0;
  int32_t rate_ = 0;
  double amplitude_ = 0;
  double fileScale_ = 1;
  int64_t impulsePeriod_ = 0;
  bool counter_ = false;
  CardScale scale_ = CardScale::k16Bit;
  int64_t frames_ = 0;
};

enum class CardFit { kFits, kWraps, kClips };

// What the plug-in does with host sample x on its way to a card of this
// scale. NaN, which it stores as 0, counts as clipped.
CardFit cardFit(double x, CardScale scale);

// Counts the samples sent to the card and those that did not arrive as
// sent. Written on the back-end's thread, read by the progress display.
class CardRangeCounter {
 public:
  explicit CardRangeCounter(CardScale scale) : scale_(scale) {}
  void observe(const double* samples, int count);
  int64_t sent() const { return sent_.load(); }
  int64_t wrapped() const { return wrapped_.load(); }
  int64_t clipped() const { return clipped_.load(); }

 private:
  const CardScale scale_;
  std::atomic<int64_t> sent_{0};
  std::atomic<int64_t> wrapped_{0};
  std::atomic<int64_t> clipped_{0};
};

// A sample the card input side delivered, on the 32-bit scale of the files.
// The card's samples are whole numbers in its range; anything else is
// limited rather than left undefined.
int32_t cardSampleToScale(double x, CardScale scale);

}  // namespace sonbridge_host

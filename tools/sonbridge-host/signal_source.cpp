/*
 * Computes the samples played to the card and judges how samples fit its integer range. Each
 * static maker of PlaySource fills in the fields of one kind of signal, and sample() tells the
 * kind from those fields. It keeps no position, so frames can be asked for in any order.
 */
#include "tools/sonbridge-host/signal_source.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/sonbridge-host/frame_counter.h"

namespace sonbridge_host {
namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

int cardBits(CardScale scale) { return scale == CardScale::k16Bit ? 16 : 32; }

PlaySource PlaySource::tone(double hz, int32_t rate, CardScale scale, int64_t frames) {
  PlaySource source;
  source.toneHz_ = hz;
  source.rate_ = rate;
  // Half of full scale: 2^14 of 2^15, or 2^30 of 2^31.
  source.amplitude_ = scale == CardScale::k16Bit ? 16384.0 : 1073741824.0;
  source.frames_ = frames;
  return source;
}

PlaySource PlaySource::file(const WavAudio& audio, CardScale scale, int64_t frames) {
  PlaySource source;
  source.audio_ = &audio;
  // The file is held on the 32-bit scale; a 16-bit card takes its top 16 bits.
  source.fileScale_ = scale == CardScale::k16Bit ? 1.0 / 65536.0 : 1.0;
  source.frames_ = frames;
  return source;
}

PlaySource PlaySource::impulses(int64_t period, CardScale scale, int64_t frames) {
  PlaySource source;
  // sample() takes a period of 0 as no impulses at all, so anything below 1 becomes an impulse on
  // every frame.
  source.impulsePeriod_ = period > 0 ? period : 1;
  source.amplitude_ = scale == CardScale::k16Bit ? 16384.0 : 1073741824.0;
  source.frames_ = frames;
  return source;
}

PlaySource PlaySource::counter(CardScale scale) {
  PlaySource source;
  source.counter_ = true;
  source.scale_ = scale;
  source.frames_ = std::numeric_limits<int64_t>::max();
  return source;
}

double PlaySource::sample(int pin, int64_t n) const {
  if (n < 0 || n >= frames_) return 0;
  if (counter_) return counterSample(counterCodeFor(scale_), n);
  if (impulsePeriod_ > 0) return n % impulsePeriod_ == 0 ? amplitude_ : 0;
  if (audio_) {
    const int channels = audio_->channels;
    const int channel = channels == 1 ? 0 : pin;
    if (channel >= channels || n >= audio_->frames()) return 0;
    // The samples are interleaved: in a stereo file, frame 10 of channel 1 is at index 21.
    return audio_->samples[static_cast<size_t>(n) * channels + channel] * fileScale_;
  }
  // The phase is reduced in whole cycles first, so that it stays exact over
  // a long run.
  const double cycles = std::fmod(toneHz_ * static_cast<double>(n), static_cast<double>(rate_));
  // At 440 Hz and a rate of 48000, frame 150 gives 66000, which leaves 18000: 0.375 of a turn.
  return amplitude_ * std::sin(2 * kPi * cycles / rate_);
}

CardFit cardFit(double x, CardScale scale) {
  if (std::isnan(x)) return CardFit::kClips;
  // Truncated before the comparison, so on the 16-bit scale 32767.9 still fits, while 32768.0
  // clips.
  const double whole = std::trunc(x);
  // A 16-bit card is limited to its range like a 32-bit one.
  if (scale == CardScale::k16Bit) {
    return (whole < -32768.0 || whole > 32767.0) ? CardFit::kClips : CardFit::kFits;
  }
  return (whole < -2147483648.0 || whole > 2147483647.0) ? CardFit::kClips : CardFit::kFits;
}

void CardRangeCounter::observe(const double* samples, int count) {
  int64_t wrapped = 0;
  int64_t clipped = 0;
  for (int i = 0; i < count; ++i) {
    const CardFit fit = cardFit(samples[i], scale_);
    if (fit == CardFit::kWraps) ++wrapped;
    if (fit == CardFit::kClips) ++clipped;
  }
  // One writer: the back-end's thread.
  sent_.store(sent_.load() + count);
  if (wrapped) wrapped_.store(wrapped_.load() + wrapped);
  if (clipped) clipped_.store(clipped_.load() + clipped);
}

int32_t cardSampleToScale(double x, CardScale scale) {
  const bool narrow = scale == CardScale::k16Bit;
  const double low = narrow ? -32768.0 : -2147483648.0;
  const double high = narrow ? 32767.0 : 2147483647.0;
  // Limited before the cast, as converting a double outside the range of int32_t is undefined.
  const double v = std::isnan(x) ? 0 : std::trunc(std::min(std::max(x, low), high));
  // A 16-bit value moves to the upper half: 1 becomes 65536 and -1 becomes -65536. The shift is
  // done unsigned because shifting a negative int left was undefined before C++20.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) << (narrow ? 16 : 0));
}

}  // namespace sonbridge_host

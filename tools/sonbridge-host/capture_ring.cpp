#include "tools/sonbridge-host/capture_ring.h"

namespace sonbridge_host {

CaptureRing::CaptureRing(int channels, int frameCapacity, CardScale scale)
    : channels_(channels > 0 ? channels : 1),
      capacity_(frameCapacity > 0 ? frameCapacity : 1),
      scale_(scale),
      slots_(static_cast<size_t>(capacity_) * channels_, 0) {}

void CaptureRing::observe(int pin, const double* samples, int count) {
  if (pin < 0 || pin >= channels_ || count <= 0) return;
  const int64_t start = written_.load();
  if (pin == 0) {
    // The whole host frame goes in or none of it: a file with some pins
    // of a frame would shift the channels.
    dropping_ = count > capacity_ - (start - read_.load());
    if (dropping_) dropped_.store(dropped_.load() + count);
  }
  if (dropping_) return;
  for (int j = 0; j < count; ++j) {
    const int64_t frame = (start + j) % capacity_;
    slots_[static_cast<size_t>(frame * channels_ + pin)] = cardSampleToScale(samples[j], scale_);
  }
  // The last pin publishes the frame: its slots are complete before the
  // reader may see them.
  if (pin == channels_ - 1) written_.store(start + count);
}

size_t CaptureRing::drain(std::vector<int32_t>& into) {
  const int64_t from = read_.load();
  const int64_t to = written_.load();
  for (int64_t frame = from; frame < to; ++frame) {
    const size_t at = static_cast<size_t>((frame % capacity_) * channels_);
    into.insert(into.end(), slots_.begin() + at, slots_.begin() + at + channels_);
  }
  // Only now may the writer use these slots again.
  read_.store(to);
  return static_cast<size_t>(to - from);
}

}  // namespace sonbridge_host

/*
 * Builds one entry per channel from the driver's records and moves a cycle's samples through those
 * entries. allocate comes first and leaves no half current; once a half is published, each
 * transfer loads that one index and works on that half alone. The class's inline loops serve plain
 * channels themselves and pass the others to writeOtherOutput and readOtherInput, which check for
 * null halves and rescale where needed.
 */
#include "drivers/asio/asio_halves.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/asio/card_format.h"
#include "drivers/card_port.h"

namespace {

void clearHalf(void* half, const CardFormat& format, int count) {
  std::memset(half, 0, static_cast<size_t>(count) * format.bytesPerSample);
}

bool halfStartsNonZero(const void* half, const CardFormat& format) {
  const uint8_t* bytes = static_cast<const uint8_t*>(half);
  for (int b = 0; b < format.bytesPerSample; ++b) {
    if (bytes[b] != 0) return true;
  }
  return false;
}

// How many of a view's samples fit into one half of `frames`.
int fitting(int count, int frames) { return std::max(0, std::min(count, frames)); }

}  // namespace

bool ASIOHalves::allocate(const ASIOChannelInfo* infos, const ASIOBufferInfo* buffers, int inputs,
                          int outputs, int32_t hostWidth, int32_t frames) {
  release();
  // A count of 0 still yields a non-null array, so a driver without inputs passes the check below
  // and exist() answers true.
  inputs_ = new (std::nothrow) Channel[inputs];
  outputs_ = new (std::nothrow) Channel[outputs];
  if (!inputs_ || !outputs_) {
    release();
    return false;
  }
  // Each channel moves by its own sample type; a type the plug-in does not
  // stream has no format and is never touched.
  auto channel = [&](int k) {
    const ASIOSampleType type = infos[k].type;
    const CardFormat& format = cardFormatFor(type);
    const double factor = hostToChannelFactor(hostWidth, type);
    // The inline loops call a plain kernel without testing the half for null, so one missing half
    // sends the channel the slower way. The exact comparison works because hostToChannelFactor
    // returns the literal 1.0 for equal widths.
    const bool plain = format.bytesPerSample && factor == 1.0 && buffers[k].buffers[0] && buffers[k].buffers[1];
    return Channel{{buffers[k].buffers[0], buffers[k].buffers[1]},
                   plain ? format.fromHost : nullptr,
                   plain ? format.toHost : nullptr,
                   &format,
                   factor};
  };
  for (int i = 0; i < inputs; ++i) inputs_[i] = channel(i);
  // Output records follow the inputs: with 2 inputs, outputs_[0] is made from record 2.
  for (int j = 0; j < outputs; ++j) outputs_[j] = channel(inputs + j);
  inputCount_ = inputs;
  outputCount_ = outputs;
  frames_ = frames;
  current_.store(-1, std::memory_order_release);
  return true;
}

void ASIOHalves::release() {
  // With the index withdrawn first, later calls return before they index the arrays, which are
  // null from here on.
  current_.store(-1, std::memory_order_release);
  delete[] inputs_;
  delete[] outputs_;
  inputs_ = nullptr;
  outputs_ = nullptr;
  inputCount_ = outputCount_ = 0;
}

void* ASIOHalves::inputHalf(int channel) const {
  const int32_t half = currentHalf();
  return half < 0 ? nullptr : inputs_[channel].halves[half];
}

void* ASIOHalves::outputHalf(int channel) const {
  const int32_t half = currentHalf();
  return half < 0 ? nullptr : outputs_[channel].halves[half];
}

// The caller passes the index it loaded once, so a switch published midway cannot split one pass
// between two halves.
void ASIOHalves::writeOtherOutput(const Channel& channel, const ChannelView& view, int32_t current) const {
  void* half = channel.halves[current];
  const CardFormat& format = *channel.format;
  if (!half || !format.bytesPerSample) return;  // a type left alone
  if (!view.samples) {
    clearHalf(half, format, frames_);
    return;
  }
  const int n = fitting(view.count, frames_);
  if (channel.factor == 1.0) {
    format.fromHost(view.samples, half, n);
  } else {
    fromHostScaled(format, channel.factor, view.samples, half, n);
  }
}

void ASIOHalves::readOtherInput(const Channel& channel, const ChannelView& view, int32_t current) const {
  const void* half = channel.halves[current];
  const CardFormat& format = *channel.format;
  double* samples = view.samples;
  const int wanted = view.count;
  if (!half || !format.bytesPerSample || !samples || wanted <= 0) return;
  const int moved = fitting(wanted, frames_);
  if (channel.factor == 1.0) {
    format.toHost(half, samples, moved);
  } else {
    toHostScaled(format, channel.factor, half, samples, moved);
  }
  // A view of 600 samples over 512 frames gets 512 from the half and 88 zeros.
  std::fill(samples + moved, samples + wanted, 0.0);
}

void ASIOHalves::silenceOutputs(int count) {
  const int32_t current = currentHalf();
  if (current < 0) return;
  for (int j = 0; j < count && j < outputCount_; ++j) {
    void* half = outputs_[j].halves[current];
    const CardFormat& format = *outputs_[j].format;
    if (half && format.bytesPerSample && halfStartsNonZero(half, format)) {
      clearHalf(half, format, frames_);
    }
  }
}

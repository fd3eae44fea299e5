#include "drivers/asio/asio_halves.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/card_format.h"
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

bool ASIOHalves::allocate(const ASIOChannelInfo* infos, int inputs, int outputs,
                          int32_t hostScale, int32_t frames) {
  release();
  inputEntries_ = new (std::nothrow) std::atomic<void*>[inputs];
  outputEntries_ = new (std::nothrow) std::atomic<void*>[outputs];
  inputs_ = new (std::nothrow) Conversion[inputs];
  outputs_ = new (std::nothrow) Conversion[outputs];
  if (!inputEntries_ || !outputEntries_ || !inputs_ || !outputs_) {
    release();
    return false;
  }
  // Each channel moves by its own sample type; a type the plug-in does not
  // stream has no format and is never touched.
  for (int i = 0; i < inputs; ++i) {
    inputEntries_[i] = nullptr;
    inputs_[i] = {&cardFormatFor(infos[i].type), hostToChannelFactor(hostScale, infos[i].type)};
  }
  for (int j = 0; j < outputs; ++j) {
    const ASIOSampleType type = infos[inputs + j].type;
    outputEntries_[j] = nullptr;
    outputs_[j] = {&cardFormatFor(type), hostToChannelFactor(hostScale, type)};
  }
  inputCount_ = inputs;
  outputCount_ = outputs;
  frames_ = frames;
  return true;
}

void ASIOHalves::release() {
  delete[] inputEntries_;
  delete[] outputEntries_;
  delete[] inputs_;
  delete[] outputs_;
  inputEntries_ = nullptr;
  outputEntries_ = nullptr;
  inputs_ = nullptr;
  outputs_ = nullptr;
  inputCount_ = outputCount_ = 0;
}

void ASIOHalves::publish(const ASIOBufferInfo* records, long halfIndex) {
  for (int i = 0; i < inputCount_; ++i) inputEntries_[i] = records[i].buffers[halfIndex];
  for (int j = 0; j < outputCount_; ++j) {
    outputEntries_[j] = records[inputCount_ + j].buffers[halfIndex];
  }
}

void ASIOHalves::writeOutputs(const ChannelView* channels, int count) {
  if (!outputEntries_) return;
  for (int j = 0; j < count && j < outputCount_; ++j) {
    void* half = outputEntries_[j].load();
    const CardFormat& format = *outputs_[j].format;
    if (!half || !format.bytesPerSample) continue;  // no switch yet, or a type left alone
    if (channels[j].samples) {
      fromHostScaled(format, outputs_[j].factor, channels[j].samples, half,
                     fitting(channels[j].count, frames_));
    } else {
      clearHalf(half, format, frames_);
    }
  }
}

void ASIOHalves::readInputs(const ChannelView* channels, int count) {
  if (!inputEntries_) return;
  for (int i = 0; i < count && i < inputCount_; ++i) {
    const void* half = inputEntries_[i].load();
    const CardFormat& format = *inputs_[i].format;
    double* samples = channels[i].samples;
    const int wanted = channels[i].count;
    if (!half || !format.bytesPerSample || !samples || wanted == 0) continue;
    const int moved = fitting(wanted, frames_);
    toHostScaled(format, inputs_[i].factor, half, samples, moved);
    std::fill(samples + moved, samples + wanted, 0.0);
  }
}

void ASIOHalves::silenceOutputs(int count) {
  if (!outputEntries_) return;
  for (int j = 0; j < count && j < outputCount_; ++j) {
    void* half = outputEntries_[j].load();
    const CardFormat& format = *outputs_[j].format;
    if (half && format.bytesPerSample && halfStartsNonZero(half, format)) {
      clearHalf(half, format, frames_);
    }
  }
}

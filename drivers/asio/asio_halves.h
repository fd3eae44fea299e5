// Both ends of the ASIO hand-over: the buffer halves of the current cycle.
// Each channel's two halves and its conversion are taken once, when the
// entries are made for a run; at each switch the driver's thread publishes
// only which half is current, one index for all channels, and the host's
// thread writes its channels into that half of the outputs and reads that
// half of the inputs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "drivers/asio/asio_interface.h"
#include "drivers/card_port.h"

struct CardFormat;

class ASIOHalves {
 public:
  ASIOHalves() = default;
  ~ASIOHalves() { release(); }
  ASIOHalves(const ASIOHalves&) = delete;
  ASIOHalves& operator=(const ASIOHalves&) = delete;

  // Makes the entries for a run of `inputs` and `outputs` channels whose
  // records are `infos` and `buffers` (inputs first, buffers as the driver's
  // createBuffers filled them), none published yet, for buffers of `frames`
  // and the host's sample width `hostWidth`. False when memory is
  // short; nothing exists then.
  bool allocate(const ASIOChannelInfo* infos, const ASIOBufferInfo* buffers, int inputs,
                int outputs, int32_t hostWidth, int32_t frames);
  void release();
  bool exist() const { return inputs_ != nullptr; }

  // On the driver's thread: half `halfIndex` (0 or 1) of every channel
  // becomes the current one.
  void publish(long halfIndex) { current_.store(static_cast<int32_t>(halfIndex), std::memory_order_release); }

  // On the host's thread, for the first `count` channels. A channel whose
  // half is not published yet, or of a type the plug-in leaves alone, is not
  // touched; an output without samples is cleared. Inline, as the frame
  // transfer's one loop: a channel that moves plainly costs one call of its
  // kernel, and the rest go out of line.
  void writeOutputs(const ChannelView* channels, int count) {
    const int32_t current = currentHalf();
    if (current < 0) return;  // no switch yet
    const int n = std::min(count, static_cast<int>(outputCount_));
    for (int j = 0; j < n; ++j) {
      const Channel& channel = outputs_[j];
      const ChannelView& view = channels[j];
      if (channel.fromHost && view.samples) {
        channel.fromHost(view.samples, channel.halves[current], std::min(view.count, frames_));
      } else {
        writeOtherOutput(channel, view, current);
      }
    }
  }
  void readInputs(const ChannelView* channels, int count) {
    const int32_t current = currentHalf();
    if (current < 0) return;
    const int n = std::min(count, static_cast<int>(inputCount_));
    for (int i = 0; i < n; ++i) {
      const Channel& channel = inputs_[i];
      const ChannelView& view = channels[i];
      if (channel.toHost && view.samples && view.count == frames_) {
        channel.toHost(channel.halves[current], view.samples, frames_);
      } else {
        readOtherInput(channel, view, current);
      }
    }
  }
  // Clears the first `count` output halves where they are not silent.
  void silenceOutputs(int count);

  // The half published for a channel; null before the first switch.
  void* inputHalf(int channel) const;
  void* outputHalf(int channel) const;

 private:
  // One channel for the whole run: its halves and how it moves, decided
  // when the run's entries are made.
  struct Channel {
    void* halves[2];
    // The format's own kernels, for a channel with both halves and a
    // factor of 1; null for every other channel, which goes out of line.
    void (*fromHost)(const double* from, void* to, int count);
    void (*toHost)(const void* from, double* to, int count);
    const CardFormat* format;  // bytesPerSample 0 for a type left alone
    double factor;             // from the host's scale to the channel's own
  };

  // The channels the loops above leave to these: no samples, a rescaled
  // channel, a type left alone, an input view of another length.
  void writeOtherOutput(const Channel& channel, const ChannelView& view, int32_t current) const;
  void readOtherInput(const Channel& channel, const ChannelView& view, int32_t current) const;

  // The current half, or -1 before the first switch. The one value the
  // driver's thread writes during a run: its release store makes the
  // entries, made before the run, visible with it.
  int32_t currentHalf() const { return current_.load(std::memory_order_acquire); }

  int32_t inputCount_ = 0;
  int32_t outputCount_ = 0;
  int32_t frames_ = 0;
  std::atomic<int32_t> current_{-1};
  Channel* inputs_ = nullptr;
  Channel* outputs_ = nullptr;
};

// Both ends of the ASIO hand-over: the buffer halves of the current cycle.
// Each channel's two halves and its conversion are taken once, when the
// entries are made for a run; at each switch the driver's thread publishes
// only which half is current, one index for all channels, and the host's
// thread writes its channels into that half of the outputs and reads that
// half of the inputs.
#pragma once

#include <atomic>
#include <cstdint>

#include "drivers/asio/asio_interface.h"

struct CardFormat;
struct ChannelView;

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
  // touched; an output without samples is cleared.
  void writeOutputs(const ChannelView* channels, int count);
  void readInputs(const ChannelView* channels, int count);
  // Clears the first `count` output halves where they are not silent.
  void silenceOutputs(int count);

  // The half published for a channel; null before the first switch.
  void* inputHalf(int channel) const;
  void* outputHalf(int channel) const;

 private:
  // One channel for the whole run: its halves and how it moves.
  struct Channel {
    void* halves[2];
    const CardFormat* format;  // bytesPerSample 0 for a type left alone
    double factor;             // from the host's scale to the channel's own
  };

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

// Both ends of the ASIO hand-over: the buffer halves of the current cycle.
// The driver's thread publishes one half of every channel's double buffer at
// each switch; the host's thread writes its channels into the output halves
// and reads the input halves. Each channel's conversion is chosen once, when
// the entries are made for a run.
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
  // records are `infos` (inputs first), none published yet, for buffers of
  // `frames` and the host's `hostScale` (1 = 16-bit, 2 = 32-bit). False when
  // memory is short; nothing exists then.
  bool allocate(const ASIOChannelInfo* infos, int inputs, int outputs, int32_t hostScale,
                int32_t frames);
  void release();
  bool exist() const { return inputs_ != nullptr; }

  // On the driver's thread: half `halfIndex` (0 or 1) of every record
  // (inputs first) becomes the current one.
  void publish(const ASIOBufferInfo* records, long halfIndex);

  // On the host's thread, for the first `count` channels. A channel whose
  // half is not published yet, or of a type the plug-in leaves alone, is not
  // touched; an output without samples is cleared.
  void writeOutputs(const ChannelView* channels, int count);
  void readInputs(const ChannelView* channels, int count);
  // Clears the first `count` output halves where they are not silent.
  void silenceOutputs(int count);

  // The half published for a channel; null before the first switch.
  void* inputHalf(int channel) const { return inputEntries_[channel].load(); }
  void* outputHalf(int channel) const { return outputEntries_[channel].load(); }

 private:
  // How one channel moves: chosen when the entries are made.
  struct Conversion {
    const CardFormat* format;
    double factor;  // from the host's scale to the channel's own
  };

  int32_t inputCount_ = 0;
  int32_t outputCount_ = 0;
  int32_t frames_ = 0;
  // One entry per channel, written by the driver's thread and read by the
  // host's: each is atomic.
  std::atomic<void*>* inputEntries_ = nullptr;
  std::atomic<void*>* outputEntries_ = nullptr;
  Conversion* inputs_ = nullptr;
  Conversion* outputs_ = nullptr;
};

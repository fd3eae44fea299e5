// The narrow face of the back-end in use, beside the eight operations of
// GenericDriver: what streaming through a card needs. The plug-in reaches the
// back-end in use only through these two faces.
//
// A frame goes over as channel views: one pointer and one count per channel,
// built by the caller on its stack, so the back-end never sees where they
// came from. Their counts are outside input: whatever a view says, nothing is
// read or written beyond the back-end's own stores.
#pragma once

#include <cstdint>

// The sample width: the one scale of the host's samples on a card, which the
// host reads as property -1. A host sample of 1.0 is one step of that scale.
namespace sample_width {
constexpr int32_t k16Bit = 1;
constexpr int32_t k32Bit = 2;
}  // namespace sample_width

// One channel of a frame; `samples` is null for a channel nobody connected.
struct ChannelView {
  double* samples;
  int32_t count;  // never negative
};

class CardPort {
 public:
  // The most channels a frame carries each way.
  static constexpr int kMaxChannels = 128;

  // Channels the card offers on one side (card_side::kOutput or kInput).
  virtual int channelsOn(int32_t side) = 0;
  // The sample width of the host's samples (sample_width).
  virtual int32_t sampleWidth() = 0;
  virtual int32_t inputLatency() = 0;
  virtual int32_t outputLatency() = 0;
  // The rates the card offers, at most `max` of them into `rates`, in the
  // card's order; answers how many were written.
  virtual int sampleRates(double* rates, int max) = 0;

  // `position` is where in the card's current block this frame begins; it is
  // moved on to where the next one begins. Each call answers whether the
  // frame reached the card's stores.
  virtual bool writeFrame(const ChannelView* channels, int count, int32_t& position) = 0;
  virtual void readFrame(const ChannelView* channels, int count, int32_t& position) = 0;
  // Clears what the first `count` outputs would otherwise keep repeating.
  virtual void silenceOutputs(int count) = 0;

  // Troubles a back-end counts since it was made, for a host that takes
  // differences across a run. False for one it does not count.
  enum class Trouble { kResyncRequests, kPositionJumps };
  virtual bool troubleCount(Trouble /*trouble*/, int32_t& /*count*/) { return false; }

 protected:
  ~CardPort() = default;
};

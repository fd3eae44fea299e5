// The way up: what a back-end tells or asks of whoever streams through it.
// Each back-end is handed one when it is made and keeps it for its life; a
// back-end knows nothing else above itself.
//
// Every call may come from a back-end's streaming thread (a DirectSound
// service thread, an ASIO driver's buffer switch): an implementation
// allocates nothing, takes no lock and returns promptly.
#pragma once

#include <cstdint>

// The card sides someone streams through, as bits of one word.
namespace card_side {
constexpr int32_t kOutput = 1 << 0;  // someone writes what the card plays
constexpr int32_t kInput = 1 << 1;   // someone reads what the card records
}  // namespace card_side

class CardClient {
 public:
  // A block (or buffer half) is ready to be processed; `timeStampMs` is the
  // card time of the block in whole milliseconds since the run began.
  virtual void blockReady(int32_t timeStampMs) = 0;
  // One ready block now stands for this many frames of the streaming client.
  virtual void blockShapeChanged(int32_t framesPerBlock) = 0;
  // False once nobody processes any more: no further block will be consumed.
  virtual bool stillProcessing() = 0;
  // The card sides in use (card_side bits).
  virtual int32_t sidesInUse() = 0;

 protected:
  ~CardClient() = default;
};

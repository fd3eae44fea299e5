// The way up: what a back-end tells or asks of whoever streams through it.
// Each back-end is handed one when it is made and keeps it for its life; a
// back-end knows nothing else above itself.
//
// Every call but those said to come on the host's thread may come from a
// back-end's streaming thread (a DirectSound service thread, an ASIO
// driver's buffer switch): an implementation allocates nothing, takes no
// lock and returns promptly.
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

  // When the card changes under the stream. A client that does not care
  // keeps the empty bodies.
  //
  // Any thread, the driver's own included, inside the driver's call: the
  // driver asked for something that must be done on the host's thread. The
  // client only wakes that thread, which calls the back-end's
  // serviceRequests there; nothing is called back into the driver.
  virtual void wakeForRequests() {}
  // The rest come on the host's thread. A reload begins and ends,
  // bracketed for the host as a change in the driver's control panel is.
  virtual void reloadBegins() {}
  virtual void reloadEnds() {}
  // The frame size and rate now in force; whatever differs from what the
  // host was last told is reported to it.
  virtual void shapeInForce(int32_t /*frames*/, int32_t /*rate*/) {}
  // A reload may have brought other channels.
  virtual void channelsMayHaveChanged() {}
  // A run ended because the driver could not be loaded again.
  virtual void runEndedByDriver() {}

 protected:
  ~CardClient() = default;
};

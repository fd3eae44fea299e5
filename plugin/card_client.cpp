#include "plugin/card_client.h"

#include <atomic>

#include "drivers/card_client.h"
#include "drivers/generic_driver.h"
#include "plugin/back_end_offers.h"
#include "plugin/card_changes.h"
#include "plugin/host_protocol.h"
#include "plugin/process_state.h"

// RoleMask keeps bit r for role r; the sides are those bits.
static_assert(card_side::kOutput == 1 << instance_role::kCardOutput, "");
static_assert(card_side::kInput == 1 << instance_role::kCardInput, "");

namespace {

class HostCardClient final : public CardClient {
 public:
  int32_t kind() const { return kind_.load(); }
  void bind(int32_t kind) { kind_ = kind; }

  void blockReady(int32_t timeStampMs) override {
    if (card_changes::triggersHeldBack()) return;
    sendToSharedHost(host_message::kTrigger, 1, timeStampMs);
  }
  void blockShapeChanged(int32_t framesPerBlock) override {
    if (card_changes::holdFramesPerBlock(framesPerBlock)) return;
    card_changes::noteFramesPerBlockTold(framesPerBlock);
    sendToSharedHost(host_message::kFramesPerBlock, 1, framesPerBlock);
  }
  // A zero answer means the host no longer runs its processing.
  bool stillProcessing() override {
    return sendToSharedHost(host_message::kProcessingQuery, -2, 0) != 0;
  }
  int32_t sidesInUse() override { return RoleMask.load(); }

  void wakeForRequests() override { card_changes::wakeForRequests(kind()); }
  void reloadBegins() override { card_changes::reloadBegins(kind()); }
  void reloadEnds() override { card_changes::reloadEnds(kind()); }
  void shapeInForce(int32_t frames, int32_t rate) override {
    card_changes::shapeInForce(kind(), frames, rate);
  }
  void channelsMayHaveChanged() override { card_changes::channelsMayHaveChanged(kind()); }
  void runEndedByDriver() override { card_changes::runEndedByDriver(kind()); }

 private:
  std::atomic<int32_t> kind_{driver_kind::kNone};
};

// One client for each back-end offered; static storage, so that a back-end
// never holds a client that goes before it.
HostCardClient clients[kBackEndOfferCount];

}  // namespace

CardClient& hostCardClient(int32_t kind) {
  for (int i = 0; i < kBackEndOfferCount; ++i) {
    if (kBackEndOffers[i].kind != kind) continue;
    clients[i].bind(kind);
    return clients[i];
  }
  // A back-end the plug-in does not offer is never in use: a client bound
  // to no kind tells the host nothing of it.
  static HostCardClient unbound;
  return unbound;
}

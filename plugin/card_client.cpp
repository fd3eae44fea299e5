#include "plugin/card_client.h"

#include "plugin/card_changes.h"

#include "drivers/card_client.h"
#include "plugin/host_protocol.h"
#include "plugin/process_state.h"

// RoleMask keeps bit r for role r; the sides are those bits.
static_assert(card_side::kOutput == 1 << instance_role::kCardOutput, "");
static_assert(card_side::kInput == 1 << instance_role::kCardInput, "");

namespace {

class HostCardClient final : public CardClient {
 public:
  void blockReady(int32_t timeStampMs) override {
    sendToSharedHost(host_message::kTrigger, 1, timeStampMs);
  }
  void blockShapeChanged(int32_t framesPerBlock) override {
    sendToSharedHost(host_message::kFramesPerBlock, 1, framesPerBlock);
  }
  // A zero answer means the host no longer runs its processing.
  bool stillProcessing() override {
    return sendToSharedHost(host_message::kProcessingQuery, -2, 0) != 0;
  }
  int32_t sidesInUse() override { return RoleMask.load(); }

  void wakeForRequests() override { card_changes::wakeForRequests(); }
  void reloadBegins() override { card_changes::reloadBegins(); }
  void reloadEnds() override { card_changes::reloadEnds(); }
  void shapeInForce(int32_t frames, int32_t rate) override {
    card_changes::shapeInForce(frames, rate);
  }
  void channelsMayHaveChanged() override { card_changes::channelsMayHaveChanged(); }
  void runEndedByDriver() override { card_changes::runEndedByDriver(); }
};

}  // namespace

CardClient& hostCardClient() {
  static HostCardClient client;
  return client;
}

// The plug-in's side of the back-ends' way up: what a back-end tells or asks
// reaches the host as its messages, with no instance, and the card sides in
// use are the roles the live instances hold.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/card_client.h"
#include "plugin/card_client.h"
#include "tests/linked_plugin.h"

namespace {

using HostCardClient = LinkedPluginTest;

// No instance is created here, so the callback is put in place by hand and the messages carry a
// null instance. The captureless lambdas convert to plain function pointers, so a new row needs no
// change to the loop.
TEST_F(HostCardClient, BlocksAndBlockShapesReachTheHostWithNoInstance) {
  sharedHostCallback = HostDouble::callback();
  struct {
    const char* what;
    void (*tell)(CardClient&);
    int32_t code;
    intptr_t value;
  } const cases[] = {
      {"a ready block", [](CardClient& c) { c.blockReady(1234); }, host_message::kTrigger, 1234},
      {"the first block", [](CardClient& c) { c.blockReady(0); }, host_message::kTrigger, 0},
      {"a block shape", [](CardClient& c) { c.blockShapeChanged(9); },
       host_message::kFramesPerBlock, 9},
  };
  for (const auto& c : cases) {
    // Cleared per row, so that the size check below counts what this one call sent.
    host.clearMessages();
    c.tell(hostCardClient(driver_kind::kDirectSound));
    const std::vector<HostMessage> log = host.messages();
    ASSERT_EQ(log.size(), 1u) << c.what;
    EXPECT_EQ(log[0].instance, nullptr) << c.what;
    EXPECT_EQ(log[0].code, c.code) << c.what;
    EXPECT_EQ(log[0].arg, 1) << c.what;
    EXPECT_EQ(log[0].value, c.value) << c.what;
  }
}

TEST_F(HostCardClient, StillProcessingIsTheHostsAnswerToQuery22WithMinus2) {
  sharedHostCallback = HostDouble::callback();
  // The 7 shows that the host's answer is tested against zero and not against 1: 0 gives false, 1
  // and 7 give true.
  for (int32_t answer : {0, 1, 7}) {
    host.answers.processing = answer;
    host.clearMessages();
    EXPECT_EQ(hostCardClient(driver_kind::kDirectSound).stillProcessing(), answer != 0) << answer;
    const std::vector<HostMessage> log = host.messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].instance, nullptr);
    EXPECT_EQ(log[0].code, host_message::kProcessingQuery);
    EXPECT_EQ(log[0].arg, -2);
    EXPECT_EQ(log[0].value, 0);
  }
}

TEST_F(HostCardClient, TheSidesInUseAreTheRolesTheLiveInstancesHold) {
  EXPECT_EQ(hostCardClient(driver_kind::kDirectSound).sidesInUse(), 0);
  PlugIn* output = create();
  EXPECT_EQ(hostCardClient(driver_kind::kDirectSound).sidesInUse(), card_side::kOutput);
  PlugIn* input = create();
  EXPECT_EQ(hostCardClient(driver_kind::kDirectSound).sidesInUse(), card_side::kOutput | card_side::kInput);
  // Ending the output first leaves one live instance that holds the input role. An answer derived
  // from the number of instances would give kOutput again here; expecting kInput ties it to the
  // roles themselves.
  host.destroy(output);
  EXPECT_EQ(hostCardClient(driver_kind::kDirectSound).sidesInUse(), card_side::kInput);
  host.destroy(input);
  EXPECT_EQ(hostCardClient(driver_kind::kDirectSound).sidesInUse(), 0);
}

}  // namespace

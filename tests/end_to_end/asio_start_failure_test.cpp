// A driver whose createBuffers or start fails, through the built DLL and the
// project's test ASIO driver: the run that cannot begin leaves nothing held,
// the settings are free again, and the host's next start tries afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/plugin_module.h"
#include "host/processing_loop.h"
#include "resources/resource_ids.h"
#include "tests/asio/asio_test_support.h"
#include "tests/asio/expected_calls.h"

namespace {

namespace ec = expected_calls;
using expected_calls::operator+;

constexpr int kBufferFrames = 256;
constexpr int kSwitches = 16;

class ASIOStartFailure : public ASIOPluginTest {
 protected:
  void SetUp() override {
    ASIOPluginTest::SetUp();
    registerDriver("Loop Card", 0);
    test_driver::Behaviour& card = behaviour(0);
    card.inputChannels = 2;
    card.outputChannels = 2;
    card.preferredSize = kBufferFrames;
    card.threadSwitches = kSwitches;
  }

  void startBoth() {
    output->StartProcessing();
    input->StartProcessing();
  }

  bool settingsFree() {
    HWND dialog = output->GetWindow();
    return IsWindowEnabled(GetDlgItem(dialog, IDC_DRIVER)) &&
           IsWindowEnabled(GetDlgItem(dialog, IDC_SET));
  }
};

TEST_F(ASIOStartFailure, ARunThatCannotBeginReleasesTheDriverAndTheNextStartTriesAgain) {
  struct Case {
    const char* what;
    uint32_t failing;
    ec::Calls calls;
  };
  // Buffers that were made are disposed of; none are when making them
  // failed. Everything before the failing call is as in any start.
  const Case cases[] = {
      {"createBuffers refused", test_driver::kCreateBuffers,
       ec::load() + ec::read(2, 2) + ec::Calls{"createBuffers 4 256"} + ec::unload()},
      {"start refused", test_driver::kStart,
       ec::start(2, 2, kBufferFrames) + ec::Calls{"disposeBuffers"} + ec::unload()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driverModule().control()->reset();
    SetUp();
    behaviour(0).failingCalls = c.failing;
    createBothSides();
    ProcessingLoop loop(host);
    loop.frameLength = kBufferFrames;
    loop.loopback = true;
    loop.prepare();
    clearCalls();
    startBoth();
    HostDouble::pumpMessages();
    // Both sides share the host's context: the second finds nothing running
    // and tries again.
    EXPECT_EQ(calls(0), c.calls + c.calls);
    EXPECT_EQ(liveDrivers(), 0) << "no driver object is kept";
    EXPECT_EQ(driverModule().control()->switchesDelivered.load(), 0);
    EXPECT_TRUE(settingsFree()) << "another driver can be chosen";

    // The host, having had no trigger, starts again once the card works.
    behaviour(0).failingCalls = 0;
    clearCalls();
    startBoth();
    // The stream's own calls may already follow.
    const ec::Calls expected = ec::start(2, 2, kBufferFrames);
    ec::Calls began = calls(0);
    began.resize(std::min(began.size(), expected.size()));
    EXPECT_EQ(began, expected);
    EXPECT_TRUE(eventually([&] { return loop.framesProcessed() >= kSwitches; }));
    EXPECT_FALSE(settingsFree()) << "the run that began holds the settings";
    output->StopProcessing();
    input->StopProcessing();
    loop.detach();
    EXPECT_EQ(liveDrivers(), 0);
    TearDown();
  }
}

}  // namespace

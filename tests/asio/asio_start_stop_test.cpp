// ASIODriver's start and stop: the driver kept loaded with its buffers in
// between, in the order of calls ASIO drivers are written for.
#include <gtest/gtest.h>

#include <memory>

#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver.h"
#include "tests/asio/asio_test_support.h"
#include "tests/asio/expected_calls.h"

namespace ec = expected_calls;
using expected_calls::operator+;

class ASIOStartStopTest : public ASIODriverTest {
 protected:
  void describeCard(test_driver::Behaviour& card) override {
    card.inputChannels = 2;
    card.outputChannels = 3;
  }
};

TEST_F(ASIOStartStopTest, StartLeavesTheDriverStreamingWithItsBuffers) {
  ASSERT_EQ(driver->start(), 1);
  EXPECT_EQ(calls(0), ec::start(2, 3, 256));
  EXPECT_EQ(driver->isRunning(), 1);
  EXPECT_EQ(liveDrivers(), 1);
  EXPECT_NE(loadedDriverInterface.load(), nullptr);

  const ASIOCallbacks expected = asioCallbacks();
  EXPECT_EQ(driver->callbacks.bufferSwitch, expected.bufferSwitch);
  EXPECT_EQ(driver->callbacks.bufferSwitchTimeInfo, expected.bufferSwitchTimeInfo);
  for (int k = 0; k < 5; ++k) {
    EXPECT_NE(driver->bufferInfos[k].buffers[0], nullptr) << k;
    EXPECT_NE(driver->bufferInfos[k].buffers[1], nullptr) << k;
  }
  ASSERT_TRUE(driver->halves().exist());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(driver->halves().inputHalf(i), nullptr);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(driver->halves().outputHalf(j), nullptr);
  EXPECT_EQ(driver->originUs, -1);

  clearCalls();
  EXPECT_EQ(driver->stop(), 0);
  EXPECT_EQ(calls(0), ec::stop());
}

TEST_F(ASIOStartStopTest, StopAfterStartLeavesNothingBehind) {
  ASSERT_EQ(driver->start(), 1);
  EXPECT_EQ(driver->stop(), 0);
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_FALSE(driver->halves().exist());
  EXPECT_EQ(driver->originUs, -1);
  EXPECT_EQ(loadedDriverInterface.load(), nullptr);
  ASSERT_NE(asioCatalog, nullptr);
  EXPECT_EQ(asioCatalog->currentIndex, -1);
  EXPECT_EQ(liveDrivers(), 0);
  EXPECT_EQ(driver->getKind(), 1);
}

TEST_F(ASIOStartStopTest, RunsFollowOneAnother) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    clearCalls();
    ASSERT_EQ(driver->start(), 1);
    EXPECT_EQ(driver->stop(), 0);
    EXPECT_EQ(calls(0), ec::start(2, 3, 256) + ec::stop());
  }
}

TEST_F(ASIOStartStopTest, PostOutputWhenOutputReadyAnswersZero) {
  struct Case {
    int32_t answer;
    bool postOutput;
  } cases[] = {{0, true}, {asio_error::kNotPresent, false}, {asio_error::kInvalidMode, false}};
  for (const Case& c : cases) {
    behaviour(0).outputReadyAnswer = c.answer;
    ASSERT_EQ(driver->start(), 1);
    EXPECT_EQ(driver->postOutput, c.postOutput) << c.answer;
    driver->stop();
  }
}

TEST_F(ASIOStartStopTest, StartReadsTheDriverAsItIsNow) {
  behaviour(0).inputChannels = 1;
  behaviour(0).outputChannels = 1;
  behaviour(0).preferredSize = 128;
  behaviour(0).sampleRate = 44100;
  ASSERT_EQ(driver->start(), 1);
  EXPECT_EQ(calls(0), ec::start(1, 1, 128));
  EXPECT_EQ(driver->inputChannels, 1);
  EXPECT_EQ(driver->getFrameSize(), 128);
  EXPECT_EQ(driver->getSampleRate(), 44100);
  driver->stop();
}

TEST_F(ASIOStartStopTest, FailingCreateBuffersOrStartReleasesEverythingAndTheNextStartRetries) {
  struct Case {
    const char* label;
    uint32_t failing;
    ec::Calls calls;
  } cases[] = {
      {"createBuffers fails", test_driver::kCreateBuffers,
       ec::load() + ec::read(2, 3) + ec::Calls{"createBuffers 5 256"} + ec::unload()},
      {"start fails", test_driver::kStart, ec::start(2, 3, 256) + ec::Calls{"disposeBuffers"} + ec::unload()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    behaviour(0).failingCalls = c.failing;
    clearCalls();
    EXPECT_EQ(driver->start(), 0);
    EXPECT_EQ(calls(0), c.calls);
    EXPECT_EQ(driver->isRunning(), 0);
    EXPECT_FALSE(driver->halves().exist());
    EXPECT_EQ(loadedDriverInterface.load(), nullptr);
    EXPECT_EQ(liveDrivers(), 0);

    behaviour(0).failingCalls = 0;
    clearCalls();
    ASSERT_EQ(driver->start(), 1);
    EXPECT_EQ(calls(0), ec::start(2, 3, 256));
    EXPECT_EQ(driver->isRunning(), 1);
    EXPECT_TRUE(driver->halves().exist());
    driver->stop();
  }
}

TEST_F(ASIOStartStopTest, StartFailsWhenTheDriverCannotBeLoadedOrReadAndKeepsNoDriver) {
  struct Case {
    const char* label;
    uint32_t failing;
    int failCreate;
    int inputs;
    ec::Calls calls;
  } cases[] = {
      {"instance refused", 0, 1, 2, {"create refused"}},
      {"init fails", test_driver::kInit, 0, 2, {"create", "init", "getErrorMessage", "destroy"}},
      {"getChannels fails", test_driver::kGetChannels, 0, 2,
       ec::load() + ec::Calls{"getChannels"} + ec::unload()},
      {"getBufferSize fails", test_driver::kGetBufferSize, 0, 2,
       ec::load() + ec::Calls{"getChannels", "getBufferSize"} + ec::unload()},
      {"getSampleRate fails", test_driver::kGetSampleRate, 0, 2,
       ec::load() + ec::Calls{"getChannels", "getBufferSize", "getSampleRate"} + ec::unload()},
      {"no channel", 0, 0, 0,
       ec::load() + ec::Calls{"getChannels", "getBufferSize", "getSampleRate"} + ec::unload()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    behaviour(0).failingCalls = c.failing;
    behaviour(0).failCreate = c.failCreate;
    behaviour(0).inputChannels = c.inputs;
    behaviour(0).outputChannels = c.inputs;
    clearCalls();
    EXPECT_EQ(driver->start(), 0);
    EXPECT_EQ(driver->isRunning(), 0);
    EXPECT_FALSE(driver->halves().exist());
    EXPECT_EQ(calls(0), c.calls);
    // Many drivers hold the card while loaded: a start that failed keeps none.
    EXPECT_EQ(liveDrivers(), 0);
    EXPECT_EQ(loadedDriverInterface.load(), nullptr);
  }
}

TEST_F(ASIOStartStopTest, StartWhileRunningKeepsTheStreamingDriver) {
  ASSERT_EQ(driver->start(), 1);
  clearCalls();
  EXPECT_EQ(driver->start(), 1);
  EXPECT_EQ(calls(), ec::Calls{});
  EXPECT_EQ(liveDrivers(), 1);
  driver->stop();
}

// The buffer switch: the test driver's own thread calls the plug-in's
// callbacks with scripted system times, as a card's driver would; the
// tests wait for the blocks the recording client hears of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/driver_state.h"
#include "tests/asio/asio_test_support.h"

namespace {
// Times are in nanoseconds, while the trigger value is in whole milliseconds, so 10000000 in a
// script below is a step of 10.
constexpr uint64_t kSecond = 1000000000ull;
// As 64 bits this is 5000000000, or high word 1 and low word 0x2A05F200, the pair the word-wise
// cases below spell out.
constexpr uint64_t kT0 = 5 * kSecond;  // a clock that did not start at 0
}  // namespace

// Switches arrive on the test driver's thread, or on whichever thread calls the callback. The
// block handler runs there and notes which half the entries point at, while the test thread waits
// on the delivery counter and reads the notes afterwards.
class ASIOBufferSwitchTest : public ASIODriverTest {
 protected:
  void describeCard(test_driver::Behaviour& card) override {
    card.inputChannels = 2;
    card.outputChannels = 3;
  }
  // The handler looks at the entries while the trigger is being sent, which a check after the run
  // could not do. It captures this, so TearDown has to remove it again.
  void SetUp() override {
    ASIODriverTest::SetUp();
    client.setBlockHandler([this](int32_t) {
      std::lock_guard<std::mutex> lock(mutex);
      halvesAtTrigger.push_back(halfOfEntries());
    });
  }
  // The driver is stopped first so that its thread no longer calls the handler when it is removed.
  // The handler must go before the fixture does: client belongs to a base class and outlives the
  // mutex and vector the handler uses. The null check is for tests that reset the driver
  // themselves.
  void TearDown() override {
    if (driver && driver->isRunning()) driver->stop();
    client.setBlockHandler(nullptr);
    ASIODriverTest::TearDown();
  }

  // The half every entry points at: 0 or 1, -1 when they disagree or are
  // still null.
  int halfOfEntries() {
    // A half counts only if every input and every output entry equals that half's buffer and the
    // buffer is not null, so one stale entry gives -1. With no channels at all the answer would be
    // 0.
    for (int half = 0; half < 2; ++half) {
      bool all = true;
      for (int i = 0; i < driver->inputChannels; ++i) {
        all = all && driver->halves().inputHalf(i) == driver->bufferInfos[i].buffers[half] &&
              driver->bufferInfos[i].buffers[half] != nullptr;
      }
      for (int j = 0; j < driver->outputChannels; ++j) {
        // Output records follow the inputs in the same table: with 2 inputs, output 0 is record 2
        // and output 2 is record 4.
        const ASIOBufferInfo& record = driver->bufferInfos[driver->inputChannels + j];
        all = all && driver->halves().outputHalf(j) == record.buffers[half] &&
              record.buffers[half] != nullptr;
      }
      if (all) return half;
    }
    return -1;
  }
  bool entriesAllNull() {
    for (int i = 0; i < driver->inputChannels; ++i) {
      if (driver->halves().inputHalf(i)) return false;
    }
    for (int j = 0; j < driver->outputChannels; ++j) {
      if (driver->halves().outputHalf(j)) return false;
    }
    return true;
  }

  // Each pair is the high word, then the low word, of a 64-bit nanosecond time. Setting the count
  // to 0 first drops the previous script, since the driver's behaviour persists from one run to
  // the next within a test.
  void scriptTimes(const std::vector<std::pair<uint32_t, uint32_t>>& times) {
    behaviour(0).timeCount = 0;
    for (const auto& time : times) behaviour(0).addTime(time.first, time.second);
  }
  // The same as scriptTimes, for times given as one 64-bit number.
  void scriptTimesNs(const std::vector<uint64_t>& times) {
    behaviour(0).timeCount = 0;
    for (uint64_t time : times) behaviour(0).addTimeNs(time);
  }
  // Callers take a reading before start and wait for it to grow, so switches of earlier runs are
  // not counted. Switches the plug-in ignores are counted too, which lets a test wait for them.
  int switchesDelivered() { return driverModule().control()->switchesDelivered.load(); }

  // Starts, waits for count switches from the driver's thread, stops;
  // returns the trigger values.
  std::vector<int32_t> runSwitches(int count) {
    client.clear();
    const int before = switchesDelivered();
    // Set before start, because the driver's thread may begin switching as soon as start is
    // called.
    behaviour(0).threadSwitches = count;
    // EXPECT and not ASSERT: the fatal macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(driver->start(), 1);
    EXPECT_TRUE(eventually([&] { return switchesDelivered() >= before + count; }));
    driver->stop();
    return triggerValues();
  }
  std::vector<int32_t> triggerValues() { return client.timeStamps(); }
  std::vector<int> halves() {
    // Copied under the lock, as the handler may be appending on the driver's thread.
    std::lock_guard<std::mutex> lock(mutex);
    return halvesAtTrigger;
  }

  // Guards halvesAtTrigger and nothing else; the recording client is reached through its own
  // methods.
  std::mutex mutex;
  std::vector<int> halvesAtTrigger;
};

TEST_F(ASIOBufferSwitchTest, TriggerCarriesWholeMillisecondsSinceTheRunsFirstSwitch) {
  // Values count from the run's first time and are cut, not rounded: 5001999999 - 5000000000 is
  // 1999999 ns, giving 1. That time comes after a later one, so the values go 0, 10, 1: each is
  // measured from the origin, not added up. A high word of 1 is 4294967296 ns, giving 4294. Low
  // word 0x80000000 must be read as unsigned to give 2147. Without a usable time the host is still
  // triggered, with 0.
  struct Case {
    const char* label;
    int timeInfo;
    uint32_t flags;
    uint32_t failing;
    std::vector<std::pair<uint32_t, uint32_t>> times;
    std::vector<int32_t> values;
    double lastSystemTimeNs;
  } cases[] = {
      {"time information", 1, 3, 0,
       {{1, 0x2A05F200}, {1, 0x2A05F200 + 10000000}, {1, 0x2A05F200 + 1999999}},
       {0, 10, 1}, 5001999999.0},
      {"high word", 1, 1, 0, {{0, 0}, {1, 0}}, {0, 4294}, 4294967296.0},
      {"low word with its top bit set", 1, 1, 0, {{0, 0}, {0, 0x80000000u}}, {0, 2147},
       2147483648.0},
      {"system time never valid", 1, 2, 0, {{1, 0}, {1, 10000000}, {1, 20000000}}, {0, 0, 0}, 0},
      {"no time information: the sample position's time", 0, 0, 0,
       {{1, 0x2A05F200}, {1, 0x2A05F200 + 10000000}, {1, 0x2A05F200 + 1999999}},
       {0, 10, 1}, 5001999999.0},
      {"no time information, getSamplePosition failing", 0, 0, test_driver::kGetSamplePosition,
       {{1, 0}, {1, 10000000}}, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case sets all three, since a setting left by the case before would carry over.
    behaviour(0).deliversTimeInfo = c.timeInfo;
    behaviour(0).timeFlags = c.flags;
    behaviour(0).failingCalls = c.failing;
    scriptTimes(c.times);
    EXPECT_EQ(runSwitches(static_cast<int>(c.times.size())), c.values);
    // Read after the run has stopped: stop leaves the last system time in place, though it clears
    // the origin.
    EXPECT_EQ(driver->systemTimeNs, c.lastSystemTimeNs);
  }
}

TEST_F(ASIOBufferSwitchTest, OriginIsSetAfreshForEachRun) {
  scriptTimesNs({kT0, kT0 + 10000000});
  EXPECT_EQ(runSwitches(2), (std::vector<int32_t>{0, 10}));
  // -1 stands for no origin yet. 0 could not, because a clock may well start a run at time 0.
  EXPECT_EQ(driver->originUs, -1);
  // Had the first origin been kept, these would come out as 1000000 and 1000005 rather than 0 and
  // 5.
  scriptTimesNs({kT0 + 1000 * kSecond, kT0 + 1000 * kSecond + 5000000});
  EXPECT_EQ(runSwitches(2), (std::vector<int32_t>{0, 5}));
}

TEST_F(ASIOBufferSwitchTest, EveryStreamedSampleTypeTriggersTheHost) {
  // A big-endian first channel (type 0) does not stop the others streaming.
  struct Case {
    int32_t firstType;
    int32_t otherTypes;
  } cases[] = {{asio_sample_type::kInt16LSB, asio_sample_type::kInt16LSB},
               {asio_sample_type::kInt32LSB, asio_sample_type::kInt32LSB},
               {asio_sample_type::kFloat32LSB, asio_sample_type::kFloat32LSB},
               {asio_sample_type::kInt24LSB, asio_sample_type::kInt24LSB},
               {0, asio_sample_type::kInt32LSB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstType);
    behaviour(0).setAllTypes(c.otherTypes);
    // Must follow setAllTypes, which would otherwise overwrite the first channel's type.
    behaviour(0).inputTypes[0] = c.firstType;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // runSwitches is not used here and client.clear() does not touch this list, so it is emptied
      // by hand.
      halvesAtTrigger.clear();
    }
    client.clear();
    const int before = switchesDelivered();
    behaviour(0).threadSwitches = 4;
    ASSERT_EQ(driver->start(), 1);
    ASSERT_TRUE(eventually([&] { return switchesDelivered() >= before + 4; }));
    // During each trigger every entry points at the half that switch named.
    EXPECT_EQ(halves(), (std::vector<int>{0, 1, 0, 1}));
    // Checked before stop, while the run's entries are still there: the last of the four switches
    // named half 1.
    EXPECT_EQ(halfOfEntries(), 1);
    EXPECT_EQ(triggerValues().size(), 4u);
    driver->stop();
  }
}

// A driver none of whose channels can be moved would stream without ever
// triggering the host; start says so instead of reporting success.
TEST_F(ASIOBufferSwitchTest, ADriverWithNoStreamedChannelIsRefusedAtStart) {
  behaviour(0).setAllTypes(0);  // Int16MSB everywhere
  behaviour(0).threadSwitches = 4;
  clearCalls();
  EXPECT_EQ(driver->start(), 0);
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_FALSE(driver->halves().exist());
  EXPECT_EQ(liveDrivers(), 0) << "the refused driver is not left loaded";
  const std::vector<std::string> log = calls(0);
  // Refusal has to come before the driver's own start, so the call must be absent from the log,
  // not merely undone.
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string("start")), 0)
      << "the driver is never asked to stream";
  EXPECT_TRUE(triggerValues().empty());
}

TEST_F(ASIOBufferSwitchTest, HalfIndexOtherThanZeroOrOneIsIgnored) {
  // The whole switch is dropped, not just its trigger: the system time stays 0 although times were
  // scripted.
  behaviour(0).forcedHalfIndex = 2;
  scriptTimesNs({kT0, kT0 + 10000000});
  EXPECT_EQ(runSwitches(3), std::vector<int32_t>{});
  EXPECT_EQ(driver->systemTimeNs, 0);
}

// A driver that calls back from inside createBuffers does so before the
// pointer arrays exist: that switch must touch nothing, and the first one
// after start is the run's first.
TEST_F(ASIOBufferSwitchTest, SwitchFromInsideCreateBuffersTouchesNothing) {
  for (int timeInfo : {1, 0}) {
    SCOPED_TRACE(timeInfo ? "bufferSwitchTimeInfo" : "bufferSwitch");
    behaviour(0).deliversTimeInfo = timeInfo;
    behaviour(0).switchInsideCreateBuffers = 1;
    scriptTimesNs({kT0, kT0 + 10000000, kT0 + 30000000});
    client.clear();
    clearCalls();
    // The previous pass left its last time here, which would hide whether this switch stored one.
    driver->systemTimeNs = 0;
    const int before = switchesDelivered();

    ASSERT_EQ(driver->start(), 1);
    // The switch was delivered, so the checks below show that the plug-in ignored it and not that
    // it never came.
    EXPECT_EQ(switchesDelivered(), before + 1);
    EXPECT_EQ(client.timeStamps().size(), 0u);
    EXPECT_EQ(driver->systemTimeNs, 0);
    EXPECT_EQ(driver->originUs, -1);
    EXPECT_TRUE(entriesAllNull());
    const std::vector<std::string> log = calls(0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "switch inside createBuffers"), 1);
    // Without time information the callback would ask the driver for the sample position; it has
    // to return before that.
    EXPECT_EQ(std::count(log.begin(), log.end(), "getSamplePosition"), 0);
    driver->stop();

    // The driver's own thread then streams as usual.
    behaviour(0).switchInsideCreateBuffers = 0;
    scriptTimesNs({kT0 + 10000000, kT0 + 30000000});
    // The origin is this run's first time, kT0 + 10 ms, so the second is 30 - 10 = 20.
    EXPECT_EQ(runSwitches(2), (std::vector<int32_t>{0, 20}));
  }
}

// For this to work the pointer arrays and run state must be ready before the driver's start is
// called.
TEST_F(ASIOBufferSwitchTest, SwitchFromInsideTheDriversStartIsHandled) {
  behaviour(0).switchInsideStart = 1;
  scriptTimesNs({kT0, kT0 + 10000000});
  client.clear();
  ASSERT_EQ(driver->start(), 1);
  // Synchronous: the trigger was sent before start returned.
  EXPECT_EQ(triggerValues(), std::vector<int32_t>{0});
  EXPECT_EQ(halfOfEntries(), 0);
  // The origin is kept in microseconds: 5000000000 ns becomes 5000000.
  EXPECT_EQ(driver->originUs, kT0 / 1000.0);
  driver->stop();
}

TEST_F(ASIOBufferSwitchTest, CallbacksOutsideARunDoNothing) {
  ASIOTime time = {};
  // Bit 1 marks the system time as valid, so a callback that did not return early would store
  // 12345678.
  time.timeInfo.flags = 3;
  time.timeInfo.systemTime.lo = 12345678;
  auto callEveryCallback = [&] {
    EXPECT_EQ(onBufferSwitchTimeInfo(&time, 0, 1), nullptr);
    EXPECT_EQ(onBufferSwitchTimeInfo(&time, 1, 1), nullptr);
    onBufferSwitch(0, 1);
    onBufferSwitch(1, 1);
    onSampleRateDidChange(44100);
  };
  {
    SCOPED_TRACE("not started: no pointer arrays");
    callEveryCallback();
    EXPECT_EQ(driver->systemTimeNs, 0);
    EXPECT_EQ(driver->originUs, -1);
  }
  {
    SCOPED_TRACE("started and stopped again");
    ASSERT_EQ(driver->start(), 1);
    driver->stop();
    clearCalls();
    callEveryCallback();
    EXPECT_EQ(driver->originUs, -1);
    // An empty log also shows that onBufferSwitch did not go to a stopped driver for its sample
    // position.
    EXPECT_EQ(calls(), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("no target");
    // Destroying the driver clears the target, so the callbacks must cope with a null one.
    driver.reset();
    ASSERT_EQ(asioCallbackTarget.load(), nullptr);
    callEveryCallback();
  }
  EXPECT_EQ(client.blockCount(), 0);
}

// The callback is called directly on the test's thread, so its block is counted by the time it
// returns. The time carries no valid flag, and the block is reported all the same.
TEST_F(ASIOBufferSwitchTest, TimeInfoCallbackAnswersNullDuringARun) {
  ASSERT_EQ(driver->start(), 1);
  ASIOTime time = {};
  EXPECT_EQ(onBufferSwitchTimeInfo(&time, 0, 1), nullptr);
  EXPECT_EQ(client.blockCount(), 1);
  driver->stop();
}

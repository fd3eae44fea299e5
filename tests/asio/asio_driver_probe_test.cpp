// ASIODriver's construction, probe and driver selection against test
// drivers registered in Wine's registry and created through real COM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/driver_state.h"
#include "tests/asio/asio_test_support.h"
#include "tests/asio/expected_calls.h"

namespace ec = expected_calls;
using expected_calls::operator+;

namespace {

// Compares everything a probe fills in with zero, over the full length of each table, so values of
// a previously probed driver cannot linger past the new counts. The driver's position and list of
// names are not part of this and are left out.
void expectCapabilitiesCleared(const ASIODriver& driver) {
  EXPECT_EQ(driver.infoValid, 0);
  EXPECT_EQ(driver.hostSampleWidth, 0);
  EXPECT_EQ(driver.supportedRateCount, 0);
  // Goes through the whole array, since a count of 0 alone would not show that old rates are gone.
  for (double rate : driver.supportedRates) EXPECT_EQ(rate, 0);
  EXPECT_EQ(driver.driverInfo.name[0], '\0');
  EXPECT_EQ(driver.driverInfo.errorMessage[0], '\0');
  EXPECT_EQ(driver.driverInfo.driverVersion, 0);
  EXPECT_EQ(driver.inputBufferCount, 0);
  EXPECT_EQ(driver.outputBufferCount, 0);
  EXPECT_EQ(driver.minBufferSize, 0);
  EXPECT_EQ(driver.maxBufferSize, 0);
  EXPECT_EQ(driver.preferredBufferSize, 0);
  EXPECT_EQ(driver.bufferGranularity, 0);
  EXPECT_EQ(driver.currentSampleRate, 0);
  EXPECT_FALSE(driver.postOutput);
  EXPECT_EQ(driver.inputLatencyFrames, 0);
  EXPECT_EQ(driver.outputLatencyFrames, 0);
  EXPECT_EQ(driver.inputChannels, 0);
  EXPECT_EQ(driver.outputChannels, 0);
  // Whole records are compared byte by byte with zeroed ones, which covers names, types and buffer
  // pointers without listing each field.
  const ASIOBufferInfo noRecord = {};
  const ASIOChannelInfo noChannel = {};
  for (const ASIOBufferInfo& record : driver.bufferInfos) {
    EXPECT_EQ(std::memcmp(&record, &noRecord, sizeof record), 0);
  }
  for (const ASIOChannelInfo& channel : driver.channelInfos) {
    EXPECT_EQ(std::memcmp(&channel, &noChannel, sizeof channel), 0);
  }
  EXPECT_EQ(driver.systemTimeNs, 0);
}

}  // namespace

// Drivers are registered and their behaviour set before construct(), which lists them and probes
// the first. Each probe loads a driver, copies what it reports and releases it again, so the tests
// can check the copies and the log of calls separately.
class ASIODriverProbeTest : public ASIOTest {
 protected:
  // The back-end made and then chosen, as ASIO becoming the one in use does.
  std::unique_ptr<ASIODriver> construct() {
    auto driver = std::make_unique<ASIODriver>(nullptr, client);
    driver->becomesActive();
    return driver;
  }

  // Nothing held between operations: no instance, no interface.
  void expectNothingLoaded() {
    EXPECT_EQ(liveDrivers(), 0);
    EXPECT_EQ(loadedDriverInterface.load(), nullptr);
    // No catalogue at all is accepted as well; if there is one, it must have no current driver.
    if (asioCatalog) {
      EXPECT_EQ(asioCatalog->currentIndex, -1);
    }
  }
};

TEST_F(ASIODriverProbeTest, ConstructionLoadsNothingAndBecomingActiveProbesTheFirstDriver) {
  registerDriver("Alpha", 0);
  registerDriver("Bravo", 1);
  auto driver = std::make_unique<ASIODriver>(nullptr, client);
  EXPECT_EQ(calls(), ec::Calls{}) << "no driver is loaded before ASIO is in use";
  // The count comes from the registry listing, which creates no driver.
  EXPECT_EQ(driver->driverCount, 2);
  EXPECT_FALSE(driver->probed());
  driver->becomesActive();
  // Only the first time.
  driver->becomesActive();

  // Exactly one probe in the log, so the second becomesActive added no calls.
  EXPECT_EQ(calls(0), ec::probe(2, 2));
  EXPECT_EQ(calls(1), ec::Calls{});
  // From here on the values checked are copies held by the back-end, as the driver itself is gone.
  expectNothingLoaded();

  EXPECT_EQ(driver->getKind(), 1);
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_EQ(asioCallbackTarget.load(), driver.get());
  EXPECT_EQ(driver->driverCount, 2);
  EXPECT_STREQ(driver->driverNames[0], "Alpha");
  EXPECT_STREQ(driver->driverNames[1], "Bravo");
  EXPECT_EQ(driver->driverIndex, 0);
  EXPECT_EQ(driver->infoValid, 1);
  EXPECT_STREQ(driver->driverInfo.name, "Test ASIO");
  EXPECT_EQ(driver->driverInfo.driverVersion, 7);
  EXPECT_EQ(driver->driverInfo.sysRef, nullptr);
  EXPECT_EQ(driver->inputChannels, 2);
  EXPECT_EQ(driver->outputChannels, 2);
  EXPECT_EQ(driver->getInputChannelCount(), 2);
  EXPECT_EQ(driver->getOutputChannelCount(), 2);
  EXPECT_EQ(driver->minBufferSize, 64);
  EXPECT_EQ(driver->maxBufferSize, 2048);
  EXPECT_EQ(driver->preferredBufferSize, 256);
  EXPECT_EQ(driver->bufferGranularity, 64);
  EXPECT_EQ(driver->getFrameSize(), 256);
  EXPECT_EQ(driver->getSampleRate(), 48000);
  EXPECT_EQ(driver->inputLatency(), 256);
  EXPECT_EQ(driver->outputLatency(), 512);
  EXPECT_EQ(driver->hostSampleWidth, 2);
  EXPECT_TRUE(driver->postOutput);
  // All 14 candidate rates are kept, as this driver turns none of them down.
  EXPECT_EQ(driver->supportedRateCount, 14);
  // A probe reports sizes and channels but makes no buffers; those belong to a run.
  EXPECT_FALSE(driver->halves().exist());
  EXPECT_EQ(driver->originUs, -1);
}

TEST_F(ASIODriverProbeTest, WithNoDriverInstalledEverythingIsZero) {
  auto driver = construct();
  EXPECT_EQ(driver->driverCount, 0);
  expectCapabilitiesCleared(*driver);
  EXPECT_EQ(driver->getSampleRate(), 0);
  EXPECT_EQ(driver->getFrameSize(), 0);
  // With an empty list there is no position to fall back on, hence -1. As soon as one driver
  // exists, an unknown name gives 0 instead.
  EXPECT_EQ(driver->selectDriverByName("Alpha"), -1);
  EXPECT_EQ(driver->selectDriver(0), 0);
  EXPECT_EQ(driver->setFrameSize(512), 0);
  EXPECT_EQ(driver->setSampleRate(44100), 0);
  EXPECT_EQ(driver->start(), 0);
  EXPECT_EQ(driver->isRunning(), 0);
  char name[16];
  // The marker bytes show that the whole buffer is zeroed and not only its first byte.
  std::memset(name, '#', sizeof name);
  EXPECT_EQ(driver->getDriverName(name, sizeof name), 0);
  EXPECT_EQ(std::string(name, sizeof name), std::string(sizeof name, '\0'));
  EXPECT_EQ(calls(), ec::Calls{});
}

TEST_F(ASIODriverProbeTest, SeventyDriversGiveTheFirstSixtyFourNames) {
  registerDriver("Driver 00", 0);
  // 69 more keys lead to the same class, so the limit is tested on names without needing as many
  // classes.
  for (int k = 1; k < 70; ++k) {
    // Two digits keep alphabetical and numerical order the same, so entry k can be compared with
    // number k.
    char name[16];
    std::snprintf(name, sizeof name, "Driver %02d", k);
    registry.addDriver(name, testClassIdText(0), name);
  }
  auto driver = construct();
  // Names past the table's 64 places are dropped, and driverCount is cut as well, so it can be
  // used as a bound for driverNames.
  ASSERT_EQ(driver->driverCount, 64);
  for (int k = 0; k < ASIODriver::kMaxDriverNames; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "Driver %02d", k);
    EXPECT_STREQ(driver->driverNames[k], name);
  }
}

TEST_F(ASIODriverProbeTest, NamesAreTheCataloguesShortenedNames) {
  registerDriver("A driver name of exactly forty character", 0);
  auto driver = construct();
  EXPECT_STREQ(driver->driverNames[0], "A driver name of exactly for...");
  // The shortened name is the one that loads.
  EXPECT_EQ(driver->infoValid, 1);
}

// Counts are cut to the range 0 to 128 for each direction. Outputs start right after the inputs
// actually kept: with 4 inputs and 200 reported outputs, output 0 is record 4 and output 127 is
// record 131.
TEST_F(ASIODriverProbeTest, ChannelCountsAreCutAndRecordsHoldInputsFirst) {
  struct Case {
    int reportedInputs, reportedOutputs;
    int inputs, outputs;
  } cases[] = {
      {200, 4, 128, 4},
      {4, 200, 4, 128},
      {128, 128, 128, 128},
      {0, 1, 0, 1},
      {-3, 2, 0, 2},  // a negative count must not index the tables backwards
  };
  registerDriver("Alpha", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reportedInputs) + " in, " + std::to_string(c.reportedOutputs) +
                 " out");
    behaviour(0).inputChannels = c.reportedInputs;
    behaviour(0).outputChannels = c.reportedOutputs;
    clearCalls();
    auto driver = construct();
    ASSERT_EQ(driver->infoValid, 1);
    EXPECT_EQ(driver->inputChannels, c.inputs);
    EXPECT_EQ(driver->outputChannels, c.outputs);
    EXPECT_EQ(driver->getInputChannelCount(), c.inputs);
    EXPECT_EQ(driver->getOutputChannelCount(), c.outputs);
    // Runs over the full tables, so that entries past the last channel are seen to be unused.
    for (int k = 0; k < 2 * ASIODriver::kMaxChannelsEachWay; ++k) {
      const ASIOBufferInfo& record = driver->bufferInfos[k];
      const ASIOChannelInfo& channel = driver->channelInfos[k];
      if (k < c.inputs + c.outputs) {
        const bool input = k < c.inputs;
        // Channel numbers start again at 0 for the outputs, although the position in the table
        // goes on.
        const long number = input ? k : k - c.inputs;
        EXPECT_EQ(record.isInput, input ? 1 : 0) << k;
        EXPECT_EQ(record.channelNum, number) << k;
        // Buffer pointers stay null until a run has the driver create buffers.
        EXPECT_EQ(record.buffers[0], nullptr) << k;
        EXPECT_EQ(record.buffers[1], nullptr) << k;
        EXPECT_EQ(channel.isInput, record.isInput) << k;
        EXPECT_EQ(channel.channel, number) << k;
        EXPECT_EQ(channel.isActive, 1) << k;
      } else {
        EXPECT_EQ(record.channelNum, 0) << k;
        EXPECT_EQ(channel.isActive, 0) << k;
      }
    }
    // The driver is asked about the kept channels only, never about those beyond the cut.
    EXPECT_EQ(calls(0), ec::probe(c.inputs, c.outputs));
  }
}

// Only kNoClock removes a candidate. Any other error keeps it, so a driver that answers -1000 to
// everything still shows all 14 rates, while one that answers -995 to everything shows none.
TEST_F(ASIODriverProbeTest, RateProbeKeepsEveryCandidateNotAnsweredNoClock) {
  struct Case {
    const char* label;
    // The answer for every rate that is not in listed; those in listed get listedAnswer instead.
    int32_t otherAnswer;
    std::initializer_list<double> listed;
    int32_t listedAnswer;
    std::vector<double> expected;
  } cases[] = {
      {"all accepted", 0, {}, 0,
       {4000, 5512, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000,
        384000}},
      {"-995 at both ends", 0, {4000, 5512, 192000, 384000}, asio_error::kNoClock,
       {8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000}},
      {"-1000 to all", asio_error::kNotPresent, {}, 0,
       {4000, 5512, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000,
        384000}},
      {"-995 to all", asio_error::kNoClock, {}, 0, {}},
      {"only 44100 and 48000", asio_error::kNoClock, {44100, 48000}, 0, {44100, 48000}},
  };
  registerDriver("Alpha", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both are set anew for each case, because the test driver keeps its behaviour between
    // constructions.
    behaviour(0).rateAnswer = c.otherAnswer;
    behaviour(0).listRates(c.listed, c.listedAnswer);
    auto driver = construct();
    ASSERT_EQ(driver->infoValid, 1);
    EXPECT_EQ(driver->supportedRateCount, static_cast<int>(c.expected.size()));
    std::vector<double> rates(driver->supportedRates,
                              driver->supportedRates + driver->supportedRateCount);
    EXPECT_EQ(rates, c.expected);
  }
}

// The result is the number of supported rates, here 14, whatever max is. What is copied depends on
// max and the table's 16 places alone, so max 15 also copies the unused place after the last rate,
// and callers must go by the result.
TEST_F(ASIODriverProbeTest, GetSupportedRatesCopiesAtMostMaxAndAtMostSixteen) {
  registerDriver("Alpha", 0);
  auto driver = construct();
  struct Case {
    int max;
    int copied;
  } cases[] = {{15, 15}, {3, 3}, {0, 0}, {-2, 0}, {40, 16}};
  for (const Case& c : cases) {
    double rates[40];
    // No rate is negative, so -1 marks the entries that were not written.
    for (double& rate : rates) rate = -1;
    EXPECT_EQ(driver->getSupportedRates(rates, c.max), 14) << c.max;
    for (int k = 0; k < 40; ++k) {
      const double expected = k < c.copied ? driver->supportedRates[k] : -1;
      EXPECT_EQ(rates[k], expected) << "max " << c.max << " entry " << k;
    }
  }
  // A null buffer is allowed and gives just the count, so a caller can ask for the size first.
  EXPECT_EQ(driver->getSupportedRates(nullptr, 15), 14);
}

// hostSampleWidth becomes 1 for the two 16-bit types and 2 for the others listed. The remaining
// channels have no say: Int16LSB first and Int32LSB after it still gives 1.
TEST_F(ASIODriverProbeTest, SampleFormatComesFromTheFirstChannelAlone) {
  struct Case {
    int inputs;
    int32_t firstType;
    int32_t otherTypes;
    int32_t format;
  } cases[] = {
      {2, asio_sample_type::kInt16LSB, asio_sample_type::kInt16LSB, 1},
      {2, asio_sample_type::kInt32LSB, asio_sample_type::kInt32LSB, 2},
      {2, asio_sample_type::kFloat32LSB, asio_sample_type::kFloat32LSB, 2},
      {2, asio_sample_type::kInt24LSB, asio_sample_type::kInt16LSB, 2},
      {2, 0 /* Int16MSB */, asio_sample_type::kInt32LSB, 1},
      {2, asio_sample_type::kInt16LSB, asio_sample_type::kInt32LSB, 1},
      {2, asio_sample_type::kInt32LSB, asio_sample_type::kInt16LSB, 2},
      {0, asio_sample_type::kInt32LSB, asio_sample_type::kInt16LSB, 2},  // first is output 0
  };
  registerDriver("Alpha", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " inputs, first type " + std::to_string(c.firstType));
    behaviour(0).inputChannels = c.inputs;
    behaviour(0).setAllTypes(c.otherTypes);
    // Records hold the inputs first, so with no inputs the first record is output 0 and its type
    // decides.
    if (c.inputs > 0) {
      behaviour(0).inputTypes[0] = c.firstType;
    } else {
      behaviour(0).outputTypes[0] = c.firstType;
    }
    auto driver = construct();
    EXPECT_EQ(driver->channelInfos[0].type, c.firstType);
    EXPECT_EQ(driver->hostSampleWidth, c.format);
  }
}

// The expected logs show where a probe gives up. A failed init asks for the error text and
// releases the driver, and later failures go through the normal unload. A failing getChannelInfo
// is different: no further channel is asked about, but latencies, rates and outputReady still
// follow before everything is cleared.
TEST_F(ASIODriverProbeTest, DriverFailuresClearEveryCapability) {
  struct Case {
    const char* label;
    uint32_t failing;
    int inputs, outputs;
    ec::Calls calls;
  } cases[] = {
      {"init fails", test_driver::kInit, 2, 2,
       {"create", "init", "getErrorMessage", "destroy"}},
      {"getChannels fails", test_driver::kGetChannels, 2, 2,
       ec::load() + ec::Calls{"getChannels"} + ec::unload()},
      {"getBufferSize fails", test_driver::kGetBufferSize, 2, 2,
       ec::load() + ec::Calls{"getChannels", "getBufferSize"} + ec::unload()},
      {"getSampleRate fails", test_driver::kGetSampleRate, 2, 2,
       ec::load() + ec::Calls{"getChannels", "getBufferSize", "getSampleRate"} + ec::unload()},
      {"no channel at all", 0, 0, 0,
       ec::load() + ec::Calls{"getChannels", "getBufferSize", "getSampleRate"} + ec::unload()},
      {"getChannelInfo fails", test_driver::kGetChannelInfo, 2, 2,
       ec::load() + ec::Calls{"getChannels", "getBufferSize", "getSampleRate",
                              "getChannelInfo in 0", "getLatencies"} +
           ec::rateProbe() + ec::Calls{"outputReady"} + ec::unload()},
  };
  registerDriver("Alpha", 0);
  registerDriver("Bravo", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Undoes the previous case's failure and channel counts.
    behaviour(1).setDefaults();
    behaviour(1).failingCalls = c.failing;
    behaviour(1).inputChannels = c.inputs;
    behaviour(1).outputChannels = c.outputs;
    auto driver = construct();
    // Alpha is probed with success first, so there are real values that Bravo's failure has to
    // clear.
    ASSERT_EQ(driver->infoValid, 1);
    ASSERT_EQ(driver->getFrameSize(), 256);
    clearCalls();
    // 1 means that the selection changed, not that the driver is usable; infoValid tells that.
    EXPECT_EQ(driver->selectDriver(1), 1);
    expectCapabilitiesCleared(*driver);
    EXPECT_EQ(driver->getFrameSize(), 0);
    EXPECT_EQ(driver->getSampleRate(), 0);
    EXPECT_EQ(driver->getInputChannelCount(), 0);
    EXPECT_EQ(driver->getOutputChannelCount(), 0);
    EXPECT_EQ(calls(1), c.calls);
    // Every way out of a failed probe has to release the driver.
    expectNothingLoaded();
  }
}

TEST_F(ASIODriverProbeTest, DriverTextsWithoutTerminatorAreCutInTheirFields) {
  registerDriver("Alpha", 0);
  behaviour(0).unterminatedTexts = 1;
  auto driver = construct();
  ASSERT_EQ(driver->infoValid, 1);
  // The last byte of the field is forced to zero, so a text that fills the field loses one
  // character.
  EXPECT_EQ(std::strlen(driver->driverInfo.name), sizeof driver->driverInfo.name - 1);
  // The default 2 inputs and 2 outputs make four records. strnlen stops at the field's end, so a
  // missing terminator fails the check instead of reading on into the next field.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(strnlen(driver->channelInfos[k].name, sizeof driver->channelInfos[k].name),
              sizeof driver->channelInfos[k].name - 1);
  }
}

// The position already selected and positions outside the list answer 0 and load nothing.
// Selecting by name differs: it probes every time.
TEST_F(ASIODriverProbeTest, SelectDriverProbesOnlyANewValidPosition) {
  registerDriver("Alpha", 0);
  registerDriver("Bravo", 1);
  // Unlike Alpha's 256, so the frame size shows whose values are held after the change.
  behaviour(1).preferredSize = 512;
  auto driver = construct();
  clearCalls();
  EXPECT_EQ(driver->selectDriver(0), 0);
  EXPECT_EQ(driver->selectDriver(-1), 0);
  EXPECT_EQ(driver->selectDriver(2), 0);
  EXPECT_EQ(calls(), ec::Calls{});
  EXPECT_EQ(driver->selectDriver(1), 1);
  EXPECT_EQ(calls(0), ec::Calls{});
  EXPECT_EQ(calls(1), ec::probe(2, 2));
  EXPECT_EQ(driver->getFrameSize(), 512);
  expectNothingLoaded();
}

TEST_F(ASIODriverProbeTest, SelectDriverByName) {
  registerDriver("Alpha", 0);
  registerDriver("Bravo", 1);
  // Two more keys whose description is "Same"; the first one's class loads.
  registry.addDriver("Key 1", testClassIdText(2), "Same");
  registry.addClass(testClassIdText(2), testDriverPath());
  registry.addDriver("Key 2", testClassIdText(3), "Same");
  registry.addClass(testClassIdText(3), testDriverPath());
  auto driver = construct();
  ASSERT_EQ(driver->driverCount, 4);
  ASSERT_STREQ(driver->driverNames[2], "Same");
  ASSERT_STREQ(driver->driverNames[3], "Same");

  // For Same the position reported is the last match, 3, while the driver loaded is the first
  // match, class 2: the position and the load are searched for separately. Names that match
  // nothing, null among them, fall back to position 0.
  struct Case {
    const char* name;
    int position;
    int probedClass;
  } cases[] = {
      {"Bravo", 1, 1},  {"Alpha", 0, 0},    {"Same", 3, 2},  {"Nobody", 0, 0},
      {"bravo", 0, 0},  {"", 0, 0},         {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Starting from position 1 makes a fallback to 0 visible as a change, and makes Bravo the case
    // where the position stays the same.
    driver->selectDriver(1);
    clearCalls();
    EXPECT_EQ(driver->selectDriverByName(c.name), c.position);
    EXPECT_EQ(driver->driverIndex, c.position);
    // Probed whether or not the position changed.
    EXPECT_EQ(calls(c.probedClass), ec::probe(2, 2));
  }
}

// The result is the full length, 12, however little was copied, so a caller can tell that the name
// was cut. At most size - 1 characters are copied: size 12 gives the 11 of Alpha Drive and a
// terminator. The rest of the buffer is zeroed up to size, and the byte after it is left alone.
TEST_F(ASIODriverProbeTest, GetDriverName) {
  registerDriver("Alpha Driver", 0);
  auto driver = construct();
  struct Case {
    int size;
    std::string copy;
  } cases[] = {{128, "Alpha Driver"}, {13, "Alpha Driver"}, {12, "Alpha Drive"}, {4, "Alp"},
               {1, ""}};
  for (const Case& c : cases) {
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(driver->getDriverName(buffer, c.size), 12) << c.size;
    EXPECT_EQ(std::string(buffer), c.copy) << c.size;
    for (int k = static_cast<int>(c.copy.size()); k < c.size; ++k) {
      EXPECT_EQ(buffer[k], '\0') << "size " << c.size << " byte " << k;
    }
    // With size 128 there is no byte after the buffer to look at.
    if (c.size < 128) {
      EXPECT_EQ(buffer[c.size], '#') << c.size;
    }
  }
  // One below the list, one past its single driver and one past the 64 places of the table: each
  // must give an empty name and never index the names.
  for (int index : {-1, 1, 64}) {
    driver->driverIndex = index;
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(driver->getDriverName(buffer, sizeof buffer), 0) << index;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0')) << index;
  }
}

TEST_F(ASIODriverProbeTest, SampleRateIsTruncatedTowardZero) {
  registerDriver("Alpha", 0);
  behaviour(0).sampleRate = 44100.7;
  auto driver = construct();
  // The driver's exact rate is kept and only the getter cuts it; rounding would have given 44101.
  EXPECT_EQ(driver->currentSampleRate, 44100.7);
  EXPECT_EQ(driver->getSampleRate(), 44100);
}

TEST_F(ASIODriverProbeTest, DestructionClearsTheCallbackTargetAndTheCatalogue) {
  registerDriver("Alpha", 0);
  {
    // The inner scope ends the driver's life, so that the globals can be checked after its
    // destructor has run.
    auto driver = construct();
    ASSERT_NE(asioCatalog, nullptr);
  }
  // A target left behind would send a late callback into a destroyed object.
  EXPECT_EQ(asioCallbackTarget.load(), nullptr);
  EXPECT_EQ(asioCatalog, nullptr);
}

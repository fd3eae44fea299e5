// The ASIO back-end's pure logic, value by value: the trigger's time
// arithmetic, the name shortening, the vendor-panel schedule, the answers
// to the driver's messages and the sample-type decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_sample_types.h"
#include "drivers/asio/asio_time.h"
#include "drivers/asio/vendor_panel.h"

TEST(ASIOTimeStampTest, WordsAreUnsignedHighWordFirst) {
  EXPECT_EQ(nanosecondsFromWords(0, 0), 0.0);
  EXPECT_EQ(nanosecondsFromWords(0, 10000000), 10000000.0);
  EXPECT_EQ(nanosecondsFromWords(1, 0), 4294967296.0);
  EXPECT_EQ(nanosecondsFromWords(0, 0x80000000ul), 2147483648.0);
  EXPECT_EQ(nanosecondsFromWords(0xFFFFFFFFul, 0xFFFFFFFFul), 18446744073709551615.0);
}

TEST(ASIOTriggerMillisecondsTest, WholeMillisecondsSinceTheOrigin) {
  struct Case {
    double systemTimeNs;
    double originUs;
    int32_t expected;
  } cases[] = {
      {0, 0, 0},
      {10000000, 0, 10},
      {1999999, 0, 1},
      {5000000000.0 + 1999999, 5000000, 1},  // 1.999999 ms after a later origin
      {4294967296.0, 0, 4294},
      {2147483648.0, 0, 2147},
      {0, 1000, -1},  // a clock that runs back gives a negative value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(triggerMilliseconds(c.systemTimeNs, c.originUs), c.expected)
        << c.systemTimeNs << " ns from " << c.originUs << " us";
  }
}

TEST(ASIOTriggerMillisecondsTest, ValuesBeyondInt32StopAtTheLimits) {
  EXPECT_EQ(saturatingTruncate(2.5e9), INT32_MAX);
  EXPECT_EQ(saturatingTruncate(-2.5e9), INT32_MIN);
  EXPECT_EQ(saturatingTruncate(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(saturatingTruncate(44100.99), 44100);
  EXPECT_EQ(saturatingTruncate(-1.5), -1);
  // 30 days of nanoseconds: more milliseconds than an int32 holds.
  EXPECT_EQ(triggerMilliseconds(30.0 * 86400e9, 0), INT32_MAX);
}

TEST(ASIONameShorteningTest, NamesOfSizeCharactersOrMoreEndInDots) {
  const std::string forty(40, 'n');
  struct Case {
    std::string name;
    int size;
    std::string expected;
  } cases[] = {
      {forty, 32, std::string(28, 'n') + "..."},
      {std::string(31, 'a'), 32, std::string(31, 'a')},
      {std::string(32, 'b'), 32, std::string(28, 'b') + "..."},
      {"Short", 32, "Short"},
      {"", 32, ""},
      {"Name", 5, "Name"},
      {"Names", 5, "N..."},
      {"Names", 4, "..."},
      {"Names", 3, ".."},
      {"Names", 1, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    copyShortenedName(c.name.c_str(), buffer, c.size);
    EXPECT_EQ(std::string(buffer), c.expected) << c.name << " in " << c.size;
    // Nothing beyond the size is touched.
    EXPECT_EQ(buffer[c.size], '#') << c.name << " in " << c.size;
  }
}

TEST(ASIONameShorteningTest, ZeroSizeWritesNothing) {
  char buffer[4] = {'#', '#', '#', '#'};
  copyShortenedName("Name", buffer, 0);
  EXPECT_EQ(buffer[0], '#');
}

// Runs the schedule against a panel that is seen on the given looks
// (0-based); returns the pauses taken, one per look.
std::vector<DWORD> pausesWithPanelSeenOn(std::initializer_list<int> seen) {
  VendorPanelSchedule schedule;
  std::vector<DWORD> pauses;
  for (int look = 0; look < 1000; ++look) {
    pauses.push_back(schedule.pauseMs());
    bool found = false;
    for (int s : seen) found = found || s == look;
    if (!schedule.afterCheck(found)) break;
  }
  return pauses;
}

TEST(VendorPanelScheduleTest, WithoutAPanelTwentyLooksAHundredMillisecondsApart) {
  EXPECT_EQ(pausesWithPanelSeenOn({}), std::vector<DWORD>(20, 100));
}

TEST(VendorPanelScheduleTest, OncePanelIsSeenFifteenMillisecondLooksUntilFiveMiss) {
  // Seen on the 4th look and the two after it, then gone.
  std::vector<DWORD> expected(4, 100);
  expected.insert(expected.end(), 2 + 5, 15);
  EXPECT_EQ(pausesWithPanelSeenOn({3, 4, 5}), expected);
}

TEST(VendorPanelScheduleTest, APanelSeenAgainStartsTheMissCountAfresh) {
  // Seen on look 0, missed on 1..4 (four misses), seen on 5, then gone.
  std::vector<DWORD> expected(1, 100);
  expected.insert(expected.end(), 4 + 1 + 5, 15);
  EXPECT_EQ(pausesWithPanelSeenOn({0, 5}), expected);
}

TEST(VendorPanelDriverTest, OnlyTheVendorsDriverNameInAnyCase) {
  struct Case {
    const char* name;
    bool waits;
  } cases[] = {
      {"m-audio usb asio", true},      {"M-AUDIO USB ASIO", true},
      {"M-Audio USB ASIO", true},      {"m-audio usb asio ", false},
      {"m-audio usb asi", false},      {"M-Audio USB ASIO 2", false},
      {"Fast Track Pro", false},       {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isVendorPanelDriver(c.name), c.waits) << (c.name ? c.name : "(null)");
  }
}

TEST(ASIOMessageTest, AnswersTheDriversQuestions) {
  struct Case {
    long selector;
    long value;
    long answer;
  } cases[] = {
      // Supported: what is really done; time code and input monitoring are not.
      {1, 2, 1},  {1, 3, 1},  {1, 4, 1},  {1, 5, 1},   {1, 6, 1},    {1, 7, 1},
      {1, 8, 0},  {1, 9, 0},  {1, 10, 0}, {1, 0, 0},   {1, 1, 0},    {1, 11, 0},
      {2, 0, 2},  {2, 99, 2}, {3, 0, 1},  {4, 256, 1}, {5, 0, 1},    {6, 0, 1},
      {7, 0, 1},  {8, 0, 0},  {9, 0, 0},  {10, 0, 0},  {0, 0, 0},    {-1, 0, 0},
      {1000, 0, 0},
  };
  for (const Case& c : cases) {
    double number = 0;
    EXPECT_EQ(onAsioMessage(c.selector, c.value, nullptr, &number), c.answer)
        << "selector " << c.selector << " value " << c.value;
  }
}

TEST(ASIOSampleTypeTest, StreamedTypesAndTheirWidth) {
  struct Case {
    ASIOSampleType type;
    bool streamed;
    int32_t format;
  } cases[] = {
      {asio_sample_type::kInt16LSB, true, 1},   {asio_sample_type::kInt32LSB, true, 2},
      {asio_sample_type::kFloat32LSB, true, 2}, {asio_sample_type::kInt24LSB, true, 2},
      {asio_sample_type::kFloat64LSB, true, 2}, {asio_sample_type::kInt32LSB24, true, 2},
      {asio_sample_type::kInt32LSB16, true, 2}, {0, false, 1}, {1, false, 1}, {33, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isStreamedSampleType(c.type), c.streamed) << c.type;
    EXPECT_EQ(sampleWidthFor(c.type), c.format) << c.type;
  }
}

TEST(ASIOCallbacksTest, HandedToTheDriverInASIOsOrder) {
  const ASIOCallbacks callbacks = asioCallbacks();
  EXPECT_EQ(callbacks.bufferSwitch, &onBufferSwitch);
  EXPECT_EQ(callbacks.sampleRateDidChange, &onSampleRateDidChange);
  EXPECT_EQ(callbacks.asioMessage, &onAsioMessage);
  EXPECT_EQ(callbacks.bufferSwitchTimeInfo, &onBufferSwitchTimeInfo);
}

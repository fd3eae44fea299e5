// The conversions between host samples and card samples, value by value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drivers/sample_conversion.h"

namespace {

using namespace sample_conversion;

// Truncation drops the fraction on both sides of zero, so -1.9 gives -1 where rounding down would
// give -2. NaN has no nearest integer and is expected as 0.
TEST(SampleConversion, HostSamplesAreTruncatedTowardZeroAndSaturateBeyondThirtyTwoBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double host; int32_t card; };
  // Host samples carry the card's integer scale, not a range of 1.0: 40000.0 stays 40000 here,
  // although it is beyond 16 bits.
  for (Case c : {Case{0.0, 0}, Case{1.9, 1}, Case{-1.9, -1}, Case{0.999, 0}, Case{-0.999, 0},
                 Case{32767.9, 32767}, Case{-32768.5, -32768}, Case{40000.0, 40000},
                 Case{2147483646.9, 2147483646}, Case{2147483647.0, INT32_MAX},
                 Case{3e9, INT32_MAX}, Case{-2147483648.0, INT32_MIN}, Case{-2147483648.9, INT32_MIN},
                 Case{-3e9, INT32_MIN}, Case{inf, INT32_MAX}, Case{-inf, INT32_MIN}, Case{nan, 0}}) {
    EXPECT_EQ(hostToInt32(c.host), c.card) << c.host;
  }
}

TEST(SampleConversion, SixteenBitCardSamplesAreTruncatedAndLimitedToTheirRange) {
  struct Case { double host; int16_t card; };
  // The values just outside the range tell limiting from keeping the low 16 bits: that would turn
  // 40000 into -25536, 65536 into 0 and -32769 into 32767.
  for (Case c : {Case{32767.9, 32767}, Case{-32768.5, -32768}, Case{40000.0, 32767},
                 Case{-40000.0, -32768}, Case{32768.0, 32767}, Case{-32769.0, -32768},
                 Case{65536.0, 32767}, Case{1.9, 1}, Case{-1.9, -1}, Case{3e9, 32767},
                 Case{-3e9, -32768}, Case{std::numeric_limits<double>::infinity(), 32767},
                 Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    EXPECT_EQ(hostToInt16(c.host), c.card) << c.host;
  }
}

TEST(SampleConversion, BlocksConvertEverySampleAndCardSamplesComeBackExactly) {
  // The same input for both widths; only 40000.0 comes out differently, limited to 32767 in 16
  // bits and kept in 32.
  const double host[] = {1.9, -1.9, 40000.0, -32768.5, 0.0};
  int16_t card16[5] = {};
  int32_t card32[5] = {};
  hostToCard16(host, card16, 5);
  hostToCard32(host, card32, 5);
  EXPECT_EQ(std::vector<int16_t>(card16, card16 + 5), (std::vector<int16_t>{1, -1, 32767, -32768, 0}));
  EXPECT_EQ(std::vector<int32_t>(card32, card32 + 5), (std::vector<int32_t>{1, -1, 40000, -32768, 0}));

  const int16_t in16[] = {INT16_MIN, -1, 0, 1, INT16_MAX};
  const int32_t in32[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
  // A double holds every 32-bit integer exactly, so the way back can be compared for equality,
  // extremes included.
  double back[5] = {};
  card16ToHost(in16, back, 5);
  EXPECT_EQ(std::vector<double>(back, back + 5), (std::vector<double>{-32768, -1, 0, 1, 32767}));
  card32ToHost(in32, back, 5);
  EXPECT_EQ(std::vector<double>(back, back + 5),
            (std::vector<double>{-2147483648.0, -1, 0, 1, 2147483647.0}));
}

// The block conversions take several samples at a time: every edge value, in
// every lane position, must give what the one-sample rule gives.
TEST(SampleConversion, BlockConversionsAgreeWithTheOneSampleRuleInEveryPosition) {
  const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.9, -1.9, 32767.9, -32768.5, 40000.0,
                          -40000.0, 65535.0, 2147483647.5, 2147483648.0, -2147483649.0,
                          1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 123456.7};
  const int n = sizeof edges / sizeof edges[0];
  std::vector<double> host;
  // The list has 20 values, a multiple of four, so plain repetition would put a value at the same
  // place in each group of four. Starting one value later in each copy moves it: 0.0 stands at
  // samples 0, 39, 58 and 77, which are places 0, 3, 2 and 1 of their groups.
  for (int shift = 0; shift < 8; ++shift) {
    for (int i = 0; i < n; ++i) host.push_back(edges[(i + shift) % n]);
  }
  const int count = static_cast<int>(host.size());
  std::vector<int16_t> card16(count);
  std::vector<int32_t> card32(count);
  hostToCard16(host.data(), card16.data(), count);
  hostToCard32(host.data(), card32.data(), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(card16[i], hostToInt16(host[i])) << "sample " << i << " = " << host[i];
    EXPECT_EQ(card32[i], hostToInt32(host[i])) << "sample " << i << " = " << host[i];
  }

  // 24-bit samples are packed without padding, so sample i takes bytes 3 * i to 3 * i + 2.
  std::vector<uint8_t> card24(3 * count);
  std::vector<float> cardFloat(count);
  hostToCard24(host.data(), card24.data(), count);
  hostToFloat32(host.data(), cardFloat.data(), count);
  for (int i = 0; i < count; ++i) {
    uint8_t one[3];
    // The reference takes the 32-bit route first, so truncation, saturation and NaN becoming 0
    // apply to the 24-bit and float forms as well.
    int32ToInt24(hostToInt32(host[i]), one);
    EXPECT_EQ(std::vector<uint8_t>(card24.begin() + 3 * i, card24.begin() + 3 * i + 3),
              std::vector<uint8_t>(one, one + 3)) << "sample " << i;
    // Exact equality is meant: the block form must narrow to the same float as the single-sample
    // route. A NaN left in the output would fail, since NaN equals nothing.
    EXPECT_EQ(cardFloat[i], static_cast<float>(int32ToUnit(hostToInt32(host[i])))) << "sample " << i;
  }
  std::vector<float> floats;
  // Dividing by 1e9 gives values on both sides of full scale: 40000.0 becomes 0.00004, while
  // 2147483648.0 becomes about 2.15 and must be limited as the one-sample rule limits it.
  for (double h : host) floats.push_back(static_cast<float>(h / 1e9));  // beyond +-1.0 too
  std::vector<double> fromFloats(count);
  float32ToHost(floats.data(), fromFloats.data(), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(fromFloats[i], unitToInt32(floats[i])) << "sample " << i << " = " << floats[i];
  }

  // The converted samples serve as input for the way back, so these loops too run over 160 samples
  // rather than the five of the test above.
  std::vector<double> back16(count), back32(count);
  card16ToHost(card16.data(), back16.data(), count);
  card32ToHost(card32.data(), back32.data(), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(back16[i], static_cast<double>(card16[i])) << i;
    EXPECT_EQ(back32[i], static_cast<double>(card32[i])) << i;
  }
}

}  // namespace

// Every ASIO sample type the plug-in converts, at its edges: zero, one step,
// the limits, sign extension, and values beyond a type's range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "drivers/asio/asio_sample_types.h"
#include "drivers/asio/card_format.h"

namespace {

using namespace asio_sample_type;

// Converts one host sample into a buffer of exactly the width the format declares, so comparing
// whole vectors checks the byte count and the byte order as well as the value. It is meant for
// types whose width is not 0.
std::vector<uint8_t> toCard(ASIOSampleType type, double host) {
  const CardFormat& format = cardFormatFor(type);
  std::vector<uint8_t> bytes(static_cast<size_t>(format.bytesPerSample));
  format.fromHost(&host, bytes.data(), 1);
  return bytes;
}

// The starting value is one that no case expects, so a conversion that writes nothing fails the
// comparison instead of passing on a leftover zero.
double toHost(ASIOSampleType type, const std::vector<uint8_t>& bytes) {
  double host = -12345.0;
  cardFormatFor(type).toHost(bytes.data(), &host, 1);
  return host;
}

// Copies the value as it lies in memory. On little-endian Windows that is the LSB layout the card
// types use, so the expected bytes need no shifting by hand.
template <class T>
std::vector<uint8_t> bytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The limits of a 32-bit integer, both exact in a double. Host samples are doubles on this scale,
// except for 16-bit cards, which use -32768 to 32767.
const double kMax = 2147483647.0;
const double kMin = -2147483648.0;

// The back-end decides which types stream; the frame transfer must have a
// conversion of the same width for each of them, and none for the others.
TEST(CardFormat, EveryStreamedTypeHasAConversionOfItsWidth) {
  // A width of 0 stands for a type that is not streamed. The scale is what sampleWidthFor answers:
  // 2 for the types wider than 16 bits, 1 for Int16LSB and also for each type left alone.
  struct Case { ASIOSampleType type; int bytes; int32_t scale; };
  for (Case c : {Case{kInt16LSB, 2, 1}, Case{kInt24LSB, 3, 2}, Case{kInt32LSB, 4, 2},
                 Case{kFloat32LSB, 4, 2}, Case{kFloat64LSB, 8, 2}, Case{kInt32LSB16, 4, 2},
                 Case{kInt32LSB18, 4, 2}, Case{kInt32LSB20, 4, 2}, Case{kInt32LSB24, 4, 2},
                 // big-endian types, DSD and unknown numbers are left alone
                 Case{0, 0, 1}, Case{2, 0, 1}, Case{4, 0, 1}, Case{8, 0, 1}, Case{21, 0, 1},
                 Case{32, 0, 1}, Case{-1, 0, 1}}) {
    EXPECT_EQ(cardFormatFor(c.type).bytesPerSample, c.bytes) << c.type;
    EXPECT_EQ(streamedSampleBytes(c.type), c.bytes) << c.type;
    EXPECT_EQ(isStreamedSampleType(c.type), c.bytes != 0) << c.type;
    EXPECT_EQ(sampleWidthFor(c.type), c.scale) << c.type;
  }
}

TEST(CardFormat, Int24HoldsTheTopTwentyFourBitsAndSignExtendsOnTheWayIn) {
  // One card step is 256 host units, as the low eight bits are dropped. 255.9 becomes 255 and then
  // 0, while -1.0 shifts down to -1, the same card value as -256.0. Values past the limits are
  // clamped, not wrapped.
  struct Out { double host; std::vector<uint8_t> card; };
  for (const Out& c : {Out{0.0, {0, 0, 0}}, Out{256.0, {1, 0, 0}}, Out{255.9, {0, 0, 0}},
                       Out{-256.0, {0xFF, 0xFF, 0xFF}}, Out{-1.0, {0xFF, 0xFF, 0xFF}},
                       Out{kMax, {0xFF, 0xFF, 0x7F}}, Out{3e9, {0xFF, 0xFF, 0x7F}},
                       Out{kMin, {0x00, 0x00, 0x80}}, Out{-3e9, {0x00, 0x00, 0x80}}}) {
    EXPECT_EQ(toCard(kInt24LSB, c.host), c.card) << c.host;
  }
  // The three bytes are the top of a 32-bit value: 34 12 F0 reads as 0xF0123400, which is
  // -267242496. Without the sign extension it would come out positive.
  struct In { std::vector<uint8_t> card; double host; };
  for (const In& c : {In{{0, 0, 0}, 0.0}, In{{1, 0, 0}, 256.0}, In{{0xFF, 0xFF, 0xFF}, -256.0},
                      In{{0xFF, 0xFF, 0x7F}, 2147483392.0}, In{{0x00, 0x00, 0x80}, kMin},
                      In{{0x34, 0x12, 0xF0}, -267242496.0}}) {
    EXPECT_EQ(toHost(kInt24LSB, c.card), c.host);
  }
}

TEST(CardFormat, FloatsAreTheThirtyTwoBitValueOverTwoToTheThirtyOne) {
  // The host value is cut to a whole number before it is divided, so -1.9 gives -1 / 2^31. 3e9 is
  // clamped to 2147483647, which a float can only hold as 1.0.
  struct Out { double host; float card; };
  for (Out c : {Out{0.0, 0.0f}, Out{1073741824.0, 0.5f}, Out{kMin, -1.0f}, Out{-1.9, -1.0f / 2147483648.0f},
                Out{1.0, 1.0f / 2147483648.0f}, Out{3e9, 1.0f}, Out{-3e9, -1.0f}}) {
    std::vector<uint8_t> bytes = toCard(kFloat32LSB, c.host);
    float card;
    std::memcpy(&card, bytes.data(), 4);
    EXPECT_EQ(card, c.card) << c.host;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1.0 would be 2^31, one more than the largest host value, so it comes in as kMax. 1e-10 times
  // 2^31 is about 0.21 and is cut to 0; NaN becomes silence.
  struct In { float card; double host; };
  for (In c : {In{0.0f, 0.0}, In{0.5f, 1073741824.0}, In{-0.75f, -1610612736.0}, In{-1.0f, kMin},
               In{1.0f, kMax}, In{1.5f, kMax}, In{-2.0f, kMin}, In{1e-10f, 0.0}, In{-1e-10f, 0.0},
               In{nan, 0.0}}) {
    EXPECT_EQ(toHost(kFloat32LSB, bytesOf(c.card)), c.host) << c.card;
  }

  // A float would round kMax / 2^31 up to 1.0. A double holds it exactly, so the value survives
  // the way out and back.
  std::vector<uint8_t> out = toCard(kFloat64LSB, kMax);
  double card64;
  std::memcpy(&card64, out.data(), 8);
  EXPECT_EQ(card64, kMax / 2147483648.0) << "Float64 keeps every bit of the 32-bit value";
  EXPECT_EQ(toHost(kFloat64LSB, bytesOf(card64)), kMax);
  EXPECT_EQ(toHost(kFloat64LSB, bytesOf(0.25)), 536870912.0);
  EXPECT_EQ(toHost(kFloat64LSB, bytesOf(4.0)), kMax);
  EXPECT_EQ(toHost(kFloat64LSB, bytesOf(-4.0)), kMin);
}

TEST(CardFormat, Int32ContainersHoldTheValueShiftedRightAndSaturateOnTheWayIn) {
  // The shift is 32 minus the type's bits: 18 bits shift by 14, so 16384 is one step. All four
  // bytes are compared, so the unused upper bits must carry the sign.
  struct Case { ASIOSampleType type; double host; int32_t card; };
  for (Case c : {Case{kInt32LSB16, 65536.0, 1}, Case{kInt32LSB16, -1.0, -1},
                 Case{kInt32LSB16, kMax, 32767}, Case{kInt32LSB16, kMin, -32768},
                 Case{kInt32LSB18, 16384.0, 1}, Case{kInt32LSB20, 4096.0, 1},
                 Case{kInt32LSB24, 256.0, 1}, Case{kInt32LSB24, 3e9, 0x7FFFFF},
                 Case{kInt32LSB24, -3e9, -0x800000}}) {
    EXPECT_EQ(toCard(c.type, c.host), bytesOf(c.card)) << c.type << " " << c.host;
  }
  // A container can hold more than its type allows. 40000 in a 16-bit one is limited to 32767,
  // giving 32767 * 65536 = 2147418112; 0x12345678 in a 24-bit one becomes 0x7FFFFF rather than
  // losing its top byte.
  struct In { ASIOSampleType type; int32_t card; double host; };
  for (In c : {In{kInt32LSB16, 1, 65536.0}, In{kInt32LSB16, -1, -65536.0},
               In{kInt32LSB16, 32767, 2147418112.0}, In{kInt32LSB16, 40000, 2147418112.0},
               In{kInt32LSB16, -40000, kMin}, In{kInt32LSB18, 131071, 2147467264.0},
               In{kInt32LSB20, -524288, kMin}, In{kInt32LSB24, 0x7FFFFF, 2147483392.0},
               In{kInt32LSB24, 0x12345678, 2147483392.0}}) {
    EXPECT_EQ(toHost(c.type, bytesOf(c.card)), c.host) << c.type << " " << c.card;
  }
}

// Int16LSB is not scaled to 32 bits: -32768 on the card is -32768.0 for the host, not kMin.
// Without the limit, 40000 would wrap to -25536.
TEST(CardFormat, SixteenAndThirtyTwoBitTypesKeepTheirOwnRules) {
  EXPECT_EQ(toCard(kInt16LSB, 40000.0), bytesOf<int16_t>(32767)) << "16-bit is limited";
  EXPECT_EQ(toCard(kInt16LSB, -40000.0), bytesOf<int16_t>(-32768));
  EXPECT_EQ(toCard(kInt32LSB, -1.9), bytesOf<int32_t>(-1));
  EXPECT_EQ(toHost(kInt32LSB, bytesOf<int32_t>(INT32_MIN)), kMin);
  EXPECT_EQ(toHost(kInt16LSB, bytesOf<int16_t>(-32768)), -32768.0);
}

}  // namespace

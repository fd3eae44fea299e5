// Every block conversion of every instruction set against the one-sample
// rules, bit for bit: edge values in every lane position, blocks that take
// the fast path and blocks that must be redone, every tail length, unaligned
// buffers, and not one byte written beyond the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "drivers/conversion_kernels.h"
#include "drivers/sample_conversion.h"

namespace {

using namespace sample_conversion;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Every instruction set this processor runs.
std::vector<const ConversionKernels*> paths() {
  // The SSE2 table comes as a reference and is there in every case; the other two functions return
  // a pointer that is null where the set can't be used.
  std::vector<const ConversionKernels*> all = {&sse2Kernels()};
  if (ssse3Kernels()) all.push_back(ssse3Kernels());
  if (avx2Kernels()) all.push_back(avx2Kernels());
  return all;
}

// A linear congruential generator that relies on unsigned wrap-around at 2^32. Callers start from
// fixed seeds, so each run tests the same samples and a failure can be repeated.
uint32_t nextRandom(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed;
}

// Values around each edge of the rules: zero and its sign, fractions,
// the 16-bit limits, each container's bits, the 32-bit limits and beyond,
// -2^31 exactly (the one valid value that looks like an invalid one),
// infinities and NaN.
std::vector<double> hostEdges() {
  // Fractions on both sides of a limit tell truncation from rounding, and the two NaNs differ in
  // their sign bit.
  std::vector<double> edges = {0.0, -0.0, 0.5, -0.5, 0.999, -0.999, 1.0, -1.0, 1.9, -1.9,
                               32767.9, 32768.0, -32768.5, -32769.0, 40000.0, -40000.0,
                               65535.0, 65536.0, 255.9, 256.0, -256.0, -255.9,
                               2147483646.9, 2147483647.0, 2147483647.5, 2147483648.0,
                               -2147483647.9, -2147483648.0, -2147483648.9, -2147483649.0,
                               3e9, -3e9, 1e300, -1e300, 4503599627370496.5, 1e-310, -1e-310,
                               kInf, -kInf, kNaN, -kNaN, 123456.7, -7654321.25};
  for (int bits : {16, 18, 20, 24}) {
    // One unit of a container on the 32-bit scale: 65536 for 16 bits, 256 for 24. For 16 bits and
    // k = 1 the loop adds 65536, 65535.5 and 65535, around the point where the container's value
    // changes.
    const double step = std::ldexp(1.0, 32 - bits);
    for (double k : {-1.0, 1.0}) {
      edges.push_back(k * step);
      edges.push_back(k * step - 0.5);
      edges.push_back(k * (step - 1));
    }
  }
  return edges;
}

// Host samples whose runs of valid values take the fast path, with the
// edges spread between them at every lane position.
std::vector<double> hostSamples(double full) {
  std::vector<double> samples;
  uint32_t seed = 7;
  for (int k = 0; k < 160; ++k) {
    // The random part lies in [-full, full). With full at 2^31 it is a whole number, so the small
    // term, 0 to 0.78, is what gives these samples fractions.
    samples.push_back((nextRandom(seed) / 4294967296.0 * 2.0 - 1.0) * full + (k % 7) * 0.13);
  }
  const std::vector<double> edges = hostEdges();
  // Each pass rotates the list by one and then adds shift more samples, so an edge value meets
  // different neighbours and different positions within a vector register.
  for (int shift = 0; shift < 17; ++shift) {
    for (size_t i = 0; i < edges.size(); ++i) samples.push_back(edges[(i + shift) % edges.size()]);
    // The remainder is unsigned, but subtracting a double converts it first, so the result runs
    // from -500.25 to 498.75 and doesn't wrap.
    for (int k = 0; k < shift; ++k) samples.push_back(nextRandom(seed) % 1000 - 500.25);
  }
  // Ends with a run spread over the whole int32_t range, longer than the edge lists, so that long
  // stretches without an invalid value occur at this scale too.
  for (int k = 0; k < 130; ++k) samples.push_back(static_cast<int32_t>(nextRandom(seed)) + 0.75);
  return samples;
}

// Card values of the float types: inside +-1, at and beyond it, tiny,
// denormal, huge, infinite and NaN.
std::vector<double> unitSamples() {
  std::vector<double> samples;
  uint32_t seed = 11;
  // Dividing by 2^32 and scaling gives values from -1 up to, but not including, 1.
  for (int k = 0; k < 160; ++k) samples.push_back(nextRandom(seed) / 4294967296.0 * 2.0 - 1.0);
  // The list serves both float types. 1e-40 is denormal as a float and normal as a double; 1e-310
  // is denormal as a double and becomes zero as a float. The fractions of 2147483648 lie at one
  // step of the 32-bit result or just under it.
  const std::vector<double> edges = {0.0, -0.0, 0.5, -0.75, 1.0, -1.0, 0.99999994, -0.99999994,
                                     1.0000001, -1.0000001, 2147483647.0 / 2147483648.0,
                                     -2147483647.0 / 2147483648.0, 1.0 / 2147483648.0,
                                     -1.0 / 2147483648.0, 0.9 / 2147483648.0, 1.5, -2.0, 1e-10,
                                     -1e-10, 1e-40, -1e-40, 1e-310, 1e30, -1e30, 1e300, -1e300,
                                     kInf, -kInf, kNaN};
  for (int shift = 0; shift < 17; ++shift) {
    for (size_t i = 0; i < edges.size(); ++i) samples.push_back(edges[(i + shift) % edges.size()]);
    for (int k = 0; k < shift; ++k) samples.push_back(nextRandom(seed) / 4294967296.0 - 0.5);
  }
  return samples;
}

// Raw card words: random ones, and each container's limits and one beyond.
std::vector<int32_t> cardWords() {
  std::vector<int32_t> words;
  uint32_t seed = 13;
  for (int k = 0; k < 400; ++k) words.push_back(static_cast<int32_t>(nextRandom(seed)));
  for (int bits : {16, 18, 20, 24}) {
    // The greatest value of the container, 32767 for 16 bits. The random words that follow run
    // from -high to high - 1, all in range.
    const int32_t high = (1 << (bits - 1)) - 1;
    // In range, so that a block of these takes the fast path ...
    for (int k = 0; k < 70; ++k) words.push_back(static_cast<int32_t>(nextRandom(seed) % (2u * high)) - high);
    // For 16 bits these are 32767, 32768, -32768 and -32769: both limits, each with the first
    // value beyond it, then the values around zero.
    for (int32_t w : {high, high + 1, -high - 1, -high - 2, 0, -1, 1}) words.push_back(w);
  }
  for (int32_t w : {INT32_MAX, INT32_MIN, 0x12345678, -0x12345678}) words.push_back(w);
  return words;
}

// Turns samples of any type into plain bytes, so that one test loop can serve every conversion and
// start at any byte offset.
template <class T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// One conversion: input bytes per sample, output bytes per sample, the
// samples to feed it, the table's block function and the one-sample rule.
struct Conversion {
  // The test runs rule over the whole input to get the expected bytes and then compares what block
  // writes. Both see only bytes, so inBytes and outBytes have to match the types used inside them.
  std::string name;
  int inBytes, outBytes;
  std::vector<uint8_t> input;
  std::function<void(const ConversionKernels&, const uint8_t*, uint8_t*, int)> block;
  std::function<void(const uint8_t*, uint8_t*)> rule;
};

using Pick = const TypeKernels& (*)(const ConversionKernels&);

// The way to the card of one type: host doubles in, `Card` out (`CardBytes`
// of it a sample).
template <class Card, int CardBytes = sizeof(Card), class Rule>
Conversion out(std::string name, const std::vector<uint8_t>& input, Pick pick, Rule rule) {
  // A host sample is always a double, hence 8 bytes in. CardBytes differs from sizeof(Card) only
  // for Int24, which has no type of its own size.
  return {name + " out", 8, CardBytes, input,
          [pick](const ConversionKernels& k, const uint8_t* from, uint8_t* to, int count) {
            pick(k).fromHost(reinterpret_cast<const double*>(from), to, count);
          },
          [rule](const uint8_t* from, uint8_t* to) {
            double x;
            // The input is a byte array without a double's alignment, so the value is copied out.
            std::memcpy(&x, from, 8);
            rule(x, to);
          }};
}

// The reverse direction: the rule returns the host value as a double, and its 8 bytes are stored
// for the comparison.
template <int CardBytes, class Rule>
Conversion in(std::string name, const std::vector<uint8_t>& input, Pick pick, Rule rule) {
  return {name + " in", CardBytes, 8, input,
          [pick](const ConversionKernels& k, const uint8_t* from, uint8_t* to, int count) {
            pick(k).toHost(from, reinterpret_cast<double*>(to), count);
          },
          [rule](const uint8_t* from, uint8_t* to) {
            const double x = rule(from);
            std::memcpy(to, &x, 8);
          }};
}

// The number of bytes written follows from the type of the argument, so a rule has to pass exactly
// the card's type; this is why the Float32 rule casts to float first.
template <class T>
void put(T value, uint8_t* to) {
  std::memcpy(to, &value, sizeof value);
}
template <class T>
T get(const uint8_t* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

// Lists both directions for the five plain types and the four container widths. Adding a type here
// is enough to have it tested on every path.
std::vector<Conversion> conversions() {
  // Int16 has its own host scale of +-32768, while the other types take host samples on the 32-bit
  // scale; each needs random values that fill its range.
  const std::vector<uint8_t> host16 = bytesOf(hostSamples(32768.0));
  const std::vector<uint8_t> host32 = bytesOf(hostSamples(2147483648.0));
  std::vector<float> unitFloats;
  // The Float32 input is rounded before the test, so the rule and the kernels start from the same
  // float.
  for (double u : unitSamples()) unitFloats.push_back(static_cast<float>(u));
  // The same bytes feed Int16, Int24, Int32 and the containers, which cut them into samples of 2,
  // 3 or 4 bytes.
  const std::vector<uint8_t> words = bytesOf(cardWords());

  std::vector<Conversion> all = {
      out<int16_t>("Int16", host16, [](const ConversionKernels& k) -> const TypeKernels& { return k.int16; },
                   [](double x, uint8_t* to) { put(hostToInt16(x), to); }),
      in<2>("Int16", words, [](const ConversionKernels& k) -> const TypeKernels& { return k.int16; },
            [](const uint8_t* from) { return static_cast<double>(get<int16_t>(from)); }),
      out<uint8_t, 3>("Int24", host32, [](const ConversionKernels& k) -> const TypeKernels& { return k.int24; },
                      [](double x, uint8_t* to) { int32ToInt24(hostToInt32(x), to); }),
      in<3>("Int24", words, [](const ConversionKernels& k) -> const TypeKernels& { return k.int24; },
            [](const uint8_t* from) { return static_cast<double>(int24ToInt32(from)); }),
      out<int32_t>("Int32", host32, [](const ConversionKernels& k) -> const TypeKernels& { return k.int32; },
                   [](double x, uint8_t* to) { put(hostToInt32(x), to); }),
      in<4>("Int32", words, [](const ConversionKernels& k) -> const TypeKernels& { return k.int32; },
            [](const uint8_t* from) { return static_cast<double>(get<int32_t>(from)); }),
      out<float>("Float32", host32, [](const ConversionKernels& k) -> const TypeKernels& { return k.float32; },
                 [](double x, uint8_t* to) { put(static_cast<float>(int32ToUnit(hostToInt32(x))), to); }),
      in<4>("Float32", bytesOf(unitFloats),
            [](const ConversionKernels& k) -> const TypeKernels& { return k.float32; },
            [](const uint8_t* from) { return static_cast<double>(unitToInt32(get<float>(from))); }),
      out<double>("Float64", host32, [](const ConversionKernels& k) -> const TypeKernels& { return k.float64; },
                  [](double x, uint8_t* to) { put(int32ToUnit(hostToInt32(x)), to); }),
      in<8>("Float64", bytesOf(unitSamples()),
            [](const ConversionKernels& k) -> const TypeKernels& { return k.float64; },
            [](const uint8_t* from) { return static_cast<double>(unitToInt32(get<double>(from))); }),
  };
  // Lambdas without a capture convert to the plain function pointer Pick, so the index has to be
  // written out in each and can't be a captured loop variable.
  const Pick containers[4] = {
      [](const ConversionKernels& k) -> const TypeKernels& { return k.container[0]; },
      [](const ConversionKernels& k) -> const TypeKernels& { return k.container[1]; },
      [](const ConversionKernels& k) -> const TypeKernels& { return k.container[2]; },
      [](const ConversionKernels& k) -> const TypeKernels& { return k.container[3]; }};
  for (int bits : {16, 18, 20, 24}) {
    const std::string name = "Int32LSB" + std::to_string(bits);
    // containerSlot gives the table index for a width, so the order of the container array is not
    // repeated here.
    const Pick pick = containers[containerSlot(bits)];
    // bits is captured by value because the rule is called long after this loop has ended.
    all.push_back(out<int32_t>(name, host32, pick, [bits](double x, uint8_t* to) {
      put(int32ToContainer(hostToInt32(x), bits), to);
    }));
    all.push_back(in<4>(name, words, pick, [bits](const uint8_t* from) {
      return static_cast<double>(containerToInt32(get<int32_t>(from), bits));
    }));
  }
  return all;
}

TEST(ConversionKernels, EveryPathGivesTheOneSampleRulesBitForBit) {
  const std::vector<const ConversionKernels*> all = paths();
  std::printf("paths on this processor:");
  for (const ConversionKernels* k : all) std::printf(" %s", k->name);
  std::printf("\n");
  constexpr uint8_t kGuard = 0xA5;
  for (const Conversion& c : conversions()) {
    // Bytes that don't fill a sample are left over: the 2848 bytes of card words give 949 Int24
    // samples and one spare byte.
    const int samples = static_cast<int>(c.input.size()) / c.inBytes;
    std::vector<uint8_t> expected(static_cast<size_t>(samples) * c.outBytes);
    // Computed once for the whole input; each block below is compared with the slice that begins
    // at its own start.
    for (int i = 0; i < samples; ++i) c.rule(&c.input[i * c.inBytes], &expected[i * c.outBytes]);
    for (const ConversionKernels* kernels : all) {
      SCOPED_TRACE(std::string(kernels->name) + " " + c.name);
      for (int start : {0, 1, 2, 3, 5}) {
        // The lengths lie at and around multiples of 4, 8, 16, 32 and 64, so that both the vector
        // loops and the tails run. The last one takes all that remains after start.
        for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 100, 129,
                          samples - start}) {
          if (start + count > samples) continue;
          // Both buffers an odd byte off any alignment, with guard bytes around
          // the output.
          std::vector<uint8_t> in(static_cast<size_t>(count) * c.inBytes + 1);
          // The size minus one is the block itself, and 0 for an empty block, where nothing is
          // copied.
          std::memcpy(in.data() + 1, &c.input[start * c.inBytes], in.size() - 1);
          // One guard byte goes before the block and 32 after it, the width of an AVX register, so
          // a full-width store at the end of the block shows up.
          std::vector<uint8_t> out(static_cast<size_t>(count) * c.outBytes + 33, kGuard);
          c.block(*kernels, in.data() + 1, out.data() + 1, count);
          ASSERT_EQ(out[0], kGuard) << "written before the block, count " << count;
          // With count 0 this covers everything from the second byte on, so an empty block must
          // leave the buffer untouched.
          for (size_t b = 1 + static_cast<size_t>(count) * c.outBytes; b < out.size(); ++b) {
            ASSERT_EQ(out[b], kGuard) << "written beyond the block, count " << count;
          }
          for (int i = 0; i < count; ++i) {
            const uint8_t* got = &out[1 + i * c.outBytes];
            const uint8_t* want = &expected[(start + i) * c.outBytes];
            // Comparing bytes tells 0.0 from -0.0, which == would treat as equal. The first
            // mismatch ends the whole test, and the trace names the path and conversion.
            ASSERT_EQ(std::memcmp(got, want, c.outBytes), 0)
                << "sample " << start + i << " of " << count << " from " << start;
          }
        }
      }
    }
  }
}

TEST(ConversionKernels, ThePlugInUsesTheBestPathThisProcessorHas) {
  const ConversionKernels* expected =
      avx2Kernels() ? avx2Kernels() : ssse3Kernels() ? ssse3Kernels() : &sse2Kernels();
  // Compares addresses, so bestKernels() has to return the very table that the function for that
  // set returns; a copy with the same contents would fail.
  EXPECT_EQ(&bestKernels(), expected);
}

}  // namespace

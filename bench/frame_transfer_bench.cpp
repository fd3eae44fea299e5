// Frame-transfer cost on a started driver: the test ASIO driver is started
// through the plug-in's own back-end, one buffer switch publishes its halves,
// and then the plug-in moves host frames exactly as it does while streaming
// (each channel's type, the host's scale, the halves the driver made).
// Beside it, in the same rounds: a memcpy of the same host doubles, and the
// obvious scalar loop of the same rules. Prints figures and asserts nothing
// about time: the machines it runs on are shared. Pin it to one core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/aligned_buffer.h"
#include "bench/interleaved_rounds.h"
#include "bench/obvious_loops.h"
#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_sample_types.h"
#include "drivers/card_port.h"
#include "drivers/conversion_kernels.h"
#include "drivers/driver_state.h"
#include "plugin/process_state.h"
#include "tests/asio/asio_test_support.h"
#include "tests/linked_plugin.h"

namespace {

using bench::Spread;

constexpr int kRounds = 15;
constexpr double kRoundSeconds = 0.0015;
constexpr int kMaxChannels = 32;

struct TypeRow {
  const char* name;
  ASIOSampleType type;
};
const TypeRow kTypes[] = {{"Int16", asio_sample_type::kInt16LSB},     {"Int24", asio_sample_type::kInt24LSB},
                          {"Int32", asio_sample_type::kInt32LSB},     {"Float32", asio_sample_type::kFloat32LSB},
                          {"Float64", asio_sample_type::kFloat64LSB}, {"Int32LSB16", asio_sample_type::kInt32LSB16},
                          {"Int32LSB18", asio_sample_type::kInt32LSB18}, {"Int32LSB20", asio_sample_type::kInt32LSB20},
                          {"Int32LSB24", asio_sample_type::kInt32LSB24}};

int32_t __cdecl answeringHost(OzoEffect*, int32_t, int32_t, intptr_t) { return 0; }

// Host samples as a host sends them: within the card's range on the scale
// the driver announced, with fractions, deterministic.
bench::AlignedBuffer<double> hostSamples(int32_t scale, size_t count) {
  const double full = scale == 1 ? 32768.0 : 2147483648.0;
  bench::AlignedBuffer<double> samples(count, bench::Placement::kSource);
  uint32_t seed = 12345;
  for (size_t k = 0; k < count; ++k) {
    seed = seed * 1664525u + 1013904223u;
    samples[k] = (static_cast<double>(seed) / 4294967296.0 * 1.8 - 0.9) * full + 0.37;
  }
  return samples;
}

using Doubles = bench::AlignedBuffer<double>;
using Bytes = bench::AlignedBuffer<uint8_t>;

void printFigure(const Spread& s) { std::printf(" %6.3f [%5.3f-%5.3f]", s.median, s.low, s.high); }
void printRatio(const Spread& s) { std::printf(" %5.2fx [%4.2f-%4.2f]", s.median, s.low, s.high); }

void printRow(const char* type, int channels, int frames, const char* direction,
              const std::vector<std::vector<double>>& ns) {
  std::printf("%-10s %3d %5d %-4s", type, channels, frames, direction);
  for (const auto& candidate : ns) printFigure(bench::spreadOf(candidate));
  printRatio(bench::ratioOf(ns[2], ns[0]));
  printRatio(bench::ratioOf(ns[2], ns[1]));
  std::printf("\n");
}

void printHeader(const char* title) {
  std::printf("\n%s\nns per sample, median [lowest-highest] of %d interleaved rounds; ratios taken "
              "inside each round\n",
              title, kRounds);
  std::printf("%-10s %3s %5s %-4s %21s %21s %21s %19s %19s\n", "type", "ch", "frames", "dir",
              "memcpy of doubles", "obvious loop", "plug-in", "plug-in/memcpy", "plug-in/obvious");
}

class FrameTransferBench : public ASIOTest {
 protected:
  // Starts the test driver through the back-end with every channel of
  // `type`, and delivers the first buffer switch so that the halves are
  // published as they are while streaming.
  ASIODriver& startedDriver(ASIOSampleType type, int frames) {
    test_driver::Behaviour& card = behaviour(0);
    card.setAllTypes(type);
    card.inputChannels = kMaxChannels;
    card.outputChannels = kMaxChannels;
    card.minSize = 64;
    card.maxSize = 8192;
    card.preferredSize = frames;
    // The test driver logs every outputReady under a lock, which a card's
    // driver does not: leave it out of what is timed.
    card.outputReadyAnswer = asio_error::kNotPresent;
    card.threadSwitches = 0;
    ASIODriver& asio = *sharedASIODriver;
    EXPECT_EQ(asio.start(), 1);
    ASIOTime time = {};
    sharedHostCallback = &answeringHost;
    onBufferSwitchTimeInfo(&time, 0, 1);
    sharedHostCallback = HostDouble::callback();
    return asio;
  }
};

TEST_F(FrameTransferBench, ConversionsAndWholeFramesOnAStartedDriver) {
  registerDriver("Bench Card", 0);
  PluginModule plugin = linkedPlugin();
  OzoEffect* output = host.create(plugin);  // card output side
  OzoEffect* input = host.create(plugin);   // card input side
  ASSERT_TRUE(output && input && sharedASIODriver);
  host.recordMessages = false;
  sharedASIODriver->selectDriverByName("Bench Card");
  activeDriverKind = driver_kind::kASIO;

  struct Case {
    const TypeRow* row;
    int frames;
  };
  std::vector<Case> cases;
  for (const TypeRow& row : kTypes) {
    for (int frames : {64, 512, 4096}) cases.push_back({&row, frames});
  }

  printHeader("One channel through the started driver's halves, as Process hands it over");
  for (const Case& c : cases) {
    ASIODriver& asio = startedDriver(c.row->type, c.frames);
    const int n = c.frames;
    const ASIOSampleType type = asio.channelInfos[asio.inputChannels].type;
    const bench::ObviousLoop loop = bench::obviousLoopFor(type);
    Doubles samples = hostSamples(asio.hostSampleWidth, n);
    Doubles copy(n), back(n);
    Bytes scratch(static_cast<size_t>(n) * streamedSampleBytes(type));
    loop.fromHost(samples.data(), asio.halves().inputHalf(0), n);  // valid card samples to read
    // Channel 0 alone through the halves, as Process hands it over.
    const ChannelView toCard = {samples.data(), n};
    const ChannelView fromCard = {back.data(), n};

    auto memcpyOut = [&] { std::memcpy(copy.data(), samples.data(), n * sizeof(double)); };
    auto obviousOut = [&] { loop.fromHost(samples.data(), scratch.data(), n); };
    auto plugInOut = [&] { asio.halves().writeOutputs(&toCard, 1); };
    printRow(c.row->name, 1, n, "out",
             bench::timeRounds(n, kRounds, kRoundSeconds, memcpyOut, obviousOut, plugInOut));
    auto memcpyIn = [&] { std::memcpy(back.data(), samples.data(), n * sizeof(double)); };
    auto obviousIn = [&] { loop.toHost(asio.halves().inputHalf(0), copy.data(), n); };
    auto plugInIn = [&] { asio.halves().readInputs(&fromCard, 1); };
    printRow(c.row->name, 1, n, "in",
             bench::timeRounds(n, kRounds, kRoundSeconds, memcpyIn, obviousIn, plugInIn));
    asio.stop();
  }

  printHeader("Whole frames through Process on a started driver; the baselines go channel by channel");
  for (const Case& c : cases) {
    ASIODriver& asio = startedDriver(c.row->type, c.frames);
    const int n = c.frames;
    const ASIOSampleType type = asio.channelInfos[asio.inputChannels].type;
    const bench::ObviousLoop loop = bench::obviousLoopFor(type);
    const int bytes = streamedSampleBytes(type);
    for (int channels : {2, kMaxChannels}) {
      const size_t total = static_cast<size_t>(channels) * n;
      Doubles samples = hostSamples(asio.hostSampleWidth, total);
      Doubles copy(total), back(total);
      Bytes scratch(total * bytes);
      std::vector<PinRecord> toCard(channels), fromCard(channels);
      std::vector<PinRecord*> toPins(channels), fromPins(channels);
      for (int k = 0; k < channels; ++k) {
        toCard[k] = PinRecord{samples.data() + static_cast<size_t>(k) * n, 0, 0, n};
        fromCard[k] = PinRecord{back.data() + static_cast<size_t>(k) * n, 0, 0, n};
        toPins[k] = &toCard[k];
        fromPins[k] = &fromCard[k];
        loop.fromHost(toCard[k].samples, asio.halves().inputHalf(k), n);
      }
      host.setPins(output, channels, 0);
      host.setPins(input, 0, channels);
      uint8_t flags = 1;

      // The baselines go channel by channel, as the plug-in does.
      auto memcpyAll = [&] {
        for (int k = 0; k < channels; ++k) {
          const size_t at = static_cast<size_t>(k) * n;
          std::memcpy(copy.data() + at, samples.data() + at, n * sizeof(double));
        }
      };
      auto obviousOut = [&] {
        for (int k = 0; k < channels; ++k) {
          loop.fromHost(toCard[k].samples, scratch.data() + static_cast<size_t>(k) * n * bytes, n);
        }
      };
      auto processOut = [&] { output->Process(toPins.data(), nullptr, &flags); };
      printRow(c.row->name, channels, n, "out",
               bench::timeRounds(total, kRounds, kRoundSeconds, memcpyAll, obviousOut, processOut));
      auto obviousIn = [&] {
        for (int k = 0; k < channels; ++k) {
          loop.toHost(asio.halves().inputHalf(k), copy.data() + static_cast<size_t>(k) * n, n);
        }
      };
      auto processIn = [&] { input->Process(nullptr, fromPins.data(), &flags); };
      printRow(c.row->name, channels, n, "in",
               bench::timeRounds(total, kRounds, kRoundSeconds, memcpyAll, obviousIn, processIn));
    }
    asio.stop();
  }
  activeDriverKind = driver_kind::kNone;
}

// The SSE2 kernels stay for processors without SSSE3: their figures beside
// the SSSE3 ones, on one channel of 512 frames of plain buffers.
TEST(ConversionPathsBench, EachInstructionSetOnOneChannel) {
  using namespace sample_conversion;
  const ConversionKernels* ssse3 = ssse3Kernels();
  const ConversionKernels& sse2 = sse2Kernels();
  const ConversionKernels& best = ssse3 ? *ssse3 : sse2;
  std::printf("\nEach instruction set's kernels, one channel of 512 frames, ns per sample, median "
              "[lowest-highest] of %d interleaved rounds (SSSE3 %s)\n",
              kRounds, ssse3 ? "present" : "absent: its column repeats SSE2");
  std::printf("%-10s %-4s %21s %21s %21s %17s %17s\n", "type", "dir", "memcpy of doubles", "SSE2",
              "SSSE3", "SSE2/memcpy", "SSSE3/memcpy");
  // Not a constant: with a size known at compile time the compiler copies
  // inline instead of calling the C library's memcpy that the other tables
  // time, and the figures would not compare.
  volatile int frames = 512;
  const int n = frames;
  for (const TypeRow& row : kTypes) {
    const int32_t scale = sampleWidthFor(row.type);
    Doubles samples = hostSamples(scale, n);
    Doubles copy(n);
    Bytes card(static_cast<size_t>(n) * streamedSampleBytes(row.type), bench::Placement::kSource);
    bench::obviousLoopFor(row.type).fromHost(samples.data(), card.data(), n);
    auto kernelsOf = [&](const ConversionKernels& k) -> const TypeKernels& {
      switch (row.type) {
        case asio_sample_type::kInt16LSB: return k.int16;
        case asio_sample_type::kInt24LSB: return k.int24;
        case asio_sample_type::kInt32LSB: return k.int32;
        case asio_sample_type::kFloat32LSB: return k.float32;
        case asio_sample_type::kFloat64LSB: return k.float64;
        case asio_sample_type::kInt32LSB16: return k.container[0];
        case asio_sample_type::kInt32LSB18: return k.container[1];
        case asio_sample_type::kInt32LSB20: return k.container[2];
        default: return k.container[3];
      }
    };
    const TypeKernels& a = kernelsOf(sse2);
    const TypeKernels& b = kernelsOf(best);
    Bytes out(card.size());
    auto copyBody = [&] { std::memcpy(copy.data(), samples.data(), n * sizeof(double)); };
    auto sse2Out = [&] { a.fromHost(samples.data(), out.data(), n); };
    auto bestOut = [&] { b.fromHost(samples.data(), out.data(), n); };
    auto sse2In = [&] { a.toHost(card.data(), copy.data(), n); };
    auto bestIn = [&] { b.toHost(card.data(), copy.data(), n); };
    for (int way = 0; way < 2; ++way) {
      const auto ns = way == 0 ? bench::timeRounds(n, kRounds, kRoundSeconds, copyBody, sse2Out, bestOut)
                               : bench::timeRounds(n, kRounds, kRoundSeconds, copyBody, sse2In, bestIn);
      std::printf("%-10s %-4s", row.name, way == 0 ? "out" : "in");
      for (const auto& candidate : ns) printFigure(bench::spreadOf(candidate));
      printRatio(bench::ratioOf(ns[1], ns[0]));
      printRatio(bench::ratioOf(ns[2], ns[0]));
      std::printf("\n");
    }
  }
}

}  // namespace

// Frame-transfer cost on a started driver: the test ASIO driver is started
// through the plug-in's own back-end, one buffer switch publishes its halves,
// and then the plug-in moves host frames exactly as it does while streaming
// (each channel's type, the host's scale, the halves the driver made).
// Beside it, in the same rounds: the C library's memcpy of the same host
// doubles, an inline copy of them, and the obvious scalar loop of the same
// rules; a clean signal and a hot one. Prints figures and asserts nothing
// about time: the machines it runs on are shared. Pin it to one core. It
// does assert that every output the plug-in made in the run equals what the
// one-sample rules make of the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/aligned_buffer.h"
#include "bench/interleaved_rounds.h"
#include "bench/obvious_loops.h"
#include "bench/signals.h"
#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_sample_types.h"
#include "drivers/card_port.h"
#include "drivers/conversion_kernels.h"
#include "drivers/driver_state.h"
#include "plugin/host_protocol.h"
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

// While frames are timed, the instances' host answers the pin counts
// Process asks for (messages 129 and 130) as a host does, from a field of
// its own. The test host answers them under a lock from a map, which costs
// more than the whole transfer of a short frame and is not the plug-in's.
struct TimedPins {
  OzoEffect* instance;
  int32_t inputs, outputs;
};
TimedPins timedPins[2];

int32_t __cdecl timedHost(OzoEffect* instance, int32_t code, int32_t, intptr_t) {
  for (const TimedPins& pins : timedPins) {
    if (pins.instance != instance) continue;
    if (code == host_message::kGetInputPinCount) return pins.inputs;
    if (code == host_message::kGetOutputPinCount) return pins.outputs;
  }
  return 0;
}

// Swaps the timed host in for one case's rounds.
class TimedHost {
 public:
  TimedHost(OzoEffect* output, OzoEffect* input, int channels)
      : output_(output), input_(input), was_(output->hostCallback) {
    timedPins[0] = {output, channels, 0};
    timedPins[1] = {input, 0, channels};
    output->hostCallback = input->hostCallback = &timedHost;
  }
  ~TimedHost() { output_->hostCallback = input_->hostCallback = was_; }
  TimedHost(const TimedHost&) = delete;
  TimedHost& operator=(const TimedHost&) = delete;

 private:
  OzoEffect* output_;
  OzoEffect* input_;
  HostCallback was_;
};

// The median ratio to memcpy of every case, for the summary at the end:
// type, direction, signal, then "channels x frames".
std::map<std::string, std::map<std::string, double>> summary;

std::string caseName(int channels, int frames) { return std::to_string(channels) + "x" + std::to_string(frames); }

void note(const char* type, const char* direction, bench::Signal signal, int channels, int frames,
          const std::vector<std::vector<double>>& ns) {
  const std::string row = std::string(type) + " " + direction + " " + bench::nameOf(signal);
  summary[row][caseName(channels, frames)] = bench::ratioOf(ns[3], ns[0]).median;
}

// The worst of both directions and both signals for each type, at the sizes
// the targets name: the short frames of one and two channels beside the 32.
void printSummary() {
  const char* columns[] = {"1x64", "2x64", "32x64", "32x512", "32x4096", "1x512", "2x512"};
  std::printf("\nWorst median ratio to memcpy of both directions, clean and hot, through Process "
              "(channels x frames)\n%-10s %-5s", "type", "sig");
  for (const char* c : columns) std::printf(" %8s", c);
  std::printf("\n");
  for (const TypeRow& row : kTypes) {
    for (const char* signal : {"clean", "hot"}) {
      std::printf("%-10s %-5s", row.name, signal);
      for (const char* c : columns) {
        double worst = 0;
        for (const char* direction : {"out", "in"}) {
          const auto found = summary.find(std::string(row.name) + " " + direction + " " + signal);
          if (found == summary.end()) continue;
          const auto value = found->second.find(c);
          if (value != found->second.end()) worst = std::max(worst, value->second);
        }
        std::printf(" %7.2fx", worst);
      }
      std::printf("\n");
    }
  }
}

using Doubles = bench::AlignedBuffer<double>;
using Bytes = bench::AlignedBuffer<uint8_t>;
using bench::Signal;

void printFigure(const Spread& s) { std::printf(" %6.3f [%5.3f-%5.3f]", s.median, s.low, s.high); }
void printRatio(const Spread& s) { std::printf(" %5.2fx [%4.2f-%4.2f]", s.median, s.low, s.high); }

// The candidates of a row, in the order the rounds timed them: the two
// copies first, then the obvious loop, then the plug-in.
void printRow(const char* type, int channels, int frames, const char* direction, Signal signal,
              const std::vector<std::vector<double>>& ns) {
  std::printf("%-10s %3d %5d %-4s %-5s", type, channels, frames, direction, bench::nameOf(signal));
  for (const auto& candidate : ns) printFigure(bench::spreadOf(candidate));
  printRatio(bench::ratioOf(ns[3], ns[0]));
  printRatio(bench::ratioOf(ns[3], ns[1]));
  printRatio(bench::ratioOf(ns[3], ns[2]));
  std::printf("\n");
}

void printHeader(const char* title) {
  std::printf("\n%s\nns per sample, median [lowest-highest] of %d interleaved rounds; ratios taken "
              "inside each round. Hot: to the card one sample in %d beyond full scale, from the card "
              "one in %d at the negative extreme\n",
              title, kRounds, bench::kHotEvery, bench::kHotEvery);
  std::printf("%-10s %3s %5s %-4s %-5s %21s %21s %21s %21s %19s %19s %19s\n", "type", "ch", "frames",
              "dir", "sig", "memcpy of doubles", "inline copy", "obvious loop", "plug-in",
              "plug-in/memcpy", "plug-in/inline", "plug-in/obvious");
}

// Every output the plug-in made in the run, against what the one-sample
// rules (the obvious loops) made of the same samples.
struct Checks {
  int cases = 0;
  int differing = 0;
  void compare(const void* got, const void* want, size_t bytes, const char* what) {
    ++cases;
    if (std::memcmp(got, want, bytes) == 0) return;
    ++differing;
    ADD_FAILURE() << what << " differs from the one-sample rules";
  }
  void print() const {
    std::printf("\nEvery output above checked against the one-sample rules: %d cases, %d differing\n",
                cases, differing);
  }
};

const sample_conversion::TypeKernels& kernelsOf(const sample_conversion::ConversionKernels& k,
                                                ASIOSampleType type) {
  switch (type) {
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

  // What a call costs beyond its conversion: one channel of 64 frames
  // through Process, beside the same kernel called directly on the same
  // buffers (the table the plug-in chose), in the same rounds; the
  // difference is the fixed cost of the path from Process to the kernel,
  // the host's answers to the pin counts included.
  void printFixedCosts(OzoEffect* output, OzoEffect* input) {
    const sample_conversion::ConversionKernels& best = sample_conversion::bestKernels();
    std::printf("\nFixed cost per call: one channel of 64 frames, clean, ns per call, median "
                "[lowest-highest] of %d interleaved rounds (%s kernels)\n%-10s %-4s %21s %21s %21s %21s\n",
                kRounds, best.name, "type", "dir", "memcpy of doubles", "kernel alone", "Process",
                "Process - kernel");
    volatile int frames = 64;
    const int n = frames;
    for (const TypeRow& row : kTypes) {
      ASIODriver& asio = startedDriver(row.type, n);
      const sample_conversion::TypeKernels& kernel = kernelsOf(best, row.type);
      Doubles samples = bench::toCardSamples(asio.hostSampleWidth, n, Signal::kClean);
      Doubles copy(n), back(n);
      PinRecord toCard{samples.data(), 0, 0, n}, fromCard{back.data(), 0, 0, n};
      PinRecord* toPins[] = {&toCard};
      PinRecord* fromPins[] = {&fromCard};
      host.setPins(output, 1, 0);
      host.setPins(input, 0, 1);
      TimedHost timed(output, input, 1);
      uint8_t flags = 1;
      void* outHalf = asio.halves().outputHalf(0);
      const void* inHalf = asio.halves().inputHalf(0);
      auto copyBody = [&] { std::memcpy(copy.data(), samples.data(), n * sizeof(double)); };
      auto kernelOut = [&] { kernel.fromHost(samples.data(), outHalf, n); };
      auto processOut = [&] { output->Process(toPins, nullptr, &flags); };
      auto kernelIn = [&] { kernel.toHost(inHalf, back.data(), n); };
      auto processIn = [&] { input->Process(nullptr, fromPins, &flags); };
      for (int way = 0; way < 2; ++way) {
        const auto ns = way == 0 ? bench::timeRounds(1, kRounds, kRoundSeconds, copyBody, kernelOut, processOut)
                                 : bench::timeRounds(1, kRounds, kRoundSeconds, copyBody, kernelIn, processIn);
        std::vector<double> beyond;
        for (size_t r = 0; r < ns[1].size(); ++r) beyond.push_back(ns[2][r] - ns[1][r]);
        std::printf("%-10s %-4s", row.name, way == 0 ? "out" : "in");
        for (const auto& candidate : ns) printFigure(bench::spreadOf(candidate));
        printFigure(bench::spreadOf(beyond));
        std::printf("\n");
      }
      asio.stop();
    }
  }
};

TEST_F(FrameTransferBench, FramesThroughProcessOnAStartedDriver) {
  registerDriver("Bench Card", 0);
  PluginModule plugin = linkedPlugin();
  OzoEffect* output = host.create(plugin);  // card output side
  OzoEffect* input = host.create(plugin);   // card input side
  ASSERT_TRUE(output && input && sharedASIODriver);
  host.recordMessages = false;
  sharedASIODriver->selectDriverByName("Bench Card");
  activeDriverKind = driver_kind::kASIO;
  Checks checks;

  printHeader("Frames through Process on a started driver; the baselines go channel by channel");
  for (const TypeRow& row : kTypes) {
    for (int frames : {64, 512, 4096}) {
      ASIODriver& asio = startedDriver(row.type, frames);
      const int n = frames;
      const ASIOSampleType type = asio.channelInfos[asio.inputChannels].type;
      const bench::ObviousLoop loop = bench::obviousLoopFor(type);
      const int bytes = streamedSampleBytes(type);
      for (int channels : {1, 2, kMaxChannels}) {
        for (Signal signal : {Signal::kClean, Signal::kHot}) {
          const size_t total = static_cast<size_t>(channels) * n;
          Doubles samples = bench::toCardSamples(asio.hostSampleWidth, total, signal);
          Doubles fill = bench::cardFillSamples(asio.hostSampleWidth, total, signal);
          Doubles copy(total), back(total), want(total);
          Bytes scratch(total * bytes);
          std::vector<PinRecord> toCard(channels), fromCard(channels);
          std::vector<PinRecord*> toPins(channels), fromPins(channels);
          for (int k = 0; k < channels; ++k) {
            const size_t at = static_cast<size_t>(k) * n;
            toCard[k] = PinRecord{samples.data() + at, 0, 0, n};
            fromCard[k] = PinRecord{back.data() + at, 0, 0, n};
            toPins[k] = &toCard[k];
            fromPins[k] = &fromCard[k];
            loop.fromHost(fill.data() + at, asio.halves().inputHalf(k), n);
          }
          host.setPins(output, channels, 0);
          host.setPins(input, 0, channels);
          TimedHost timed(output, input, channels);
          uint8_t flags = 1;

          auto memcpyAll = [&] {
            for (int k = 0; k < channels; ++k) {
              const size_t at = static_cast<size_t>(k) * n;
              std::memcpy(copy.data() + at, samples.data() + at, n * sizeof(double));
            }
          };
          auto inlineAll = [&] {
            for (int k = 0; k < channels; ++k) {
              const size_t at = static_cast<size_t>(k) * n;
              bench::inlineCopy(samples.data() + at, copy.data() + at, n);
            }
          };
          auto obviousOut = [&] {
            for (int k = 0; k < channels; ++k) {
              loop.fromHost(toCard[k].samples, scratch.data() + static_cast<size_t>(k) * n * bytes, n);
            }
          };
          auto processOut = [&] { output->Process(toPins.data(), nullptr, &flags); };
          const auto outNs =
              bench::timeRounds(total, kRounds, kRoundSeconds, memcpyAll, inlineAll, obviousOut, processOut);
          printRow(row.name, channels, n, "out", signal, outNs);
          note(row.name, "out", signal, channels, n, outNs);
          for (int k = 0; k < channels; ++k) {
            checks.compare(asio.halves().outputHalf(k), scratch.data() + static_cast<size_t>(k) * n * bytes,
                           static_cast<size_t>(n) * bytes, row.name);
          }
          auto obviousIn = [&] {
            for (int k = 0; k < channels; ++k) {
              loop.toHost(asio.halves().inputHalf(k), want.data() + static_cast<size_t>(k) * n, n);
            }
          };
          auto processIn = [&] { input->Process(nullptr, fromPins.data(), &flags); };
          const auto inNs =
              bench::timeRounds(total, kRounds, kRoundSeconds, memcpyAll, inlineAll, obviousIn, processIn);
          printRow(row.name, channels, n, "in", signal, inNs);
          note(row.name, "in", signal, channels, n, inNs);
          checks.compare(back.data(), want.data(), total * sizeof(double), row.name);
        }
      }
      asio.stop();
    }
  }
  printFixedCosts(output, input);
  activeDriverKind = driver_kind::kNone;
  printSummary();
  checks.print();
}

// Every instruction set's kernels stay for the processors whose best they
// are: their figures side by side, on one channel of 512 frames of plain
// buffers. A set this processor lacks repeats the one below it.
TEST(ConversionPathsBench, EachInstructionSetOnOneChannel) {
  using namespace sample_conversion;
  const ConversionKernels& sse2 = sse2Kernels();
  const ConversionKernels& ssse3 = ssse3Kernels() ? *ssse3Kernels() : sse2;
  const ConversionKernels& avx2 = avx2Kernels() ? *avx2Kernels() : ssse3;
  std::printf("\nEach instruction set's kernels, one channel of 512 frames, ns per sample, median "
              "[lowest-highest] of %d interleaved rounds (SSSE3 %s, AVX2 %s; the plug-in uses %s)\n",
              kRounds, ssse3Kernels() ? "present" : "absent", avx2Kernels() ? "present" : "absent",
              bestKernels().name);
  std::printf("%-10s %-4s %-5s %21s %21s %21s %21s %21s %13s %13s %13s %13s\n", "type", "dir", "sig",
              "memcpy of doubles", "inline copy", "SSE2", "SSSE3", "AVX2", "SSE2/memcpy",
              "SSSE3/memcpy", "AVX2/memcpy", "AVX2/inline");
  // Not a constant: with a size known at compile time the compiler copies
  // inline instead of calling the C library's memcpy, and the memcpy column
  // would be a second inline copy.
  volatile int frames = 512;
  const int n = frames;
  Checks checks;
  for (const TypeRow& row : kTypes) {
    const int32_t scale = sampleWidthFor(row.type);
    const bench::ObviousLoop loop = bench::obviousLoopFor(row.type);
    const size_t cardBytes = static_cast<size_t>(n) * streamedSampleBytes(row.type);
    for (Signal signal : {Signal::kClean, Signal::kHot}) {
      Doubles samples = bench::toCardSamples(scale, n, signal);
      Doubles fill = bench::cardFillSamples(scale, n, signal);
      Doubles copy(n), want(n);
      Bytes card(cardBytes, bench::Placement::kSource), wantCard(cardBytes);
      loop.fromHost(fill.data(), card.data(), n);
      loop.fromHost(samples.data(), wantCard.data(), n);
      loop.toHost(card.data(), want.data(), n);
      const TypeKernels& a = kernelsOf(sse2, row.type);
      const TypeKernels& b = kernelsOf(ssse3, row.type);
      const TypeKernels& c = kernelsOf(avx2, row.type);
      Bytes out(cardBytes);
      auto copyBody = [&] { std::memcpy(copy.data(), samples.data(), n * sizeof(double)); };
      auto inlineBody = [&] { bench::inlineCopy(samples.data(), copy.data(), n); };
      auto aOut = [&] { a.fromHost(samples.data(), out.data(), n); };
      auto bOut = [&] { b.fromHost(samples.data(), out.data(), n); };
      auto cOut = [&] { c.fromHost(samples.data(), out.data(), n); };
      auto aIn = [&] { a.toHost(card.data(), copy.data(), n); };
      auto bIn = [&] { b.toHost(card.data(), copy.data(), n); };
      auto cIn = [&] { c.toHost(card.data(), copy.data(), n); };
      for (int way = 0; way < 2; ++way) {
        const auto ns = way == 0 ? bench::timeRounds(n, kRounds, kRoundSeconds, copyBody, inlineBody, aOut, bOut, cOut)
                                 : bench::timeRounds(n, kRounds, kRoundSeconds, copyBody, inlineBody, aIn, bIn, cIn);
        std::printf("%-10s %-4s %-5s", row.name, way == 0 ? "out" : "in", bench::nameOf(signal));
        for (const auto& candidate : ns) printFigure(bench::spreadOf(candidate));
        for (int k = 2; k < 5; ++k) printRatio(bench::ratioOf(ns[k], ns[0]));
        printRatio(bench::ratioOf(ns[4], ns[1]));
        std::printf("\n");
      }
      for (const TypeKernels* k : {&a, &b, &c}) {
        k->fromHost(samples.data(), out.data(), n);
        checks.compare(out.data(), wantCard.data(), cardBytes, row.name);
        k->toHost(card.data(), copy.data(), n);
        checks.compare(copy.data(), want.data(), n * sizeof(double), row.name);
      }
    }
  }
  checks.print();
}

// What a call costs beyond its conversion: one channel of 64 frames through
// Process, beside the same kernel called directly on the same buffers (the
// table the plug-in chose), in the same rounds; the difference is the fixed
// cost of the path from Process to the kernel, the host's answers to the
// pin counts included.

}  // namespace

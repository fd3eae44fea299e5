// The time from the driver's buffer switch to the return of the host's
// processing, through the built DLL, both instances and a looped-back host
// graph: 32 channels each way, 64-frame buffers at 96 kHz, as a low-latency
// session would run, for Int32, Int24 and Float32 cards. Back to back, each
// switch's own duration is what counts; paced at the buffer period, as a
// card's clock delivers them, a switch counts from the moment it was due,
// so a late start counts towards its overrun. Prints median, 99th and
// 99.9th percentiles and maximum, and how many switches overran their
// period; asserts nothing about time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "tests/asio/asio_test_support.h"
#include "host/plugin_module.h"
#include "host/processing_loop.h"

namespace {

constexpr int kChannels = 32;
constexpr int kFrames = 64;
constexpr double kRate = 96000;
constexpr int kSwitches = 12000;

struct CardType {
  const char* name;
  ASIOSampleType type;
};
const CardType kCardTypes[] = {{"Int32", asio_sample_type::kInt32LSB},
                               {"Int24", asio_sample_type::kInt24LSB},
                               {"Float32", asio_sample_type::kFloat32LSB}};

class ASIOStreamingBench : public ASIOTest,
                           public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ASIOStreamingBench, SwitchToReturnOfTheHostsProcessing) {
  const CardType& cardType = kCardTypes[std::get<0>(GetParam())];
  const bool paced = std::get<1>(GetParam());
  const double periodUs = 1e6 * kFrames / kRate;
  registerDriver("Bench Card", 0);
  test_driver::Behaviour& card = behaviour(0);
  card.setAllTypes(cardType.type);
  card.inputChannels = kChannels;
  card.outputChannels = kChannels;
  card.preferredSize = kFrames;
  card.sampleRate = kRate;
  card.periodMs = 0;
  card.periodUs = paced ? static_cast<int32_t>(periodUs + 0.5) : 0;
  card.threadSwitches = kSwitches;
  card.fillInputs = 1;
  card.recordDurations = 1;

  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  ASSERT_TRUE(plugin.ok()) << plugin.error;
  OzoEffect* output = host.create(plugin);
  OzoEffect* input = host.create(plugin);
  HostDouble::pumpMessages();
  int32_t asio = 1;
  output->OnControlMessage(2048, &asio, 0);
  ProcessingLoop loop(host);
  loop.frameLength = kFrames;
  loop.loopback = true;
  loop.prepare();
  host.recordMessages = false;

  output->StartProcessing();
  input->StartProcessing();
  test_driver::Control* control = driverModule().control();
  for (int k = 0; k < 120000 && control->switchesDelivered.load() < kSwitches; ++k) Sleep(1);
  output->StopProcessing();
  input->StopProcessing();
  loop.detach();
  host.recordMessages = true;
  host.destroy(input);
  host.destroy(output);
  plugin.unload();

  std::vector<double> us(static_cast<size_t>(control->durations(nullptr, 0)));
  control->durations(us.data(), static_cast<int32_t>(us.size()));
  ASSERT_GE(us.size(), 10000u);
  // Paced, each duration is lateness plus the call; the two apart show
  // whether a long one was the plug-in's or the scheduler's.
  std::vector<double> late(static_cast<size_t>(control->latenesses(nullptr, 0)));
  control->latenesses(late.data(), static_cast<int32_t>(late.size()));
  std::vector<double> call;
  for (size_t k = 0; k < late.size() && k < us.size(); ++k) call.push_back(us[k] - late[k]);
  std::sort(late.begin(), late.end());
  std::sort(call.begin(), call.end());
  std::sort(us.begin(), us.end());
  const long overruns = std::count_if(us.begin(), us.end(), [&](double d) { return d > periodUs; });
  std::printf("%-7s %s: ASIO switch to end of host processing, %d + %d channels, %d frames at "
              "%.0f Hz (period %.1f us), %zu switches, %lld host frames:\n",
              cardType.name, paced ? "paced at the period, from when each switch was due" : "back to back",
              kChannels, kChannels, kFrames, kRate, periodUs, us.size(),
              static_cast<long long>(loop.framesProcessed()));
  std::printf("  median %.1f us, 99th percentile %.1f us, 99.9th percentile %.1f us, maximum %.1f us, "
              "overruns %ld\n",
              us[us.size() / 2], us[us.size() * 99 / 100], us[us.size() * 999 / 1000], us.back(), overruns);
  if (!late.empty()) {
    std::printf("  of which the call alone: median %.1f us, 99th percentile %.1f us, 99.9th percentile "
                "%.1f us, maximum %.1f us; the lateness: 99th percentile %.1f us, maximum %.1f us\n",
                call[call.size() / 2], call[call.size() * 99 / 100], call[call.size() * 999 / 1000],
                call.back(), late[late.size() * 99 / 100], late.back());
  }
}

INSTANTIATE_TEST_SUITE_P(CardTypesAndPacing, ASIOStreamingBench,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()));

}  // namespace

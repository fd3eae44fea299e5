// Wine's real DirectSound paced in real time: run through
// tools/paced-sound.sh, ALSA's default device is JACK's dummy driver, whose
// clock is the wall clock. The triggers then come one block apart by the
// wall clock, and each time stamp is one block after the last, with the
// card output side alone and with both sides. Tolerances are those a loaded
// machine keeps: the mean period within 10 %, the stamps within their
// whole-millisecond rounding.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "host/processing_loop.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrameSize = 8192;
constexpr int kTriggers = 18;
// The first block comes about half a second after the start.
constexpr DWORD kWaitMs = 2000 + kTriggers * 1000 * kFrameSize / kRate * 3;

struct Arrival {
  int64_t counter;
  int32_t stampMs;
};

double ms(int64_t counts, int64_t frequency) { return 1000.0 * counts / frequency; }

class DirectSoundPaced : public ::testing::TestWithParam<bool> {};

TEST_P(DirectSoundPaced, TriggersComeOneBlockApartAndEachStampIsOneBlockOn) {
  ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr)
      << "run through tools/paced-sound.sh: the null device is not paced in real time";
  const bool bothSides = GetParam();

  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  ASSERT_TRUE(plugin.ok()) << plugin.error;
  HostDouble host;
  OzoEffect* output = host.create(plugin);
  ASSERT_NE(output, nullptr);
  OzoEffect* input = bothSides ? host.create(plugin) : nullptr;
  HostDouble::pumpMessages();
  int32_t kind = 2, rate = kRate, frames = kFrameSize;
  output->OnControlMessage(2048, &kind, 0);
  output->OnControlMessage(128, &rate, 0);
  output->OnControlMessage(129, &frames, 0);
  HostDouble::pumpMessages();
  ASSERT_EQ(host.inputPins(output), 2);
  if (input) {
    ASSERT_EQ(host.outputPins(input), 2);
  }

  int32_t framesPerBlock = 1;
  for (const HostMessage& m : host.messagesWithCode(host_message::kFramesPerBlock)) {
    framesPerBlock = static_cast<int32_t>(m.value);
  }
  const double blockMs = 1000.0 * kFrameSize * framesPerBlock / kRate;

  std::vector<Arrival> arrivals(kTriggers + 64);
  std::atomic<int> count{0};
  ProcessingLoop loop(host);
  loop.frameLength = kFrameSize;
  loop.followFramesPerBlock = true;
  loop.generator = [](int, int64_t n) { return 8000.0 * std::sin(n * 2 * 3.14159265358979 / 48); };
  loop.triggerObserver = [&](const HostMessage& m) {
    const int k = count.load();
    if (k >= static_cast<int>(arrivals.size())) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    arrivals[k] = Arrival{now.QuadPart, static_cast<int32_t>(m.value)};
    count.store(k + 1);
  };
  loop.prepare();
  host.recordMessages = false;
  host.answers.processing = 1;
  LARGE_INTEGER started;
  QueryPerformanceCounter(&started);
  output->StartProcessing();
  if (input) input->StartProcessing();
  const DWORD start = GetTickCount();
  while (count.load() < kTriggers && GetTickCount() - start < kWaitMs) Sleep(10);
  host.answers.processing = 0;
  if (input) input->StopProcessing();
  output->StopProcessing();
  loop.detach();
  host.recordMessages = true;
  if (input) host.destroy(input);
  host.destroy(output);
  plugin.unload();

  const int n = count.load();
  ASSERT_GE(n, kTriggers) << "only " << n << " triggers came in " << kWaitMs << " ms";
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);

  // The first blocks settle the stream: periods are measured from the third.
  const int first = 2;
  const double wallMs = ms(arrivals[n - 1].counter - arrivals[first].counter, frequency.QuadPart);
  const double meanWallMs = wallMs / (n - 1 - first);
  const double stampSpanMs = arrivals[n - 1].stampMs - arrivals[first].stampMs;
  const double meanStampMs = stampSpanMs / (n - 1 - first);
  std::printf("%s: block %.1f ms; mean period %.1f ms by the wall clock, %.1f ms by the stamps "
              "over %d triggers; first trigger %.0f ms after the start\n",
              bothSides ? "both sides" : "card output side", blockMs, meanWallMs, meanStampMs,
              n - first, ms(arrivals[0].counter - started.QuadPart, frequency.QuadPart));
  EXPECT_NEAR(meanWallMs, blockMs, 0.1 * blockMs) << "the mean period by the wall clock";
  EXPECT_NEAR(stampSpanMs, wallMs, 0.1 * wallMs) << "the stamps keep to the wall clock";
  for (int k = 1; k < n; ++k) {
    const int32_t step = arrivals[k].stampMs - arrivals[k - 1].stampMs;
    EXPECT_LE(std::fabs(step - blockMs), 1.0) << "stamp " << k << " advanced by " << step
                                               << " ms, not one block of " << blockMs << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, DirectSoundPaced, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BothSides" : "CardOutputSide";
                         });

}  // namespace

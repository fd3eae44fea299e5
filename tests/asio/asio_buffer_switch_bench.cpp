// What one buffer switch costs on the driver's thread: the pointer entries
// of every channel, the time arithmetic and the host call, for a host that
// answers at once. Prints figures; timing is never asserted.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_driver.h"
#include "plugin/process_state.h"
#include "tests/asio/asio_test_support.h"

namespace {
std::atomic<int32_t> hostCalls{0};
int32_t __cdecl answeringHost(OzoEffect*, int32_t, int32_t, intptr_t) {
  hostCalls.fetch_add(1, std::memory_order_relaxed);
  return 0;
}
double seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}
}  // namespace

class ASIOBufferSwitchBench : public ASIOTest {};

TEST_F(ASIOBufferSwitchBench, NanosecondsPerSwitch) {
  constexpr int kSwitches = 200000;
  registerDriver("Bench", 0);
  for (int channels : {2, 128}) {
    behaviour(0).inputChannels = channels;
    behaviour(0).outputChannels = channels;
    auto driver = std::make_unique<ASIODriver>(nullptr);
    ASSERT_EQ(driver->start(), 1);
    sharedHostCallback = &answeringHost;
    hostCalls = 0;

    ASIOTime time = {};
    time.timeInfo.flags = 1;
    LARGE_INTEGER begin, end;
    QueryPerformanceCounter(&begin);
    for (int k = 0; k < kSwitches; ++k) {
      time.timeInfo.systemTime.lo = static_cast<unsigned long>(k) * 5333333u;
      onBufferSwitchTimeInfo(&time, k & 1, 1);
    }
    QueryPerformanceCounter(&end);

    sharedHostCallback = HostDouble::callback();
    driver->stop();
    EXPECT_EQ(hostCalls.load(), kSwitches);
    std::printf("buffer switch, %d + %d channels: %.1f ns per switch (%d switches)\n", channels,
                channels, seconds(begin, end) * 1e9 / kSwitches, kSwitches);
  }
}

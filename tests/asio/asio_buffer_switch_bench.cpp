// What one buffer switch costs on the driver's thread: the pointer entries
// of every channel, the time arithmetic and the call up, for a client that
// only counts. Prints figures; timing is never asserted.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "drivers/asio/asio_callbacks.h"
#include "drivers/asio/asio_driver.h"
#include "tests/asio/asio_test_support.h"

namespace {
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
    auto driver = std::make_unique<ASIODriver>(nullptr, client);
    ASSERT_EQ(driver->start(), 1);
    client.record = false;
    const int64_t before = client.blockCount();

    ASIOTime time = {};
    time.timeInfo.flags = 1;
    LARGE_INTEGER begin, end;
    QueryPerformanceCounter(&begin);
    for (int k = 0; k < kSwitches; ++k) {
      time.timeInfo.systemTime.lo = static_cast<unsigned long>(k) * 5333333u;
      onBufferSwitchTimeInfo(&time, k & 1, 1);
    }
    QueryPerformanceCounter(&end);

    client.record = true;
    driver->stop();
    EXPECT_EQ(client.blockCount() - before, kSwitches);
    std::printf("buffer switch, %d + %d channels: %.1f ns per switch (%d switches)\n", channels,
                channels, seconds(begin, end) * 1e9 / kSwitches, kSwitches);
  }
}

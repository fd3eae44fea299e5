// Two host threads, one for each card side, doing what a host's engine and
// worker threads do in any order: start and stop the run, ask for another
// rate or frame size, restore and save settings, read properties and ask
// for the other role, ten thousand operations each, while the window
// thread that made the instances pumps their dialogs: nothing crashes, no
// driver object is left once both instances are gone, and no handle or
// thread stays behind. Under DirectSound on fake devices whose misuse and
// leftovers are counted, and under the test ASIO driver.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <cstdint>

#include "tests/asio/asio_test_support.h"
#include "tests/directsound/ds_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "tests/linked_plugin.h"

namespace {

constexpr int kOperations = 10000;
// Enough for the system to have made what it makes at a lock's first
// contention.
constexpr int kWarmUpOperations = 2000;
constexpr int kLockEvents = 2;

// A small generator of its own per thread: the same operations each run.
struct Random {
  uint32_t state;
  uint32_t next(uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  }
};

struct HostThread {
  OzoEffect* instance;
  uint32_t seed;
  int operations;
  std::atomic<int>* done;

  void operate(Random& random) {
    switch (random.next(9)) {
      case 0:
      case 1:
        instance->StartProcessing();
        break;
      case 2:
        instance->StopProcessing();
        break;
      case 3: {
        static const int32_t kRates[] = {44100, 48000, 96000};
        int32_t rate = kRates[random.next(3)];
        instance->OnControlMessage(control_code::kSampleRate, &rate, 0);
        break;
      }
      case 4: {
        static const int32_t kFrames[] = {256, 512, 1024};
        int32_t frames = kFrames[random.next(3)];
        instance->OnControlMessage(control_code::kFrameSize, &frames, 0);
        break;
      }
      case 5:
        instance->LoadSettings();
        break;
      case 6:
        instance->SaveSettings();
        break;
      case 7: {
        static const int kProperties[] = {control_code::kSampleRate, control_code::kFrameSize,
                                          control_code::kRole,       control_code::kBackEnd,
                                          property_id::kSampleWidth, property_id::kInputLatency,
                                          property_id::kOutputLatency};
        int32_t value = 0;
        instance->GetPropertyValue(kProperties[random.next(7)], &value);
        break;
      }
      default: {
        int32_t role = static_cast<int32_t>(random.next(2));
        instance->OnControlMessage(control_code::kRole, &role, 0);
        break;
      }
    }
  }

  // A host's engine thread: COM is ready on it.
  static DWORD WINAPI run(void* self) {
    HostThread& t = *static_cast<HostThread*>(self);
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    Random random{t.seed};
    for (int i = 0; i < t.operations; ++i) t.operate(random);
    t.instance->StopProcessing();
    if (com) CoUninitialize();
    ++*t.done;
    return 0;
  }
};

class TwoHostThreads : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    activeDriverKind = driver_kind::kNone;
  }
  void TearDown() override {
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    HostDouble::pumpMessages();
    activeDriverKind = driver_kind::kNone;
    ASIOTest::TearDown();
  }

  // Both threads' operations while this thread pumps; false when they did
  // not end within the bound.
  bool operateOnTwoThreads(OzoEffect* output, OzoEffect* input, uint32_t seed, int operations) {
    std::atomic<int> done{0};
    HostThread a{output, seed, operations, &done}, b{input, seed * 7 + 1, operations, &done};
    const bool ended =
        runTwoWhilePumping(&HostThread::run, &a, &b, 100000, &HostDouble::pumpMessages);
    HostDouble::pumpMessages();
    return ended && done.load() == 2;
  }

  // Both sides made on this thread, on `kind`, with a saved record each.
  void makeBothSides(int32_t kind, OzoEffect*& output, OzoEffect*& input) {
    PluginModule plugin = linkedPlugin();
    output = host.create(plugin);
    input = host.create(plugin);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    HostDouble::pumpMessages();
    output->OnControlMessage(control_code::kBackEnd, &kind, 0);
    HostDouble::pumpMessages();
    ASSERT_EQ(activeDriverKind.load(), kind);
    output->SaveSettings();
    input->SaveSettings();
  }

  void destroyBothSides() {
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    HostDouble::pumpMessages();
  }

  // A first life of both sides, with a few operations on both threads,
  // makes what lives for the process (the system makes some of it at the
  // first contention of a lock); the counts are taken after it and compared
  // once the second life, the counted operations, has ended too.
  void operateUnder(int32_t kind) {
    host.recordMessages = false;
    host.answers.processing = 0;
    OzoEffect* output = nullptr;
    OzoEffect* input = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeBothSides(kind, output, input));
    ASSERT_TRUE(operateOnTwoThreads(output, input, 777, kWarmUpOperations));
    destroyBothSides();
    const int handles = processHandleCount();
    const int threads = processThreadCount();

    ASSERT_NO_FATAL_FAILURE(makeBothSides(kind, output, input));
    ASSERT_TRUE(operateOnTwoThreads(output, input, 12345, kOperations)) << "the operations hung";
    destroyBothSides();
    // A lock of the host's or of the fakes makes an event at its first
    // contention, which may come only now and lives with the lock; anything
    // left by the runs themselves would be hundreds.
    EXPECT_LE(processHandleCount(), handles + kLockEvents);
    EXPECT_EQ(processThreadCount(), threads);
    host.recordMessages = true;
  }
};

TEST_F(TwoHostThreads, UnderDirectSoundTenThousandOperationsEachLeaveNothingBehind) {
  fake_dsound::World world;
  operateUnder(driver_kind::kDirectSound);
  EXPECT_GE(world.count("PlaybackBuffer::Play"), 100) << "the runs really started";
  EXPECT_TRUE(world.misuse().empty()) << world.misuse().front();
  EXPECT_TRUE(world.everythingReleased());
}

TEST_F(TwoHostThreads, UnderASIOTenThousandOperationsEachLeaveNothingBehind) {
  registerDriver("Alpha", 0);
  const int32_t readyBefore = driverModule().control()->outputReadyCalls.load();
  operateUnder(driver_kind::kASIO);
  EXPECT_GE(driverModule().control()->outputReadyCalls.load() - readyBefore, 100)
      << "the runs really started";
  EXPECT_EQ(liveDrivers(), 0) << "driver objects left once both instances are gone";
}

}  // namespace

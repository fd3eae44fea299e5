// Two instances started and stopped from two threads at once, a thousand
// rounds each, under each back-end: one process-wide lock serialises the
// back-end's start and stop, so neither closes what the other is opening,
// and nothing is left behind.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>

#include "drivers/back_end_lock.h"
#include "tests/asio/asio_test_support.h"
#include "tests/directsound/ds_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "tests/linked_plugin.h"

namespace {

constexpr int kRounds = 1000;

struct Rounds {
  OzoEffect* instance;
  std::atomic<int>* done;
  // A host's engine thread: COM is ready on it, as loading an ASIO driver
  // needs.
  static DWORD WINAPI run(void* self) {
    Rounds& r = *static_cast<Rounds*>(self);
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    for (int i = 0; i < kRounds; ++i) {
      r.instance->StartProcessing();
      r.instance->StopProcessing();
    }
    if (com) CoUninitialize();
    ++*r.done;
    return 0;
  }
};

// Runs both instances' rounds on two threads while this thread, which made
// the instances and their dialogs, pumps their messages. False when the
// rounds did not end within the bound.
bool runRoundsOnTwoThreads(OzoEffect* first, OzoEffect* second) {
  std::atomic<int> done{0};
  Rounds a{first, &done}, b{second, &done};
  const bool ended = runTwoWhilePumping(&Rounds::run, &a, &b, 90000, &HostDouble::pumpMessages);
  return ended && done.load() == 2;
}

// The process-wide lock makes what it waits with the first time a thread
// waits for it, and keeps it; two threads' rounds meet there at a moment of
// their own. Met here once, before the handles are counted.
DWORD WINAPI waitInTheBackEndLock(void*) {
  BackEndLock waits;
  return 0;
}

void meetInTheBackEndLock() {
  HANDLE waiter = nullptr;
  {
    BackEndLock held;
    waiter = CreateThread(nullptr, 0, &waitInTheBackEndLock, nullptr, 0, nullptr);
    Sleep(200);
  }
  if (waiter) {
    WaitForSingleObject(waiter, INFINITE);
    CloseHandle(waiter);
  }
}

class ConcurrentRuns : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    activeDriverKind = driver_kind::kNone;
  }
  void TearDown() override {
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    activeDriverKind = driver_kind::kNone;
    ASIOTest::TearDown();
  }

  void roundsUnder(int32_t kind) {
    PluginModule plugin = linkedPlugin();
    OzoEffect* output = host.create(plugin);
    OzoEffect* input = host.create(plugin);
    HostDouble::pumpMessages();
    output->OnControlMessage(2048, &kind, 0);
    ASSERT_EQ(activeDriverKind.load(), kind);
    host.recordMessages = false;
    // StopProcessing stops the back-end once the host no longer processes.
    host.answers.processing = 0;

    // One round first: the first run sets up what lives for the process.
    output->StartProcessing();
    output->StopProcessing();
    meetInTheBackEndLock();
    const int threads = processThreadCount();
    const int handles = processHandleCount();

    ASSERT_TRUE(runRoundsOnTwoThreads(output, input)) << "the rounds hung";
    GenericDriver* driver = activeDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->isRunning(), 0);
    // The system's workers may still be winding down after the last round.
    EXPECT_TRUE(footprintSettles(threads, handles))
        << processThreadCount() - threads << " thread(s) and " << processHandleCount() - handles
        << " handle(s) more than before the rounds";
    host.recordMessages = true;
  }
};

TEST_F(ConcurrentRuns, TwoThreadsStartAndStopDirectSoundAThousandTimesEach) {
  fake_dsound::World world;
  roundsUnder(driver_kind::kDirectSound);
  EXPECT_GE(world.count("PlaybackBuffer::Play"), kRounds) << "the rounds really ran";
  EXPECT_TRUE(world.misuse().empty()) << world.misuse().front();
  for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
  EXPECT_TRUE(world.everythingReleased());
}

TEST_F(ConcurrentRuns, TwoThreadsStartAndStopASIOAThousandTimesEach) {
  registerDriver("Alpha", 0);
  // Every start of the driver asks it once whether it posts its output.
  const int32_t startsBefore = driverModule().control()->outputReadyCalls.load();
  roundsUnder(driver_kind::kASIO);
  EXPECT_GE(driverModule().control()->outputReadyCalls.load() - startsBefore, kRounds)
      << "the rounds really ran";
  for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
  EXPECT_EQ(liveDrivers(), 0);
}

}  // namespace

// The transfer guard against the interleavings of a host that keeps
// transferring while another thread ends runs: a close never returns while
// a transfer of another thread is inside, a close inside a transfer of its
// own thread does not wait for itself, and more threads than the guard has
// seats still hold. Every wait is bounded.
#include "drivers/transfer_guard.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <vector>

#include "drivers/card_port.h"
#include "tests/hang_bound.h"

namespace {

// What a run's stores are to the transfers: alive between open and close.
struct GuardedRun {
  TransferGuard guard;
  std::atomic<bool> storesAlive{false};
  std::atomic<bool> stop{false};
  std::atomic<long> passed{0};
  std::atomic<long> sawDisposed{0};
};

DWORD WINAPI transferLoop(void* context) {
  GuardedRun& run = *static_cast<GuardedRun*>(context);
  while (!run.stop.load()) {
    TransferGuard::Pass pass(run.guard);
    if (!pass.passes()) continue;
    // The section reads the stores all along, for longer than the closer's
    // barrier takes, so that a close that did not wait would dispose of
    // them under it.
    for (int k = 0; k < 100000; ++k) {
      if (!run.storesAlive.load(std::memory_order_relaxed)) {
        ++run.sawDisposed;
        break;
      }
    }
    ++run.passed;
  }
  return 0;
}

struct Crowd {
  const char* name;
  int threads;
};

class TransferGuardCrowds : public ::testing::TestWithParam<Crowd> {};

// A few threads have a seat each; more than the guard's seats share the
// counter beside them.
TEST_P(TransferGuardCrowds, NoTransferSeesTheStoresGoWhileRunsOpenAndClose) {
  HangBound bound("runs opened and closed under transfers", 60000);
  GuardedRun run;
  run.storesAlive = true;
  run.guard.open();
  std::vector<HANDLE> threads;
  for (int t = 0; t < GetParam().threads; ++t) {
    HANDLE thread = CreateThread(nullptr, 0, &transferLoop, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  // The rounds begin once transfers are going: on a busy machine the whole
  // thousand can pass before a new thread is first scheduled.
  while (run.passed.load() < GetParam().threads) Sleep(1);
  for (int round = 0; round < 1000; ++round) {
    run.guard.close();
    run.storesAlive.store(false, std::memory_order_relaxed);  // disposed
    for (volatile int k = 0; k < 2000; ++k) {
    }
    run.storesAlive.store(true, std::memory_order_relaxed);  // made again
    run.guard.open();
    if (round % 64 == 0) Sleep(0);
  }
  run.stop = true;
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  EXPECT_EQ(run.sawDisposed.load(), 0);
  EXPECT_GT(run.passed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, TransferGuardCrowds,
                         ::testing::Values(Crowd{"one", 1}, Crowd{"three", 3}, Crowd{"beyondSeats", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferGuard, AClosedGuardTurnsTransfersAwayAndAnOpenOneLetsThemIn) {
  TransferGuard guard;
  EXPECT_FALSE(guard.isOpen());
  { EXPECT_FALSE(TransferGuard::Pass(guard).passes()); }
  guard.open();
  EXPECT_TRUE(guard.isOpen());
  { EXPECT_TRUE(TransferGuard::Pass(guard).passes()); }
  guard.close();
  guard.close();  // again, on a closed guard
  EXPECT_FALSE(guard.isOpen());
  { EXPECT_FALSE(TransferGuard::Pass(guard).passes()); }
}

struct Closer {
  TransferGuard* guard;
  std::atomic<bool>* closed;
};

DWORD WINAPI closeFromAnotherThread(void* context) {
  Closer& c = *static_cast<Closer*>(context);
  c.guard->close();
  *c.closed = true;
  return 0;
}

struct OneTransfer {
  TransferGuard* guard;
  std::atomic<int>* passed;
};

DWORD WINAPI transferOnce(void* context) {
  OneTransfer& one = *static_cast<OneTransfer*>(context);
  TransferGuard::Pass pass(*one.guard);
  if (pass.passes()) ++*one.passed;
  return 0;
}

// A stop reached from inside a transfer of the same thread (a driver that
// calls back from within the section) ends the run instead of waiting for
// itself; another thread's close still waits for that transfer.
TEST(TransferGuard, ACloseInsideItsOwnThreadsTransferReturns) {
  HangBound bound("a close inside its own transfer", 10000);
  TransferGuard guard;
  guard.open();
  {
    TransferGuard::Pass outer(guard);
    ASSERT_TRUE(outer.passes());
    {
      TransferGuard::Pass inner(guard);  // a nested transfer
      EXPECT_TRUE(inner.passes());
    }
    guard.close();
    EXPECT_FALSE(guard.isOpen());
  }
  guard.open();
  std::atomic<bool> closed{false};
  Closer closer{&guard, &closed};
  HANDLE thread = nullptr;
  {
    TransferGuard::Pass pass(guard);
    ASSERT_TRUE(pass.passes());
    thread = CreateThread(nullptr, 0, &closeFromAnotherThread, &closer, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    Sleep(100);
    EXPECT_FALSE(closed.load()) << "another thread's close returned while a transfer was inside";
  }
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_TRUE(closed.load());
}

// Threads that come and go, many more than the guard's seats, one after
// another: each transfers once and ends, and a close afterwards returns.
TEST(TransferGuard, ThreadsThatEndLeaveNoTransferBehind) {
  HangBound bound("short-lived transferring threads", 30000);
  TransferGuard guard;
  guard.open();
  std::atomic<int> passed{0};
  OneTransfer context{&guard, &passed};
  for (int t = 0; t < 100; ++t) {
    HANDLE thread = CreateThread(nullptr, 0, &transferOnce, &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  guard.close();
  EXPECT_EQ(passed.load(), 100);
}

class NamedPort : public CardPort {
 public:
  int channelsOn(int32_t) override { return 0; }
  int32_t sampleWidth() override { return 0; }
  int32_t inputLatency() override { return 0; }
  int32_t outputLatency() override { return 0; }
  int sampleRates(double*, int) override { return 0; }
  bool writeFrame(const ChannelView*, int, int32_t&) override { return false; }
  void readFrame(const ChannelView*, int, int32_t&) override {}
  void silenceOutputs(int) override {}
};

// A frame finds the back-end whose run streams; a guard that closes takes
// back only the name it gave.
TEST(TransferGuard, AnOpenGuardNamesItsPortAsTheStreamingOne) {
  NamedPort first, second;
  TransferGuard a(&first), b(&second);
  EXPECT_EQ(streamingPort(), nullptr);
  a.open();
  EXPECT_EQ(streamingPort(), &first);
  a.close();
  EXPECT_EQ(streamingPort(), nullptr);
  b.open();
  a.close();  // not the one streaming
  EXPECT_EQ(streamingPort(), &second);
  b.close();
  EXPECT_EQ(streamingPort(), nullptr);
}

}  // namespace

// A reload of the ASIO driver while another host thread acts, through the
// built DLL and the project's test ASIO driver: the host stops or destroys
// the instances just as the reload begins (message 128 with 0, sent from the
// thread that serves the driver's request), or sets a rate while a start is
// inside createBuffers. The reload's work on the driver, and a start, is
// one step: the other thread's call waits for it or is refused, never acts
// in its middle. The reload tells the host after that step, out of the
// plug-in's lock: a host's stop, start or Destroy may come while it does, and
// holds (a stopped run is not started again, a destroyed side hears nothing
// more).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_module.h"
#include "tests/asio/asio_test_support.h"
#include "tests/hang_bound.h"

namespace {

class ASIOReloadThreads : public ASIOPluginTest {
 protected:
  void TearDown() override {
    host.answerOverride = nullptr;
    if (other.joinable()) other.join();
    ASIOPluginTest::TearDown();
  }

  // A card that streams until stopped and asks for a reset (its buffers
  // halved) after its third switch.
  test_driver::Behaviour& resettingCard() {
    registerDriver("Loop Card", 0);
    test_driver::Behaviour& b = behaviour(0);
    b.threadSwitches = 100000;
    b.periodMs = 2;
    b.eventAfterSwitch = 3;
    b.eventSelector = asio_selector::kResetRequest;
    b.changeSizeTo = 128;
    return b;
  }

  void startBoth() {
    host.clearMessages();
    clearCalls();
    host.answers.processing = 1;
    output->StartProcessing();
    input->StartProcessing();
  }

  // When the reload tells the host it begins, `act` runs on a thread of its
  // own; the host's callback gives it time before it returns.
  void onReloadBegin(std::function<void()> act) {
    host.answerOverride = [this, act](const HostMessage& m, int32_t&) {
      if (m.code == host_message::kFramePanel && m.arg == 0 && !other.joinable()) {
        other = std::thread([this, act] {
          act();
          otherDone = true;
        });
        Sleep(150);
      }
      return false;
    };
  }

  int switchesDelivered() { return driverModule().control()->switchesDelivered.load(); }

  int callsStartingWith(const std::string& prefix) {
    int n = 0;
    for (const std::string& call : calls(0)) n += call.rfind(prefix, 0) == 0;
    return n;
  }

  // Nothing streams any more: no switch comes over a while.
  bool streamEnded() {
    const int before = switchesDelivered();
    Sleep(60);
    return switchesDelivered() == before;
  }

  std::thread other;
  std::atomic<bool> otherDone{false};
};

// The instances (and their dialogs) were made on a host worker that has
// ended since, taking its windows with it: the driver's request wakes no
// window, and the next host call, on its own thread, carries it out.
TEST_F(ASIOReloadThreads, ARequestWhoseDialogsThreadHasEndedIsServedAtTheNextHostCall) {
  resettingCard();
  std::thread maker([this] {
    output = host.create(plugin);
    input = host.create(plugin);
    HostDouble::pumpMessages();
  });
  maker.join();
  ASSERT_NE(output, nullptr);
  ASSERT_NE(input, nullptr);
  int32_t asio = 1;
  output->OnControlMessage(2048, &asio, 0);
  startBoth();
  ASSERT_TRUE(eventually([&] { return behaviour(0).eventsFired.load() > 0; }));
  Sleep(100);
  HostDouble::pumpMessages();
  ASSERT_EQ(callsStartingWith("createBuffers"), 1) << "no window could serve the request";
  // A stop while the host still processes stops nothing; it serves first.
  input->StopProcessing();
  EXPECT_EQ(callsStartingWith("createBuffers 4 128"), 1) << "the reload at the new size";
  EXPECT_TRUE(eventually([&] { return switchesDelivered() > 0 && !streamEnded(); }))
      << "streaming goes on";
  host.answers.processing = 0;
  output->StopProcessing();
  input->StopProcessing();
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIOReloadThreads, AHostStopWhileTheReloadRunsIsNotUndone) {
  test_driver::Behaviour& b = resettingCard();
  createBothSides();
  int64_t triggersAtStop = -1;
  onReloadBegin([&] {
    host.answers.processing = 0;
    output->StopProcessing();
    input->StopProcessing();
    triggersAtStop = host.triggerCount();
  });
  startBoth();
  ASSERT_TRUE(eventually([&] { return otherDone.load(); }));
  other.join();
  HostDouble::pumpMessages();
  EXPECT_EQ(b.eventsFired.load(), 1);
  EXPECT_TRUE(streamEnded()) << "the driver was started again after the host stopped";
  EXPECT_EQ(host.triggerCount(), triggersAtStop) << "no trigger after the host's stop";
  EXPECT_EQ(callsStartingWith("createBuffers"), 1);
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIOReloadThreads, DestroyingBothSidesWhileTheReloadTellsTheHostEndsIt) {
  resettingCard();
  createBothSides();
  OzoEffect* const sides[] = {output, input};
  size_t messagesAtEnd = 0;
  onReloadBegin([&] {
    host.destroy(sides[0]);
    host.destroy(sides[1]);
    messagesAtEnd = host.messages().size();
  });
  startBoth();
  ASSERT_TRUE(eventually([&] { return otherDone.load(); }));
  other.join();
  output = input = nullptr;
  HostDouble::pumpMessages();
  EXPECT_TRUE(streamEnded());
  EXPECT_EQ(liveDrivers(), 0) << "the reload went on after the back-ends were gone";
  const std::vector<HostMessage> log = host.messages();
  for (size_t k = messagesAtEnd; k < log.size(); ++k) {
    EXPECT_EQ(log[k].instance, nullptr) << "message " << log[k].code << " from a destroyed side";
  }
  // The sides ended while the reload told the host its begin, after its
  // work on the driver: what it had still to tell went to no destroyed
  // side, and the run it stopped was not started again.
  EXPECT_EQ(callsStartingWith("createBuffers"), 1);
  int reloadBegin = -1, firstEnd = -1;
  for (int k = 0; k < static_cast<int>(log.size()); ++k) {
    if (log[k].code == host_message::kFramePanel && log[k].arg == 0 && reloadBegin < 0) reloadBegin = k;
    if (log[k].code == host_message::kOwnerContextLeft && firstEnd < 0) firstEnd = k;
  }
  EXPECT_GE(reloadBegin, 0);
  EXPECT_LT(reloadBegin, firstEnd);
}

TEST_F(ASIOReloadThreads, ARateSetWhileAStartIsInsideCreateBuffersIsRefused) {
  registerDriver("Loop Card", 0);
  test_driver::Behaviour& b = behaviour(0);
  b.threadSwitches = 100000;
  b.periodMs = 2;
  b.createBuffersPauseMs = 200;
  createBothSides();
  host.clearMessages();
  clearCalls();
  host.answers.processing = 1;
  // A host's engine thread with COM of its own.
  other = std::thread([&] {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    output->StartProcessing();
    if (SUCCEEDED(com)) CoUninitialize();
    otherDone = true;
  });
  ASSERT_TRUE(eventually([&] { return b.insideCreateBuffers.load() == 1; }));
  int32_t rate = 44100;
  input->OnControlMessage(control_code::kSampleRate, &rate, 0);
  ASSERT_TRUE(eventually([&] { return otherDone.load(); }));
  other.join();

  std::vector<int32_t> told;
  for (const HostMessage& m : host.messagesWithCode(host_message::kSampleRateReport)) {
    if (m.instance == input) told.push_back(m.pointee);
  }
  EXPECT_EQ(told, std::vector<int32_t>{48000}) << "refused, and the rate in force told";
  EXPECT_EQ(callsStartingWith("setSampleRate"), 0);
  EXPECT_EQ(callsStartingWith("create"), 2) << "one load, one createBuffers";
  const int before = switchesDelivered();
  EXPECT_TRUE(eventually([&] { return switchesDelivered() > before + 5; })) << "the start streams";
  host.answers.processing = 0;
  output->StopProcessing();
  EXPECT_EQ(liveDrivers(), 0);
}

// A host with an engine lock of its own: its handler of one of a reload's
// messages takes that lock, which its engine thread holds while it stops,
// starts or destroys the card sides. The reload must tell the host after
// leaving the plug-in's lock, or each waits for the other for ever.
struct HostLockCase {
  const char* name;
  int32_t code;  // the message whose handler takes the lock, with arg
  int32_t arg;
  enum class Act { kStop, kStart, kDestroy } act;
};

const HostLockCase kHostLockCases[] = {
    {"ReloadBeginsThenStop", host_message::kFramePanel, 0, HostLockCase::Act::kStop},
    {"ReloadBeginsThenStart", host_message::kFramePanel, 0, HostLockCase::Act::kStart},
    {"ReloadBeginsThenDestroy", host_message::kFramePanel, 0, HostLockCase::Act::kDestroy},
    {"OtherSideToldThenStop", host_message::kControlMessage, control_code::kBackEndChanged,
     HostLockCase::Act::kStop},
    {"OtherSideToldThenStart", host_message::kControlMessage, control_code::kBackEndChanged,
     HostLockCase::Act::kStart},
    {"OtherSideToldThenDestroy", host_message::kControlMessage, control_code::kBackEndChanged,
     HostLockCase::Act::kDestroy},
    {"StillProcessingThenStop", host_message::kProcessingQuery, -2, HostLockCase::Act::kStop},
    {"StillProcessingThenStart", host_message::kProcessingQuery, -2, HostLockCase::Act::kStart},
    {"StillProcessingThenDestroy", host_message::kProcessingQuery, -2,
     HostLockCase::Act::kDestroy},
};

class ReloadBesideAHostLock : public ASIOReloadThreads,
                              public ::testing::WithParamInterface<HostLockCase> {
 protected:
  void TearDown() override {
    if (holding) CloseHandle(holding);
    if (inHandler) CloseHandle(inHandler);
    ASIOReloadThreads::TearDown();
  }

  void act(HostLockCase::Act what) {
    switch (what) {
      case HostLockCase::Act::kStop:
        host.answers.processing = 0;
        output->StopProcessing();
        input->StopProcessing();
        break;
      case HostLockCase::Act::kStart:
        output->StartProcessing();
        input->StartProcessing();
        break;
      case HostLockCase::Act::kDestroy:
        host.destroy(output);
        host.destroy(input);
        break;
    }
  }

  HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE inHandler = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

TEST_P(ReloadBesideAHostLock, NeitherWaitsForTheOther) {
  const HostLockCase& c = GetParam();
  ASSERT_NE(holding, nullptr);
  ASSERT_NE(inHandler, nullptr);
  resettingCard();
  createBothSides();
  startBoth();
  OzoEffect* const sides[] = {output, input};

  // The reload is served on this thread, the dialogs' own.
  std::mutex engineLock;
  const DWORD reloadThread = GetCurrentThreadId();
  std::atomic<bool> armed{true};
  host.answerOverride = [&](const HostMessage& m, int32_t&) {
    if (GetCurrentThreadId() != reloadThread || m.code != c.code || m.arg != c.arg) return false;
    // The reload's own question goes with no instance; a dialog's, through
    // the instance it shows, is not the reload's.
    if (m.code == host_message::kProcessingQuery && m.instance) return false;
    if (!armed.exchange(false)) return false;
    SetEvent(inHandler);
    std::lock_guard<std::mutex> hold(engineLock);
    return false;
  };
  std::atomic<bool> sawHandler{false};
  size_t messagesAtEnd = 0;
  int64_t triggersAtEnd = 0;
  other = std::thread([&] {
    std::lock_guard<std::mutex> hold(engineLock);
    SetEvent(holding);
    sawHandler = WaitForSingleObject(inHandler, 10000) == WAIT_OBJECT_0;
    act(c.act);
    messagesAtEnd = host.messages().size();
    triggersAtEnd = host.triggerCount();
    otherDone = true;
  });
  {
    HangBound bound(c.name, 30000);
    ASSERT_EQ(WaitForSingleObject(holding, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(eventually([&] { return otherDone.load(); }));
    other.join();
    HostDouble::pumpMessages();
  }
  host.answerOverride = nullptr;
  EXPECT_TRUE(sawHandler.load()) << "the reload never sent the message";
  const std::vector<HostMessage> log = host.messages();

  switch (c.act) {
    case HostLockCase::Act::kStop:
      EXPECT_TRUE(streamEnded()) << "the reload started the driver again after the host's stop";
      EXPECT_EQ(host.triggerCount(), triggersAtEnd) << "no trigger after the host's stop";
      EXPECT_EQ(callsStartingWith("createBuffers"), 1);
      break;
    case HostLockCase::Act::kStart: {
      const int before = switchesDelivered();
      EXPECT_TRUE(eventually([&] { return switchesDelivered() > before + 5; }))
          << "streaming goes on";
      EXPECT_EQ(callsStartingWith("createBuffers 4 128"), 1) << "one run at the new size";
      host.answers.processing = 0;
      output->StopProcessing();
      input->StopProcessing();
      break;
    }
    case HostLockCase::Act::kDestroy:
      output = input = nullptr;
      EXPECT_TRUE(streamEnded());
      EXPECT_EQ(callsStartingWith("createBuffers"), 1);
      for (size_t k = messagesAtEnd; k < log.size(); ++k) {
        for (OzoEffect* side : sides) {
          EXPECT_NE(log[k].instance, side) << "message " << log[k].code << " after its Destroy";
        }
      }
      break;
  }
  if (c.act != HostLockCase::Act::kDestroy) {
    // The host heard the reload whole: its begin, then its end.
    int begins = -1, ends = -1;
    for (int k = 0; k < static_cast<int>(log.size()); ++k) {
      const HostMessage& m = log[k];
      if (m.code != host_message::kFramePanel) continue;
      if (m.arg == 0 && begins < 0) begins = k;
      if (m.arg == 1 && ends < 0) ends = k;
    }
    EXPECT_GE(begins, 0);
    EXPECT_GT(ends, begins);
  }
  EXPECT_EQ(liveDrivers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReloadBesideAHostLock, ::testing::ValuesIn(kHostLockCases),
                         [](const ::testing::TestParamInfo<HostLockCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

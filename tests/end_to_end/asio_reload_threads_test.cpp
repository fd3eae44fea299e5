// A reload of the ASIO driver while another host thread acts, through the
// built DLL and the project's test ASIO driver: the host stops or destroys
// the instances just as the reload begins (message 128 with 0, sent from the
// thread that serves the driver's request), or sets a rate while a start is
// inside createBuffers. The reload or the start is one step: the other
// thread's call waits for it or is refused, never acts in its middle.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_module.h"
#include "tests/asio/asio_test_support.h"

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

TEST_F(ASIOReloadThreads, DestroyingBothSidesWhileTheReloadRunsWaitsForItsEnd) {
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
  // The reload was whole: it ended with the host told, before the first
  // side's end began (message 136).
  int reloadEnd = -1, firstEnd = -1;
  for (int k = 0; k < static_cast<int>(log.size()); ++k) {
    if (log[k].code == host_message::kFramePanel && log[k].arg == 1 && reloadEnd < 0) reloadEnd = k;
    if (log[k].code == host_message::kOwnerContextLeft && firstEnd < 0) firstEnd = k;
  }
  EXPECT_GE(reloadEnd, 0);
  EXPECT_LT(reloadEnd, firstEnd);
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

}  // namespace

// A driver that changes under the stream, through the built DLL and the
// project's test ASIO driver: its streaming thread changes the card and asks
// the host to reload it, as real drivers do when their panel or an external
// clock changes the buffer size or the rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "host/plugin_module.h"
#include "host/processing_loop.h"
#include "resources/resource_ids.h"
#include "tests/asio/asio_test_support.h"

namespace {

using test_driver::patternSample;

constexpr int kBufferFrames = 256;
constexpr int kSwitches = 16;

// Waits without dispatching this thread's messages: the plug-in's wake-up
// stays in the queue, as it does while a host's thread is busy elsewhere.
template <class Condition>
bool eventuallyWithoutPumping(Condition condition) {
  for (int k = 0; k < 10000 && !condition(); ++k) Sleep(1);
  return condition();
}

class ASIODriverChanges : public ASIOPluginTest {
 protected:
  void TearDown() override {
    if (loop) loop->detach();
    ASIOPluginTest::TearDown();
  }

  // A two-by-two card streaming kSwitches switches per run, its inputs
  // numbered on across reloads, every output frame kept.
  test_driver::Behaviour& card(const std::string& name = "Loop Card") {
    registerDriver(name, 0);
    return streaming(behaviour(0));
  }
  test_driver::Behaviour& streaming(test_driver::Behaviour& b) {
    b.preferredSize = kBufferFrames;
    b.threadSwitches = kSwitches;
    b.fillInputs = 1;
    b.continuousStream = 1;
    b.captureFrames = 4 * kBufferFrames * kSwitches;
    return b;
  }

  // A looped-back host that takes every frame size the plug-in reports and
  // counts the frames it processed at each length.
  void startLoopback() {
    loop.reset(new ProcessingLoop(host));
    loop->frameLength = kBufferFrames;
    loop->maxFrameLength = 4 * kBufferFrames;
    loop->followFrameSize = true;
    loop->loopback = true;
    loop->sourceObserver = [this](int pin, const double*, int count) {
      if (pin != 0) return;
      if (count == kBufferFrames) ++framesAt256;
      if (count == kBufferFrames / 2) ++framesAt128;
    };
    loop->prepare();
    framesAt256 = 0;
    framesAt128 = 0;
    host.clearMessages();
    clearCalls();
    host.answers.processing = 1;
    output->StartProcessing();
    input->StartProcessing();
  }

  // The host has ended its processing when it stops (message 22 answers 0).
  void stopBoth() {
    host.answers.processing = 0;
    output->StopProcessing();
    input->StopProcessing();
  }

  int switchesDelivered() { return driverModule().control()->switchesDelivered.load(); }

  int callCount(const std::string& call) {
    int n = 0;
    for (const std::string& c : calls(0)) n += c == call;
    return n;
  }

  // The driver's thread has delivered every switch of the latest run.
  bool latestRunDone() {
    const std::vector<std::string> log = calls(0);
    int lastBuffers = -1, lastDone = -1;
    for (int k = 0; k < static_cast<int>(log.size()); ++k) {
      if (log[k].rfind("createBuffers", 0) == 0) lastBuffers = k;
      if (log[k] == "stream done") lastDone = k;
    }
    return lastBuffers >= 0 && lastDone > lastBuffers;
  }

  int callsStartingWith(const std::string& prefix) {
    int n = 0;
    for (const std::string& call : calls(0)) n += call.rfind(prefix, 0) == 0;
    return n;
  }

  // The messages of `code` one instance sent, in order.
  std::vector<HostMessage> sentBy(OzoEffect* instance, int32_t code) {
    std::vector<HostMessage> found;
    for (const HostMessage& m : host.messagesWithCode(code)) {
      if (m.instance == instance) found.push_back(m);
    }
    return found;
  }

  // The arguments of the brackets (128) and the values of the reports
  // (137, 138) one instance sent, as "128/0 137=128 128/1".
  std::string reports(OzoEffect* instance) {
    std::string text;
    for (const HostMessage& m : host.messages()) {
      if (m.instance != instance) continue;
      std::string item;
      if (m.code == host_message::kFramePanel) item = "128/" + std::to_string(m.arg);
      if (m.code == host_message::kFrameSizeReport) item = "137=" + std::to_string(m.pointee);
      if (m.code == host_message::kSampleRateReport) item = "138=" + std::to_string(m.pointee);
      if (item.empty()) continue;
      text += (text.empty() ? "" : " ") + item;
    }
    return text;
  }

  std::vector<uint8_t> keptOutput(int channel) {
    test_driver::Control* control = driverModule().control();
    std::vector<uint8_t> bytes(static_cast<size_t>(control->captured(0, channel, nullptr, 0)));
    control->captured(0, channel, bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  std::vector<uint8_t> pattern(int channel, int64_t frames) {
    std::vector<uint8_t> bytes;
    uint8_t sample[8];
    for (int64_t n = 0; n < frames; ++n) {
      const int width = patternSample(asio_sample_type::kInt32LSB, channel, n, sample);
      bytes.insert(bytes.end(), sample, sample + width);
    }
    return bytes;
  }

  int32_t property(int id) {
    int32_t value = -12345;
    output->GetPropertyValue(id, &value);
    return value;
  }

  std::unique_ptr<ProcessingLoop> loop;
  std::atomic<int> framesAt256{0};
  std::atomic<int> framesAt128{0};
};

TEST_F(ASIODriverChanges, ANewBufferSizeMidStreamReloadsTheDriverAndStreamsOnSampleExact) {
  struct Case { long selector; long value; };
  for (Case c : {Case{asio_selector::kResetRequest, 0}, Case{asio_selector::kBufferSizeChange, 128}}) {
    SCOPED_TRACE(c.selector);
    driverModule().control()->reset();
    SetUp();
    test_driver::Behaviour& b = card();
    b.eventAfterSwitch = 6;
    b.eventSelector = c.selector;
    b.eventValue = c.value;
    b.changeSizeTo = kBufferFrames / 2;
    createBothSides();
    startLoopback();
    ASSERT_TRUE(eventually([&] { return framesAt128.load() >= kSwitches; }));
    stopBoth();
    loop->detach();

    EXPECT_EQ(b.lastEventAnswer.load(), 1) << "the request is handled";
    EXPECT_EQ(reports(output), "128/0 137=128 128/1") << "told as after the panel's Set";
    EXPECT_EQ(callsStartingWith("createBuffers 4 256"), 1);
    EXPECT_EQ(callsStartingWith("createBuffers 4 128"), 1);
    // The old buffers stream until the reload stops them, then the new ones.
    const int before = framesAt256.load();
    EXPECT_GE(before, 6);
    EXPECT_LE(before, kSwitches);
    EXPECT_EQ(framesAt128.load(), kSwitches);
    EXPECT_EQ(loop->framesProcessed(), before + kSwitches) << "one host frame per switch";
    // A switch under way while the reload stops the old buffers reaches no
    // host: its frames are the gap, and the stream goes on after it.
    const int64_t lost = switchesDelivered() - kSwitches - before;
    EXPECT_GE(lost, 0);
    EXPECT_LE(lost, 2);
    const size_t sample = 4;
    const size_t exactBefore = sample * before * kBufferFrames;
    const size_t gap = sample * lost * kBufferFrames;
    const int64_t framesAfter = int64_t{kSwitches} * kBufferFrames / 2;
    for (int channel = 0; channel < 2; ++channel) {
      SCOPED_TRACE(channel);
      const std::vector<uint8_t> kept = keptOutput(channel);
      const std::vector<uint8_t> expected = pattern(channel, (before + lost) * kBufferFrames + framesAfter);
      ASSERT_EQ(kept.size(), expected.size());
      EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + exactBefore, expected.begin()))
          << "exact before the reset";
      EXPECT_TRUE(std::equal(kept.begin() + exactBefore + gap, kept.end(),
                             expected.begin() + exactBefore + gap))
          << "exact after it";
    }
    EXPECT_EQ(host.outputPins(input), 2);
    EXPECT_EQ(host.inputPins(output), 2);
    EXPECT_EQ(liveDrivers(), 0);
    TearDown();
  }
}

TEST_F(ASIODriverChanges, ARateTheDriverChangesToIsReportedAndStreamingGoesOn) {
  struct Case { double newRate; const char* told; int runs; };
  // A driver that reports the rate it measures has not changed it.
  for (Case c : {Case{44100, "128/0 138=44100 128/1", 2}, Case{0, "", 1}, Case{48000.02, "", 1},
                 Case{47999.5, "", 1}}) {
    SCOPED_TRACE(c.newRate);
    driverModule().control()->reset();
    SetUp();
    test_driver::Behaviour& b = card();
    b.eventAfterSwitch = 3;
    b.eventSelector = 0;  // sampleRateDidChange, with the rate in force
    b.changeRateTo = c.newRate;
    createBothSides();
    startLoopback();
    ASSERT_TRUE(eventually(
        [&] { return callsStartingWith("createBuffers") == c.runs && latestRunDone(); }));
    stopBoth();
    HostDouble::pumpMessages();
    EXPECT_EQ(reports(output), c.told);
    EXPECT_EQ(callsStartingWith("createBuffers 4 256"), c.runs);
    EXPECT_EQ(liveDrivers(), 0);
    TearDown();
  }
}

TEST_F(ASIODriverChanges, ResyncIsCountedAndLatenciesAreReadAgainWithoutAReload) {
  test_driver::Behaviour& b = card();
  createBothSides();
  const int32_t resyncsBefore = property(property_id::kResyncRequests);
  b.eventAfterSwitch = 2;
  b.eventSelector = asio_selector::kResyncRequest;
  startLoopback();
  ASSERT_TRUE(eventually([&] { return framesAt256.load() >= kSwitches; }));
  stopBoth();
  EXPECT_EQ(b.lastEventAnswer.load(), 1);
  EXPECT_EQ(property(property_id::kResyncRequests), resyncsBefore + 1);

  driverModule().control()->reset();
  streaming(b);
  b.eventAfterSwitch = 2;
  b.eventSelector = asio_selector::kLatenciesChanged;
  b.changeInputLatencyTo = 1000;
  b.changeOutputLatencyTo = 2000;
  b.threadSwitches = 100000;
  b.periodMs = 2;
  startLoopback();
  // Still streaming on the same buffers: the host reads the new latencies.
  ASSERT_TRUE(eventually([&] { return property(-2) == 1000; }));
  EXPECT_EQ(property(-3), 2000);
  EXPECT_EQ(callsStartingWith("createBuffers"), 1);
  EXPECT_EQ(reports(output), "");
  stopBoth();
}

TEST_F(ASIODriverChanges, ARequestHandledAfterTheHostStoppedReprobesAndReports) {
  test_driver::Behaviour& b = card();
  b.eventAfterSwitch = 4;
  b.eventSelector = asio_selector::kResetRequest;
  b.changeSizeTo = 512;
  b.changeRateTo = 96000;
  createBothSides();
  startLoopback();
  ASSERT_TRUE(eventuallyWithoutPumping([&] { return b.eventsFired.load() == 1; }));
  stopBoth();
  clearCalls();
  HostDouble::pumpMessages();
  EXPECT_EQ(reports(output), "128/0 137=512 138=96000 128/1");
  EXPECT_EQ(callCount("create"), 1) << "probed once";
  EXPECT_EQ(callsStartingWith("createBuffers"), 0) << "and not started";
  EXPECT_EQ(callCount("start"), 0);
  EXPECT_EQ(property(129), 512);
  EXPECT_EQ(property(128), 96000);
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIODriverChanges, ARequestDuringTheVendorPanelWaitIsHandledOnceTheWaitHasEnded) {
  test_driver::Behaviour& b = card("M-Audio USB ASIO");
  b.eventAfterSwitch = 4;
  b.eventSelector = asio_selector::kResetRequest;
  b.changeSizeTo = 128;
  b.panelOpenMs = 300;
  createBothSides();
  startLoopback();
  ASSERT_TRUE(eventuallyWithoutPumping([&] { return b.eventsFired.load() == 1; }));
  stopBoth();
  loop->detach();
  clearCalls();
  host.clearMessages();
  // "Set": the panel's wait dispatches the waiting wake-up.
  SendMessageA(output->GetWindow(), WM_COMMAND, MAKEWPARAM(IDC_SET, BN_CLICKED), 0);
  const std::vector<std::string> duringSet = calls(0);
  HostDouble::pumpMessages();

  EXPECT_EQ(duringSet.back(), "destroy") << "nothing loaded the driver after the panel's wait";
  int loadsDuringPanel = 0;
  bool panelOpen = false;
  for (const std::string& call : duringSet) {
    if (call == "panel opened") panelOpen = true;
    if (call == "panel closed") panelOpen = false;
    if (panelOpen && call == "create") ++loadsDuringPanel;
  }
  EXPECT_EQ(loadsDuringPanel, 0);
  EXPECT_EQ(reports(output), "128/0 128/1 137=128 128/0 128/1")
      << "the Set's own report, then the reload's, one after the other";
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIODriverChanges, ABurstOfRequestsReloadsTheDriverOnce) {
  test_driver::Behaviour& b = card();
  b.eventAfterSwitch = 5;
  b.eventSelector = asio_selector::kResetRequest;
  b.eventRepeat = 100;
  b.changeSizeTo = 128;
  createBothSides();
  startLoopback();
  ASSERT_TRUE(eventually([&] { return framesAt128.load() >= kSwitches; }));
  stopBoth();
  HostDouble::pumpMessages();
  EXPECT_EQ(reports(output), "128/0 137=128 128/1");
  EXPECT_EQ(callsStartingWith("createBuffers"), 2);
  EXPECT_EQ(callCount("create"), 3) << "two runs, one probe between";
}

// A driver that asks from inside createBuffers: during the owner's start,
// then during the reload that start's request brought. Each is carried out
// once the call it came in has ended, one reload after the other.
TEST_F(ASIODriverChanges, RequestsDuringAStartOrAReloadAreCarriedOutAfterIt) {
  test_driver::Behaviour& b = card();
  b.switchInsideCreateBuffers = 1;
  b.eventAfterSwitch = 1;
  b.eventTimes = 2;
  b.eventSelector = asio_selector::kResetRequest;
  b.changeSizeTo = 128;
  createBothSides();
  startLoopback();
  EXPECT_EQ(callsStartingWith("createBuffers"), 1) << "no reload inside the start";
  EXPECT_EQ(b.eventsFired.load(), 1);
  ASSERT_TRUE(eventually([&] { return callsStartingWith("createBuffers") == 3 && latestRunDone(); }));
  stopBoth();
  EXPECT_EQ(b.eventsFired.load(), 2);
  EXPECT_EQ(reports(output), "128/0 137=128 128/1 128/0 128/1");
  EXPECT_EQ(callsStartingWith("createBuffers 4 128"), 2);
  EXPECT_EQ(liveDrivers(), 0);
}

// A driver that asks for a reset again at once after every reload, after
// its first switch or from inside createBuffers: three reloads, then the run
// streams on with the buffers it has.
TEST_F(ASIODriverChanges, ADriverAskingAgainAfterEveryReloadEndsTheReloadingAfterThree) {
  for (int32_t insideCreateBuffers : {0, 1}) {
    SCOPED_TRACE(insideCreateBuffers);
    driverModule().control()->reset();
    SetUp();
    test_driver::Behaviour& b = card();
    b.switchInsideCreateBuffers = insideCreateBuffers;
    b.eventAfterSwitch = 1;
    b.eventTimes = 100;
    b.eventSelector = asio_selector::kResetRequest;
    createBothSides();
    startLoopback();
    ASSERT_TRUE(eventually([&] { return callsStartingWith("createBuffers") >= 4 && latestRunDone(); }));
    for (int k = 0; k < 50; ++k) {
      HostDouble::pumpMessages();
      Sleep(1);
    }
    EXPECT_EQ(callsStartingWith("createBuffers"), 4) << "the start and three reloads";
    EXPECT_EQ(b.eventsFired.load(), 4);
    EXPECT_EQ(reports(output), "128/0 128/1 128/0 128/1 128/0 128/1");
    EXPECT_GE(loop->framesProcessed(), kSwitches) << "the last stream reaches the host";
    stopBoth();
    EXPECT_EQ(liveDrivers(), 0);

    // The next run of the host may reload again.
    driverModule().control()->reset();
    streaming(b);
    b.eventAfterSwitch = 3;
    b.eventSelector = asio_selector::kResetRequest;
    b.changeSizeTo = kBufferFrames / 2;
    startLoopback();
    ASSERT_TRUE(eventually([&] { return framesAt128.load() >= kSwitches; }));
    stopBoth();
    EXPECT_EQ(reports(output), "128/0 137=128 128/1");
    TearDown();
  }
}

// Requests that each come long after the restart (more than 500 ms and more
// than 8 switches) are served every time.
TEST_F(ASIODriverChanges, RequestsLongAfterEachReloadAreAllServed) {
  test_driver::Behaviour& b = card();
  b.eventAfterSwitch = 12;
  b.eventTimes = 4;
  b.periodMs = 50;
  b.eventSelector = asio_selector::kResetRequest;
  createBothSides();
  startLoopback();
  ASSERT_TRUE(eventually([&] { return callsStartingWith("createBuffers") >= 5 && latestRunDone(); }));
  stopBoth();
  EXPECT_EQ(callsStartingWith("createBuffers"), 5);
  EXPECT_EQ(reports(output), "128/0 128/1 128/0 128/1 128/0 128/1 128/0 128/1");
}

// The user removes the side that started the run; the other streams on,
// and the driver's requests reach it.
TEST_F(ASIODriverChanges, RequestsReachTheSideThatStillLivesAfterTheStarterWentAway) {
  for (bool requestBeforeRemoval : {false, true}) {
    SCOPED_TRACE(requestBeforeRemoval);
    driverModule().control()->reset();
    SetUp();
    test_driver::Behaviour& b = card();
    b.threadSwitches = 100000;
    b.periodMs = 2;
    b.eventSelector = asio_selector::kResetRequest;
    b.changeSizeTo = kBufferFrames / 2;
    createBothSides();
    host.clearMessages();
    clearCalls();
    host.answers.processing = 1;
    output->StartProcessing();
    input->StartProcessing();
    ASSERT_TRUE(eventually([&] { return switchesDelivered() >= 3; }));
    if (requestBeforeRemoval) {
      // Its wake-up is still waiting in the queue of the window that goes.
      b.eventAfterSwitch = switchesDelivered() + 3;
      ASSERT_TRUE(eventuallyWithoutPumping([&] { return b.eventsFired.load() == 1; }));
      host.destroy(output);
    } else {
      host.destroy(output);
      b.eventAfterSwitch = switchesDelivered() + 3;
    }
    output = nullptr;
    ASSERT_TRUE(eventually([&] { return callsStartingWith("createBuffers 4 128") == 1; }));
    EXPECT_EQ(reports(input), "128/0 137=128 128/1") << "told by the side that lives";
    const int switchesAfterReload = switchesDelivered();
    ASSERT_TRUE(eventually([&] { return switchesDelivered() > switchesAfterReload + 3; }))
        << "the run streams on";
    host.answers.processing = 0;
    input->StopProcessing();
    EXPECT_EQ(liveDrivers(), 0);
    TearDown();
  }
}

// A request whose wake-up still waits when the host ends the run and starts
// the next one: that start read the driver afresh, so nothing is reloaded.
TEST_F(ASIODriverChanges, ARequestLeftFromTheLastRunDoesNotReloadTheNextOne) {
  test_driver::Behaviour& b = card();
  b.eventAfterSwitch = 4;
  b.eventSelector = asio_selector::kResetRequest;
  b.changeSizeTo = 512;
  createBothSides();
  startLoopback();
  ASSERT_TRUE(eventuallyWithoutPumping([&] { return b.eventsFired.load() == 1; }));
  stopBoth();
  loop->detach();
  startLoopback();
  ASSERT_TRUE(eventually([&] { return latestRunDone(); }));
  for (int k = 0; k < 20; ++k) {
    HostDouble::pumpMessages();
    Sleep(1);
  }
  stopBoth();
  EXPECT_EQ(callsStartingWith("createBuffers"), 1);
  EXPECT_EQ(callsStartingWith("createBuffers 4 512"), 1);
  EXPECT_EQ(reports(output), "137=512") << "the start's own report, and no reload";
}

// The host asks for a frame size of its own: the driver's stays, before and
// during a run, and the host hears it whenever it asked for another.
TEST_F(ASIODriverChanges, AFrameSizeFromTheHostIsAnsweredWithTheDriversOwn) {
  test_driver::Behaviour& b = card();
  b.threadSwitches = 100000;
  b.periodMs = 2;
  createBothSides();
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming);
    if (streaming) startLoopback();
    host.clearMessages();
    clearCalls();
    for (int32_t asked : {512, 256, 64}) {
      int32_t value = asked;
      output->OnControlMessage(control_code::kFrameSize, &value, 0);
    }
    EXPECT_EQ(reports(output), "137=256 137=256");
    EXPECT_EQ(sentBy(output, host_message::kPropertyChanged).size(), 3u);
    EXPECT_EQ(callCount("controlPanel"), 0) << "no panel opened for the host";
    EXPECT_EQ(callCount("create"), 0) << "no driver loaded for it";
    if (streaming) stopBoth();
  }
}

TEST_F(ASIODriverChanges, ADriverThatCannotBeLoadedAgainEndsTheRunCleanly) {
  test_driver::Behaviour& b = card();
  b.eventAfterSwitch = 5;
  b.eventSelector = asio_selector::kResetRequest;
  b.refuseLoadAfterEvent = 1;
  b.threadSwitches = 100000;
  b.periodMs = 2;
  createBothSides();
  startLoopback();
  // A host whose dialog state follows its processing flag: the dialog can
  // show free settings only once the host says it processes no more.
  host.answers.processing = 0;
  ASSERT_TRUE(eventually([&] { return callsStartingWith("create refused") >= 1; }));
  HostDouble::pumpMessages();
  const int switchesAtEnd = switchesDelivered();
  Sleep(50);
  EXPECT_EQ(switchesDelivered(), switchesAtEnd) << "no driver streams any more";
  EXPECT_EQ(liveDrivers(), 0) << "every driver object released";
  EXPECT_EQ(reports(output), "128/0 128/1");
  HWND dialog = output->GetWindow();
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_DRIVER))) << "the settings are free again";
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SET)));

  // The host ends its run and starts another: the driver is tried again.
  stopBoth();
  b.failCreate = 0;
  b.threadSwitches = kSwitches;
  startLoopback();
  ASSERT_TRUE(eventually([&] { return framesAt256.load() >= kSwitches; }));
  stopBoth();
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIODriverChanges, AStartAtAShapeTheHostWasNotToldReportsItBeforeTheFirstTrigger) {
  struct Case { int32_t size; double rate; const char* told; };
  for (Case c : {Case{512, 44100, "137=512 138=44100"}, Case{512, 48000, "137=512"},
                 Case{256, 48000, ""}}) {
    SCOPED_TRACE(c.told);
    driverModule().control()->reset();
    SetUp();
    test_driver::Behaviour& b = card();
    createBothSides();
    // A modeless panel changed the card while no driver was loaded.
    b.preferredSize = c.size;
    b.sampleRate = c.rate;
    startLoopback();
    ASSERT_TRUE(eventually([&] { return latestRunDone(); }));
    stopBoth();
    EXPECT_EQ(reports(output), c.told);
    int firstTrigger = -1, lastReport = -1;
    const std::vector<HostMessage> log = host.messages();
    for (int k = 0; k < static_cast<int>(log.size()); ++k) {
      if (log[k].code == host_message::kTrigger && firstTrigger < 0) firstTrigger = k;
      if (log[k].code == host_message::kFrameSizeReport ||
          log[k].code == host_message::kSampleRateReport) {
        lastReport = k;
      }
    }
    EXPECT_LT(lastReport, firstTrigger);
    EXPECT_EQ(loop->currentFrameLength(), c.size) << "the host took the size before the run";
    TearDown();
  }
}

}  // namespace

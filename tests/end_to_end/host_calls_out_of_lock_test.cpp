// A host that holds an engine lock of its own around its calls into the
// plug-in and around its handling of some messages waits for the plug-in
// while the plug-in waits for it, unless the plug-in calls the host without
// holding its process-wide lock. The host double here asks, inside each
// message of a start and a stop, whether another thread could take that
// lock at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "drivers/back_end_lock.h"
#include "drivers/directsound/ds_driver.h"
#include "tests/asio/asio_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "tests/hang_bound.h"
#include "tests/linked_plugin.h"
#include "tests/wasapi/fakes/fake_wasapi.h"

namespace {

DWORD WINAPI tryTheLock(void* free) {
  BackEndLock lock(false);
  *static_cast<bool*>(free) = lock.held();
  return 0;
}

// True when a thread other than the caller can take the lock now.
bool lockFreeForOthers() {
  bool free = false;
  HANDLE thread = CreateThread(nullptr, 0, &tryTheLock, &free, 0, nullptr);
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return free;
}

class HostCallsOutOfLock : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    activeDriverKind = driver_kind::kNone;
    host.answerOverride = [this](const HostMessage& m, int32_t&) {
      if (GetCurrentThreadId() == hostThread && watched.count(m.code) && !lockFreeForOthers()) {
        underLock.push_back(std::to_string(m.code) + "/" + std::to_string(m.arg));
      }
      return false;
    };
  }
  void TearDown() override {
    host.answerOverride = nullptr;
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    activeDriverKind = driver_kind::kNone;
    ASIOTest::TearDown();
  }

  void chooseBackEnd(int32_t kind) {
    output = host.create(plugin);
    input = host.create(plugin);
    HostDouble::pumpMessages();
    output->OnControlMessage(control_code::kBackEnd, &kind, 0);
    ASSERT_EQ(activeDriverKind.load(), kind);
    HostDouble::pumpMessages();
    host.clearMessages();
    underLock.clear();
  }

  void runOnce() {
    host.answers.processing = 1;
    output->StartProcessing();
    input->StartProcessing();
    host.answers.processing = 0;
    output->StopProcessing();
    input->StopProcessing();
  }

  int countOf(int32_t code) { return static_cast<int>(host.messagesWithCode(code).size()); }

  // Owner query, processing query, frame size, rate, frames per block.
  std::set<int32_t> watched = {15, 22, 137, 138, 152};
  // The messages the host got on its own thread while the lock was held
  // (the back-ends' threads ask 22 and trigger from their own).
  const DWORD hostThread = GetCurrentThreadId();
  std::vector<std::string> underLock;
  PluginModule plugin = linkedPlugin();
  OzoEffect* output = nullptr;
  OzoEffect* input = nullptr;
};

TEST_F(HostCallsOutOfLock, AnASIOStartThatReportsANewShapeAndItsStop) {
  registerDriver("Alpha", 0);
  test_driver::Behaviour& b = behaviour(0);
  chooseBackEnd(driver_kind::kASIO);
  // A panel changed the card while no driver was loaded; the driver
  // switches once inside its start already.
  b.preferredSize = 512;
  b.sampleRate = 44100;
  b.switchInsideStart = 1;
  runOnce();
  EXPECT_EQ(underLock, std::vector<std::string>{});
  EXPECT_EQ(countOf(host_message::kFrameSizeReport), 1);
  EXPECT_EQ(countOf(host_message::kSampleRateReport), 1);
  EXPECT_EQ(host.triggerCount(), 0) << "the switch inside start came before the host was told";
  EXPECT_EQ(liveDrivers(), 0);
}

// A host may count on hearing the frames per block at every start and every
// accepted setter, news or not.
TEST_F(HostCallsOutOfLock, ADirectSoundStartAndEveryAcceptedSetterTellTheFramesPerBlockOutOfTheLock) {
  fake_dsound::World world;
  chooseBackEnd(driver_kind::kDirectSound);
  int32_t frames = 512;
  output->OnControlMessage(control_code::kFrameSize, &frames, 0);
  ASSERT_EQ(countOf(host_message::kFramesPerBlock), 1) << "the setter's block";
  host.clearMessages();
  runOnce();
  EXPECT_EQ(underLock, std::vector<std::string>{});
  EXPECT_EQ(countOf(host_message::kFramesPerBlock), 1) << "the start's block, the one told before";
  runOnce();
  EXPECT_EQ(countOf(host_message::kFramesPerBlock), 2) << "and again at the next start";
  // Two frame sizes that keep the frames per block, and a rate: each taken,
  // each told.
  host.clearMessages();
  frames = 8192;
  output->OnControlMessage(control_code::kFrameSize, &frames, 0);
  frames = 9000;
  output->OnControlMessage(control_code::kFrameSize, &frames, 0);
  int32_t rate = 48000;
  output->OnControlMessage(control_code::kSampleRate, &rate, 0);
  EXPECT_EQ(countOf(host_message::kFramesPerBlock), 3);
  // One the back-end already has is no setter's change: nothing new to tell.
  output->OnControlMessage(control_code::kSampleRate, &rate, 0);
  EXPECT_EQ(countOf(host_message::kFramesPerBlock), 3);
  EXPECT_EQ(underLock, std::vector<std::string>{}) << "nor is a setter's block told under it";
}

DWORD WINAPI holdTheLock(void* held) {
  BackEndLock lock;
  SetEvent(static_cast<HANDLE*>(held)[0]);
  WaitForSingleObject(static_cast<HANDLE*>(held)[1], 20000);
  return 0;
}

// Another thread holds the lock for as long as a driver call may take (a
// start inside a slow createBuffers): a stop that finds the host still
// processing does nothing, and so waits for nothing.
TEST_F(HostCallsOutOfLock, AStopThatDoesNotActWaitsForNoOtherThreadsHold) {
  fake_dsound::World world;
  chooseBackEnd(driver_kind::kDirectSound);
  host.answers.processing = 1;
  output->StartProcessing();
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                      CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  ASSERT_NE(events[0], nullptr);
  ASSERT_NE(events[1], nullptr);
  HANDLE holder = CreateThread(nullptr, 0, &holdTheLock, events, 0, nullptr);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(WaitForSingleObject(events[0], 10000), WAIT_OBJECT_0);
  {
    HangBound bound("a stop that does not act, beside another thread's hold", 5000);
    output->StopProcessing();
    input->StopProcessing();
  }
  SetEvent(events[1]);
  EXPECT_EQ(WaitForSingleObject(holder, 20000), WAIT_OBJECT_0);
  CloseHandle(holder);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
  EXPECT_EQ(sharedDSDriver->isRunning(), 1) << "the host still processes";
  host.answers.processing = 0;
  output->StopProcessing();
  EXPECT_EQ(sharedDSDriver->isRunning(), 0);
}

TEST_F(HostCallsOutOfLock, TheFirstInstanceTellsTheBlockOfTheBackEndInForceOutOfTheLock) {
  fake_dsound::World world;
  output = host.create(plugin);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(underLock, std::vector<std::string>{});
  EXPECT_EQ(countOf(host_message::kFramesPerBlock), 1) << "the first instance is told its block";
}

TEST_F(HostCallsOutOfLock, AWASAPIStartTellsItsFirstBlockOutOfTheLock) {
  fake_wasapi::World world;
  // Periods of 40 ms: blocks longer than those the choice of WASAPI told.
  world.render.script.defaultPeriod = 400000;
  world.capture.script.defaultPeriod = 400000;
  chooseBackEnd(driver_kind::kWASAPI);
  host.answers.processing = 1;
  output->StartProcessing();
  EXPECT_EQ(underLock, std::vector<std::string>{});
  EXPECT_EQ(countOf(host_message::kFramesPerBlock), 1) << "the device's period makes the block";
  host.answers.processing = 0;
  output->StopProcessing();
  host.answers.processing = 1;
  output->StartProcessing();
  EXPECT_EQ(underLock, std::vector<std::string>{});
  EXPECT_EQ(countOf(host_message::kFramesPerBlock), 2) << "every start tells its block";
  host.answers.processing = 0;
  output->StopProcessing();
}

// The default device changes under a shared run: the reload, served on the
// dialogs' thread, tells the host its begin and end (128), the other side
// (133), the block and asks whether the host still processes, all out of the
// lock and in that order.
TEST_F(HostCallsOutOfLock, AWASAPIReloadForANewDefaultDeviceTellsTheHostOutOfTheLock) {
  fake_wasapi::World world;
  chooseBackEnd(driver_kind::kWASAPI);
  watched.insert({host_message::kFramePanel, host_message::kControlMessage});
  host.answers.processing = 1;
  output->StartProcessing();
  input->StartProcessing();
  IMMNotificationClient* listener = world.listener.load();
  ASSERT_NE(listener, nullptr);
  host.clearMessages();
  listener->OnDefaultDeviceChanged(eRender, eConsole, L"new");
  HostDouble::pumpMessages();
  EXPECT_EQ(underLock, std::vector<std::string>{});

  std::vector<std::string> reload;
  for (const HostMessage& m : host.messages()) {
    const bool asked = m.code == host_message::kProcessingQuery && m.arg == -2 && !m.instance;
    if (m.code == host_message::kFramePanel || m.code == host_message::kFramesPerBlock || asked) {
      reload.push_back(std::to_string(m.code) + "/" + std::to_string(m.arg));
    }
  }
  EXPECT_EQ(reload, (std::vector<std::string>{"128/0", "22/-2", "152/1", "128/1"}));
  EXPECT_EQ(world.render.initializes.size(), 2u) << "streaming on the new default";
  host.answers.processing = 0;
  output->StopProcessing();
  input->StopProcessing();
}

}  // namespace

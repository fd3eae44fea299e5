// Through the built DLL on Wine's real DirectSound: a host that ends the run
// or the last instance from inside its own callbacks on the service thread
// (the trigger, 141, or the processing query, 22), and a host or a saved
// record that asks for a rate DirectSound cannot take.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "plugin/host_protocol.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrameSize = 512;

bool within(DWORD ms, const std::function<bool()>& done) {
  const DWORD deadline = GetTickCount() + ms;
  while (!done()) {
    if (static_cast<int32_t>(deadline - GetTickCount()) <= 0) return done();
    HostDouble::pumpMessages();
    Sleep(10);
  }
  return true;
}

// Until no trigger has come for 300 ms (bounded at 10 s).
bool triggersStop(const HostDouble& host) {
  int64_t last = host.triggerCount();
  int quietFor = 0;
  for (int i = 0; i < 1000; ++i) {
    Sleep(10);
    const int64_t now = host.triggerCount();
    quietFor = now == last ? quietFor + 10 : 0;
    last = now;
    if (quietFor >= 300) return true;
  }
  return false;
}

class DirectSoundHostCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    host.recordTriggers = false;
  }
  void TearDown() override {
    host.setTriggerHandler(nullptr);
    host.answers.processing = 0;
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    HostDouble::pumpMessages();
    plugin.unload();
  }

  // One card output side under DirectSound at 48000 Hz, frames of 512.
  OzoEffect* createOutputSide() {
    OzoEffect* output = host.create(plugin);
    if (!output) return nullptr;
    HostDouble::pumpMessages();
    int32_t kind = 2, rate = kRate, frames = kFrameSize;
    output->OnControlMessage(2048, &kind, 0);
    output->OnControlMessage(128, &rate, 0);
    output->OnControlMessage(129, &frames, 0);
    return output;
  }

  HostDouble host;
  PluginModule plugin;
};

TEST_F(DirectSoundHostCalls, StopProcessingInsideTheTriggerReturnsAndTheNextStartStreams) {
  OzoEffect* output = createOutputSide();
  ASSERT_NE(output, nullptr);
  std::atomic<bool> stopped{false};
  host.setTriggerHandler([&](const HostMessage&) {
    if (stopped.load()) return;
    host.answers.processing = 0;  // the end of the song
    output->StopProcessing();
    stopped = true;
  });
  host.answers.processing = 1;
  output->StartProcessing();
  ASSERT_TRUE(within(10000, [&] { return stopped.load(); }))
      << "StopProcessing inside the trigger did not return";
  EXPECT_TRUE(triggersStop(host)) << "the run went on after the host stopped it";

  host.setTriggerHandler(nullptr);
  host.answers.processing = 1;
  const int64_t before = host.triggerCount();
  output->StartProcessing();
  EXPECT_TRUE(within(10000, [&] { return host.triggerCount() >= before + 4; }))
      << "the next start streams again";
  host.answers.processing = 0;
  output->StopProcessing();
}

// Where the host ends the last instance: inside the trigger or inside the
// processing query, both on the service thread.
enum class Inside { kTrigger, kProcessingQuery };

class LastDestroyOnTheServiceThread : public DirectSoundHostCalls,
                                      public ::testing::WithParamInterface<Inside> {};

TEST_P(LastDestroyOnTheServiceThread, ReturnsAndTheModuleUnloadsOnceTheThreadIsGone) {
  OzoEffect* output = createOutputSide();
  ASSERT_NE(output, nullptr);
  std::atomic<bool> armed{false};
  std::atomic<bool> destroyed{false};
  auto destroyHere = [&] {
    if (!armed.exchange(false)) return;
    host.destroy(output);
    destroyed = true;
  };
  if (GetParam() == Inside::kTrigger) {
    host.setTriggerHandler([&](const HostMessage&) { destroyHere(); });
  } else {
    host.answerOverride = [&](const HostMessage& m, int32_t& answer) {
      if (m.code != host_message::kProcessingQuery || m.arg != -2) return false;
      destroyHere();
      answer = 1;
      return true;
    };
  }
  host.answers.processing = 1;
  output->StartProcessing();
  ASSERT_TRUE(within(10000, [&] { return host.triggerCount() >= 2; })) << "the run streams";
  armed = true;
  ASSERT_TRUE(within(10000, [&] { return destroyed.load(); }))
      << "destroying the last instance on the service thread did not return";
  EXPECT_TRUE(triggersStop(host));
  EXPECT_TRUE(host.liveInstances().empty());

  // The window thread pumps, as a host's does, then unloads: the module goes
  // once the service thread has left it.
  HostDouble::pumpMessages();
  host.setTriggerHandler(nullptr);
  plugin.unload();
  EXPECT_TRUE(within(10000, [] { return GetModuleHandleA("sonbridge.dll") == nullptr; }))
      << "the module stayed loaded";
  host.answerOverride = nullptr;
}

INSTANTIATE_TEST_SUITE_P(DirectSoundHostCalls, LastDestroyOnTheServiceThread,
                         ::testing::Values(Inside::kTrigger, Inside::kProcessingQuery));

// The rates the host is told after each request: DirectSound takes 100 to
// 200,000 Hz, and the start that follows streams at the rate in force.
TEST_F(DirectSoundHostCalls, RatesOutsideDirectSoundsRangeAreRefusedAndTheRunStreams) {
  OzoEffect* output = createOutputSide();
  ASSERT_NE(output, nullptr);
  const struct {
    int32_t requested;
    int32_t inForce;
  } cases[] = {{1, kRate},         {99, kRate},     {100, 100},          {200000, 200000},
               {200001, 200000},   {1000000, 200000}, {8000000, 200000}, {kRate, kRate}};
  for (const auto& c : cases) {
    host.clearMessages();
    int32_t rate = c.requested;
    output->OnControlMessage(128, &rate, 0);
    const std::vector<HostMessage> told = host.messagesWithCode(host_message::kSampleRateReport);
    ASSERT_EQ(told.size(), 1u) << c.requested;
    EXPECT_EQ(told[0].pointee, c.inForce) << "after a request for " << c.requested << " Hz";
  }

  // A saved record with 8,000,000 Hz is not taken either.
  host.setSavedSettings(output, {});
  output->SaveSettings();
  std::vector<uint8_t> record = host.savedSettings(output);
  ASSERT_EQ(record.size(), sizeof(SettingsRecord));
  const int32_t damaged = 8000000;
  std::memcpy(record.data() + offsetof(SettingsRecord, dsSampleRate), &damaged, sizeof damaged);
  host.setSavedSettings(output, record);
  host.clearMessages();
  output->LoadSettings();
  for (const HostMessage& m : host.messagesWithCode(host_message::kSampleRateReport)) {
    EXPECT_NE(m.pointee, damaged) << "the host was told the damaged rate";
  }
  host.setSavedSettings(output, {});
  output->SaveSettings();
  const std::vector<uint8_t> after = host.savedSettings(output);
  ASSERT_GE(after.size(), sizeof(SettingsRecord));
  int32_t saved = 0;
  std::memcpy(&saved, after.data() + offsetof(SettingsRecord, dsSampleRate), sizeof saved);
  EXPECT_EQ(saved, kRate) << "the rate in force";

  host.answers.processing = 1;
  output->StartProcessing();
  EXPECT_TRUE(within(10000, [&] { return host.triggerCount() >= 4; })) << "the run streams";
  host.answers.processing = 0;
  output->StopProcessing();
}

DWORD WINAPI runWork(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return 0;
}

// One engine thread starts and stops the run while a worker restores a saved
// DirectSound record again and again and another asks for rates and relays
// back-end changes (128, 133 with 1025), each of which probes the device for
// the rate list; the window thread pumps meanwhile. Wine's DirectSound does
// not survive two threads making and releasing its objects at once: the
// probes make them only under the process-wide lock.
TEST_F(DirectSoundHostCalls, ProbesOnTwoThreadsWhileAThirdStartsAndStopsKeepTheProcessAlive) {
  OzoEffect* output = createOutputSide();
  ASSERT_NE(output, nullptr);
  host.setSavedSettings(output, {});
  output->SaveSettings();
  const std::vector<uint8_t> record = host.savedSettings(output);
  ASSERT_EQ(record.size(), sizeof(SettingsRecord));
  host.recordMessages = false;

  constexpr int kRounds = 150;
  std::atomic<int> starts{0};
  std::atomic<int> restores{0};
  std::atomic<int> probes{0};
  std::function<void()> engine = [&] {
    for (int i = 0; i < kRounds; ++i) {
      host.answers.processing = 1;
      output->StartProcessing();
      host.answers.processing = 0;
      output->StopProcessing();
      ++starts;
    }
  };
  std::function<void()> worker = [&] {
    for (int i = 0; i < kRounds; ++i) {
      host.setSavedSettings(output, record);
      output->LoadSettings();
      ++restores;
    }
  };
  std::function<void()> prober = [&] {
    for (int i = 0; i < kRounds; ++i) {
      int32_t rate = (i & 1) ? 44100 : kRate;
      output->OnControlMessage(128, &rate, 0);
      output->OnControlMessage(1025, nullptr, 0);
      ++probes;
    }
  };
  HANDLE threads[3] = {CreateThread(nullptr, 0, &runWork, &engine, 0, nullptr),
                       CreateThread(nullptr, 0, &runWork, &worker, 0, nullptr),
                       CreateThread(nullptr, 0, &runWork, &prober, 0, nullptr)};
  ASSERT_NE(threads[0], nullptr);
  ASSERT_NE(threads[1], nullptr);
  ASSERT_NE(threads[2], nullptr);
  // The threads' refreshes of the dialog wait for this thread: it pumps.
  const DWORD deadline = GetTickCount() + 90000;
  bool ended = false;
  while (!ended && static_cast<int32_t>(deadline - GetTickCount()) > 0) {
    HostDouble::pumpMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    ended = WaitForMultipleObjects(3, threads, TRUE, 0) == WAIT_OBJECT_0;
  }
  EXPECT_TRUE(ended) << starts.load() << " runs, " << restores.load() << " restores";
  for (HANDLE thread : threads) CloseHandle(thread);
  host.recordMessages = true;
  EXPECT_EQ(starts.load(), kRounds);
  EXPECT_EQ(restores.load(), kRounds);
  EXPECT_EQ(probes.load(), kRounds);
}

}  // namespace

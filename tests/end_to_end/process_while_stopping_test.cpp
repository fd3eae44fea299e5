// A host that processes on an audio thread of its own, calling Process in a
// loop, while its window thread starts and stops the run ten thousand times:
// through the checked build of the DLL (freed blocks filled and watched),
// under the test ASIO driver, under Wine's DirectSound and under its WASAPI. No frame may
// touch a store the stop has freed, and nothing may be left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <vector>

#include "tests/asio/asio_test_support.h"
#include "tests/directsound/ds_test_support.h"

namespace {

constexpr int kRounds = 10000;
constexpr int kQuarters = 4;
constexpr int kWASAPIRounds = 1000;
constexpr int kFrame = 256;
constexpr int kPins = 128;  // the most a card side can ask for
// The system's own threads or handles that may be there at the end and not
// at the start, or the other way round.
constexpr int kSystemSlack = 2;

// The host's audio thread: both instances processed, card input side first,
// as fast as it can, with pins whose buffers it owns.
class AudioThread {
 public:
  AudioThread(OzoEffect* output, OzoEffect* input)
      : output_(output), input_(input), samples_(2 * kPins * kFrame, 0.25) {
    for (int k = 0; k < 2 * kPins; ++k) {
      records_[k] = PinRecord{samples_.data() + k * kFrame, 0, 0, kFrame};
      pointers_[k] = &records_[k];
    }
    thread_ = CreateThread(nullptr, 0, &AudioThread::run, this, 0, nullptr);
  }
  ~AudioThread() { finish(); }

  bool started() const { return thread_ != nullptr; }
  int64_t frames() const { return frames_.load(); }
  void finish() {
    if (!thread_) return;
    stop_ = true;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

 private:
  static DWORD WINAPI run(void* self) {
    AudioThread& t = *static_cast<AudioThread*>(self);
    uint8_t flags[4] = {1, 0, 0, 0};
    PinRecord** sinks = t.pointers_;
    PinRecord** sources = t.pointers_ + kPins;
    while (!t.stop_.load()) {
      if (t.input_) t.input_->Process(nullptr, sources, flags);
      t.output_->Process(sinks, nullptr, flags);
      ++t.frames_;
    }
    return 0;
  }

  OzoEffect* output_;
  OzoEffect* input_;
  std::vector<double> samples_;
  PinRecord records_[2 * kPins];
  PinRecord* pointers_[2 * kPins];
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> frames_{0};
  HANDLE thread_ = nullptr;
};

class ProcessWhileStopping : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    plugin = PluginModule::load(executableFolder() + "sonbridge_checked.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    heapFaults = reinterpret_cast<int(__cdecl*)()>(
        reinterpret_cast<void*>(GetProcAddress(plugin.module, "CheckedHeapFaults")));
    ASSERT_NE(heapFaults, nullptr);
  }
  void TearDown() override {
    host.answerOverride = nullptr;
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    HostDouble::pumpMessages();
    plugin.unload();
    ASIOTest::TearDown();
  }

  // Both sides on back-end `kind`; the rounds run on this thread, which made
  // them and pumps their dialogs' messages between rounds.
  void roundsUnder(int32_t kind, int count) {
    OzoEffect* output = host.create(plugin);
    OzoEffect* input = host.create(plugin);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    HostDouble::pumpMessages();
    output->OnControlMessage(2048, &kind, 0);
    HostDouble::pumpMessages();
    host.recordMessages = false;
    host.answers.processing = 0;  // the stop really stops
    // Set for the last round only: the host still processes, as far as the
    // back-end's own threads ask.
    std::atomic<bool> lastRound{false};
    const DWORD windowThread = GetCurrentThreadId();
    host.answerOverride = [&lastRound, windowThread](const HostMessage& m, int32_t& answer) {
      if (m.code != 22 || !lastRound.load() || GetCurrentThreadId() == windowThread) return false;
      answer = 1;
      return true;
    };

    AudioThread audio(output, input);
    ASSERT_TRUE(audio.started());
    auto rounds = [&](int count) {
      for (int round = 0; round < count; ++round) {
        output->StartProcessing();
        output->StopProcessing();
        if (round % 16 == 0) HostDouble::pumpMessages();
      }
      HostDouble::pumpMessages();
    };
    // The first rounds, with the audio thread at work, set up what lives
    // for the process (the system makes some of it at first contention).
    rounds(100);
    const int handles = processHandleCount();
    const int threads = processThreadCount();
    const int ours = threadsStartedIn(plugin.module);
    ASSERT_GE(ours, 0) << "a thread's start cannot be asked";
    if (kind != 1) {
      output->StartProcessing();
      EXPECT_GT(threadsStartedIn(plugin.module), ours) << "a run's service thread is told as the plug-in's";
      output->StopProcessing();
    }

    rounds(count);
    // A run whose thread heard that the host no longer processes ended by
    // itself, and the host's stop found nothing to stop: it is released at
    // the host's next start. So the host starts once more, processing this
    // time, and stops.
    lastRound = true;
    output->StartProcessing();
    output->StopProcessing();
    HostDouble::pumpMessages();
    EXPECT_GT(audio.frames(), count) << "the audio thread really processed";
    EXPECT_EQ(heapFaults(), 0) << "a frame wrote into a freed store";
    EXPECT_EQ(threadsStartedIn(plugin.module), ours)
        << "a thread of the plug-in outlived its run; they start at" << threadStartsIn(plugin.module);
    // Beside the plug-in's own, the system's workers come and go in their own
    // time (under WASAPI, one more or fewer at the end of a thousand rounds);
    // anything the runs left would be one a round.
    EXPECT_TRUE(footprintSettles(threads + kSystemSlack, handles + kSystemSlack))
        << processThreadCount() - threads << " thread(s) and " << processHandleCount() - handles
        << " handle(s) more than before the rounds";
    audio.finish();
    host.answerOverride = nullptr;
    host.recordMessages = true;
  }

  PluginModule plugin;
  int(__cdecl* heapFaults)() = nullptr;
};

TEST_F(ProcessWhileStopping, UnderASIOTheAudioThreadNeverTouchesAFreedStore) {
  registerDriver("Alpha", 0);
  test_driver::Behaviour& card = behaviour(0);
  // One switch inside the driver's start: every run has a published half
  // that a frame writes into while the stop disposes of it.
  card.switchInsideStart = 1;
  const int32_t readyBefore = driverModule().control()->outputReadyCalls.load();
  roundsUnder(1, kRounds);
  EXPECT_GE(driverModule().control()->outputReadyCalls.load() - readyBefore, kRounds)
      << "the rounds really ran";
  for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
  EXPECT_EQ(liveDrivers(), 0);
}

// Wine's DirectSound takes about 18 ms to open and close a run's devices:
// the ten thousand rounds are four quarters, each its own test, so that no
// test comes near its time bound.
class ProcessWhileStoppingDirectSound : public ProcessWhileStopping,
                                        public ::testing::WithParamInterface<int> {};

TEST_P(ProcessWhileStoppingDirectSound, TheAudioThreadNeverTouchesAFreedStore) {
  roundsUnder(2, kRounds / kQuarters);
}

INSTANTIATE_TEST_SUITE_P(Quarter, ProcessWhileStoppingDirectSound, ::testing::Range(0, kQuarters));

// Wine's WASAPI on the ALSA file devices that the test's wrapper sets up.
using ProcessWhileStoppingWASAPI = ProcessWhileStopping;

TEST_F(ProcessWhileStoppingWASAPI, TheAudioThreadNeverTouchesAFreedStore) {
  roundsUnder(3, kWASAPIRounds);
}

}  // namespace

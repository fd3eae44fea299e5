// A host that processes on an audio thread of its own, calling Process in a
// loop, while its window thread starts and stops the run: through the checked
// build of the DLL (freed blocks filled and watched), under the test ASIO
// driver ten thousand times, under Wine's DirectSound and under its WASAPI a
// few dozen times, each stop made while the audio thread is held inside a
// transfer. No frame may touch a store the stop has freed, and nothing may
// be left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/asio/asio_test_support.h"
#include "tests/directsound/ds_test_support.h"

namespace {

constexpr int kRounds = 10000;
// Under DirectSound and WASAPI every round holds the audio thread inside a
// transfer while the run stops (see TransferHold), so a few dozen rounds
// meet the window that ten thousand met only by luck.
constexpr int kHeldRounds = 40;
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
  // The first sample the card output side's transfers read.
  const double* firstSample() const { return samples_.data(); }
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

// Opens the window on purpose: the host's audio thread is held inside a frame
// transfer, at its first read of the host's samples (a guard page there),
// while the window thread stops the run. A stop that waits for transfers in
// flight waits out the hold; one that does not frees the run's stores under
// the held transfer, which then writes into freed blocks for the checked heap
// to find.
class TransferHold {
 public:
  // How long a held transfer waits for the stop to return: longer than a
  // stop takes, even on a busy machine, and paid in full by each round of a
  // stop that waits as it should.
  static constexpr DWORD kHoldMs = 150;

  explicit TransferHold(const double* sample)
      : page_(reinterpret_cast<uintptr_t>(sample) & ~static_cast<uintptr_t>(kPage - 1)),
        inside_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        stopped_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    active_ = this;
    handler_ = AddVectoredExceptionHandler(1, &TransferHold::onException);
  }
  ~TransferHold() {
    disarm();
    if (handler_) RemoveVectoredExceptionHandler(handler_);
    active_ = nullptr;
    CloseHandle(inside_);
    CloseHandle(stopped_);
  }
  bool ready() const { return handler_ && inside_ && stopped_; }

  // Guards the page and waits until a transfer is held there; false when
  // none came within the bound (the run may have ended by itself).
  bool holdNextTransfer() {
    ResetEvent(stopped_);
    ResetEvent(inside_);
    DWORD old = 0;
    if (!VirtualProtect(reinterpret_cast<void*>(page_), kPage, PAGE_READWRITE | PAGE_GUARD, &old)) {
      return false;
    }
    if (WaitForSingleObject(inside_, 1000) == WAIT_OBJECT_0) return true;
    disarm();
    return false;
  }
  // The stop has returned: a held transfer goes on.
  void stopReturned() { SetEvent(stopped_); }
  int held() const { return held_.load(); }

 private:
  static constexpr uintptr_t kPage = 4096;

  void disarm() {
    DWORD old = 0;
    VirtualProtect(reinterpret_cast<void*>(page_), kPage, PAGE_READWRITE, &old);
  }
  static LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
    TransferHold* self = active_;
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (!self || record->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION ||
        record->NumberParameters < 2) {
      return EXCEPTION_CONTINUE_SEARCH;
    }
    const uintptr_t address = record->ExceptionInformation[1];
    if (address < self->page_ || address >= self->page_ + kPage) return EXCEPTION_CONTINUE_SEARCH;
    // The guard is gone once it fired: the read is made again, unguarded.
    ++self->held_;
    SetEvent(self->inside_);
    WaitForSingleObject(self->stopped_, kHoldMs);
    return EXCEPTION_CONTINUE_EXECUTION;
  }

  static TransferHold* active_;
  const uintptr_t page_;
  HANDLE inside_;
  HANDLE stopped_;
  PVOID handler_ = nullptr;
  std::atomic<int> held_{0};
};
TransferHold* TransferHold::active_ = nullptr;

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
  // them and pumps their dialogs' messages between rounds. `held`: each
  // round's stop comes while the audio thread is held inside a transfer.
  void roundsUnder(int32_t kind, int count, bool held = false) {
    OzoEffect* output = host.create(plugin);
    OzoEffect* input = host.create(plugin);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    HostDouble::pumpMessages();
    output->OnControlMessage(2048, &kind, 0);
    HostDouble::pumpMessages();
    host.recordMessages = false;
    host.answers.processing = 0;  // the stop really stops
    // Set for the held rounds and the last round: the host still processes,
    // as far as the back-end's own threads ask, so that a run does not end
    // by itself before its stop.
    std::atomic<bool> threadsHear{false};
    const DWORD windowThread = GetCurrentThreadId();
    host.answerOverride = [&threadsHear, windowThread](const HostMessage& m, int32_t& answer) {
      if (m.code != 22 || !threadsHear.load() || GetCurrentThreadId() == windowThread) return false;
      answer = 1;
      return true;
    };

    AudioThread audio(output, input);
    ASSERT_TRUE(audio.started());
    std::unique_ptr<TransferHold> hold;
    if (held) {
      hold.reset(new TransferHold(audio.firstSample()));
      ASSERT_TRUE(hold->ready());
    }
    int heldStops = 0;
    DWORD heldStopMs = 0;
    auto rounds = [&](int count, bool holding) {
      for (int round = 0; round < count; ++round) {
        output->StartProcessing();
        const bool inside = holding && hold && hold->holdNextTransfer();
        const DWORD stopStart = GetTickCount();
        output->StopProcessing();
        if (hold) hold->stopReturned();
        if (inside) {
          ++heldStops;
          heldStopMs += GetTickCount() - stopStart;
        }
        if (round % 16 == 0) HostDouble::pumpMessages();
      }
      HostDouble::pumpMessages();
    };
    // The first rounds, with the audio thread at work, set up what lives
    // for the process (the system makes some of it at first contention).
    rounds(100, false);
    const int handles = processHandleCount();
    const int threads = processThreadCount();
    const int ours = threadsStartedIn(plugin.module);
    ASSERT_GE(ours, 0) << "a thread's start cannot be asked";
    if (kind != 1) {
      output->StartProcessing();
      EXPECT_GT(threadsStartedIn(plugin.module), ours) << "a run's service thread is told as the plug-in's";
      output->StopProcessing();
    }

    threadsHear = held;
    rounds(count, true);
    if (held) {
      // A round whose audio thread did not reach a transfer within a second
      // has nothing held.
      EXPECT_GE(heldStops, count / 2) << "stops made while a transfer was held";
      std::printf("%d of %d stops while a transfer was held, %lu ms each on average\n", heldStops,
                  count, heldStops ? heldStopMs / heldStops : 0ul);
    }
    // A run whose thread heard that the host no longer processes ended by
    // itself, and the host's stop found nothing to stop: it is released at
    // the host's next start. So the host starts once more, processing this
    // time, and stops.
    threadsHear = true;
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

// Wine's DirectSound takes about 18 ms to open and close a run's devices.
using ProcessWhileStoppingDirectSound = ProcessWhileStopping;

TEST_F(ProcessWhileStoppingDirectSound, TheAudioThreadNeverTouchesAFreedStore) {
  roundsUnder(2, kHeldRounds, true);
}

// Wine's WASAPI on the ALSA file devices that the test's wrapper sets up.
using ProcessWhileStoppingWASAPI = ProcessWhileStopping;

TEST_F(ProcessWhileStoppingWASAPI, TheAudioThreadNeverTouchesAFreedStore) {
  roundsUnder(3, kHeldRounds, true);
}

}  // namespace

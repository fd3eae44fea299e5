// The built sonbridge.dll loaded, streamed and unloaded thousands of times in
// one process, as a host that opens and closes projects for days: its window
// thread makes the instance and pumps, an engine thread of the host starts
// and stops the run on the test ASIO driver, a worker destroys the instance;
// both host threads live through every cycle. What a cycle takes of the
// process (a TLS index, handles, heap) must come back with the unload:
// TLS indexes are few (1,088 in a process) and a host that runs out dies.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "plugin/host_protocol.h"
#include "tests/asio/asio_test_support.h"
#include "tests/directsound/ds_test_support.h"

namespace {

// A full project's cycle takes 50 to 90 ms under Wine (the load and the
// instance's making alone 20 ms): five thousand of them would take minutes,
// past the bound of a test.
// A bare load shows what the runtime takes at every start; the projects
// show what host threads and runs take.
constexpr int kBareLoads = 5000;
constexpr int kProjectCycles = 500;
constexpr int kWarmUpCycles = 20;
constexpr int kSwitchesPerRun = 4;
constexpr DWORD kBoundMs = 10000;
// Heap the system keeps now and then across many cycles (its own caches);
// a leak of the module's own is at least a block every cycle.
constexpr long long kHeapSlackBytes = 256 * 1024;
// What the static runtime's unwinder keeps of every load, which the module
// cannot give back: it registers the module's frames under two mutexes of
// the thread runtime that it makes at the load and never ends (two blocks of
// 20 bytes and one of 184 a load, measured by walking the heaps).
constexpr long long kUnwinderBytesPerLoad = 256;

// A thread of the host's that lives through every cycle and runs what it is
// handed, one piece at a time, with no message loop.
class HostThread {
 public:
  HostThread() {
    ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &HostThread::main, this, 0, nullptr);
  }
  ~HostThread() {
    run(nullptr);
    WaitForSingleObject(thread_, kBoundMs);
    CloseHandle(thread_);
    CloseHandle(ready_);
    CloseHandle(done_);
  }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // Runs `work` there and waits for it; an empty one ends the thread.
  bool run(std::function<void()> work) {
    work_ = std::move(work);
    SetEvent(ready_);
    return WaitForSingleObject(done_, kBoundMs) == WAIT_OBJECT_0;
  }

 private:
  static DWORD WINAPI main(void* self) {
    auto* host = static_cast<HostThread*>(self);
    for (;;) {
      WaitForSingleObject(host->ready_, INFINITE);
      const bool end = !host->work_;
      if (!end) host->work_();
      SetEvent(host->done_);
      if (end) return 0;
    }
  }

  std::function<void()> work_;
  HANDLE ready_ = nullptr;
  HANDLE done_ = nullptr;
  HANDLE thread_ = nullptr;
};

// The lowest TLS index free now: one more kept by every cycle moves it up.
DWORD lowestFreeTlsIndex() {
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

// Bytes in use in every heap of the process.
long long heapBytesInUse() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  long long bytes = 0;
  for (DWORD h = 0; h < count && h < 256; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[h], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
    }
    HeapUnlock(heaps[h]);
  }
  return bytes;
}

class ModuleCycles : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    registerDriver("Cycle Card", 0);
    test_driver::Behaviour& card = behaviour(0);
    card.threadSwitches = kSwitchesPerRun;
    card.periodMs = 1;
    host.recordMessages = false;
  }

  // One project's life: load, make, choose ASIO, a run on the engine, the
  // end on the worker, unload.
  void cycle() {
    PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    OzoEffect* effect = host.create(plugin);
    ASSERT_NE(effect, nullptr);
    int32_t asio = 1;
    effect->OnControlMessage(control_code::kBackEnd, &asio, 0);
    HostDouble::pumpMessages();
    test_driver::Control* control = driverModule().control();
    const int switchesBefore = control->switchesDelivered.load();
    ASSERT_TRUE(engine.run([&] {
      effect->StartProcessing();
      for (int k = 0; k < 2000 && control->switchesDelivered.load() < switchesBefore + kSwitchesPerRun;
           ++k) {
        Sleep(1);
      }
      effect->StopProcessing();
    })) << "the engine's run ended";
    EXPECT_GE(control->switchesDelivered.load(), switchesBefore + kSwitchesPerRun) << "it streamed";
    ASSERT_TRUE(worker.run([&] { host.destroy(effect); })) << "the worker's Destroy returned";
    plugin.unload();
    // The module stays until its dialog, destroyed from the worker, is gone
    // on this thread.
    for (int k = 0; k < 2000 && GetModuleHandleA("sonbridge.dll"); ++k) {
      HostDouble::pumpMessages();
      Sleep(0);
    }
    ASSERT_EQ(GetModuleHandleA("sonbridge.dll"), nullptr) << "the module unloaded";
  }

  HostThread engine;
  HostThread worker;
};

// A bare load and unload, as the host's window thread does it.
void bareLoad() {
  HMODULE module = LoadLibraryA((executableFolder() + "sonbridge.dll").c_str());
  if (module) FreeLibrary(module);
}

// What the process holds that a leak of a cycle shows in.
struct Footprint {
  DWORD tlsIndex;
  int threads;
  int handles;
  long long heap;
  static Footprint now() {
    return {::lowestFreeTlsIndex(), processThreadCount(), processHandleCount(), heapBytesInUse()};
  }
};

void expectNothingKept(const Footprint& before, int cycles) {
  const long long kept = heapBytesInUse() - before.heap;
  std::printf("lowest free TLS index %lu -> %lu; heap kept %lld bytes (%lld a cycle)\n",
              before.tlsIndex, lowestFreeTlsIndex(), kept, kept / cycles);
  EXPECT_EQ(lowestFreeTlsIndex(), before.tlsIndex) << "TLS indexes kept by the cycles";
  EXPECT_TRUE(footprintSettles(before.threads, before.handles))
      << "threads " << before.threads << " -> " << processThreadCount() << ", handles "
      << before.handles << " -> " << processHandleCount();
  EXPECT_LT(kept, cycles * kUnwinderBytesPerLoad + kHeapSlackBytes) << "heap kept by the cycles";
}

// Every load takes what the linked runtime makes at its start (its TLS
// index, the C++ runtime's emergency heap): a host that only loads and
// unloads the module ran out of TLS indexes at about the 1,083rd load.
TEST_F(ModuleCycles, FiveThousandBareLoadsLeaveNoTlsIndexHandleNorHeap) {
  for (int k = 0; k < kWarmUpCycles; ++k) bareLoad();
  const Footprint before = Footprint::now();
  const DWORD start = GetTickCount();
  for (int k = 0; k < kBareLoads; ++k) bareLoad();
  std::printf("%d bare loads in %lu ms\n", kBareLoads, GetTickCount() - start);
  expectNothingKept(before, kBareLoads);
}

// A host thread that calls in gets state of the runtime of its own, which
// the thread keeps after the unload; the dialog's pin goes on the window
// thread after the worker's Destroy.
TEST_F(ModuleCycles, ProjectsWithRunsOnLongLivedHostThreadsLeaveNoTlsIndexHandleNorHeap) {
  for (int k = 0; k < kWarmUpCycles; ++k) ASSERT_NO_FATAL_FAILURE(cycle());
  const Footprint before = Footprint::now();
  const DWORD start = GetTickCount();
  for (int k = 0; k < kProjectCycles; ++k) {
    SCOPED_TRACE("cycle " + std::to_string(k));
    ASSERT_NO_FATAL_FAILURE(cycle());
  }
  std::printf("%d projects in %lu ms\n", kProjectCycles, GetTickCount() - start);
  expectNothingKept(before, kProjectCycles);
}

}  // namespace

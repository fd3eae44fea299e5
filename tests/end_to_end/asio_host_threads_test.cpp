// The built DLL under ASIO, called from host threads whatever their COM: a
// thread without COM, one in the multithreaded apartment, one with a
// single-threaded apartment of its own. The driver is made once, streams
// and triggers the host; the host's COM is never ended by the plug-in.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>

#include "host/processing_loop.h"
#include "tests/hang_bound.h"
#include "tests/asio/asio_test_support.h"

namespace {

enum class HostCOM { kNone, kMultithreaded, kSingleThreaded };

const char* nameOf(HostCOM com) {
  switch (com) {
    case HostCOM::kNone:
      return "no COM";
    case HostCOM::kMultithreaded:
      return "multithreaded apartment";
    default:
      return "single-threaded apartment";
  }
}

// A host thread with the given COM runs `work`; the test thread pumps the
// dialogs' messages meanwhile. `afterWork` runs on the same thread, after
// `work`, while its COM is still the host's own.
struct HostThread {
  HostCOM com;
  std::function<void()> work;
  std::function<void()> afterWork;
  HRESULT initialised = E_FAIL;

  static DWORD WINAPI main(void* self) {
    HostThread& t = *static_cast<HostThread*>(self);
    if (t.com == HostCOM::kMultithreaded) t.initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (t.com == HostCOM::kSingleThreaded) {
      t.initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    if (t.work) t.work();
    if (t.afterWork) t.afterWork();
    if (SUCCEEDED(t.initialised)) CoUninitialize();
    return 0;
  }

  bool run() { return runTogether({this}); }

  // Runs every thread at once; false when they did not all end in time.
  static bool runTogether(std::initializer_list<HostThread*> threads) {
    HANDLE handles[4] = {};
    DWORD count = 0;
    for (HostThread* t : threads) {
      handles[count] = CreateThread(nullptr, 0, &HostThread::main, t, 0, nullptr);
      if (!handles[count]) return false;
      ++count;
    }
    const ULONGLONG deadline = GetTickCount64() + 90000;
    DWORD woken = WAIT_TIMEOUT;
    while (GetTickCount64() < deadline) {
      HostDouble::pumpMessages();
      woken = WaitForMultipleObjects(count, handles, TRUE, 0);
      if (woken == WAIT_OBJECT_0) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    for (DWORD k = 0; k < count; ++k) CloseHandle(handles[k]);
    return woken == WAIT_OBJECT_0;
  }
};

// The apartment of the calling thread, or CO_E_NOTINITIALIZED.
HRESULT apartment(APTTYPE* type) {
  APTTYPEQUALIFIER qualifier;
  return CoGetApartmentType(type, &qualifier);
}

class ASIOHostThreads : public ASIOPluginTest {
 protected:
  void SetUp() override {
    ASIOPluginTest::SetUp();
    registerDriver("Loop Card", 0);
    behaviour(0).threadSwitches = 64;
  }

  std::vector<uint8_t> saved;

  int created() {
    const std::vector<std::string> log = calls(0);
    return static_cast<int>(std::count(log.begin(), log.end(), std::string("create")));
  }

  // The host's next start, from its own thread, streams again; then it stops.
  void nextStartStreams() {
    const int64_t before = host.triggerCount();
    output->StartProcessing();
    input->StartProcessing();
    EXPECT_TRUE(eventually([&] { return host.triggerCount() > before + 4; }));
    output->StopProcessing();
    input->StopProcessing();
  }
};

TEST_F(ASIOHostThreads, ARunStartedAndStoppedOnAnyHostThreadMakesTheDriverOnceAndTriggers) {
  for (HostCOM com : {HostCOM::kNone, HostCOM::kMultithreaded, HostCOM::kSingleThreaded}) {
    SCOPED_TRACE(nameOf(com));
    ASSERT_NO_FATAL_FAILURE(createBothSides());
    ProcessingLoop loop(host);
    loop.frameLength = 256;
    loop.loopback = true;
    loop.prepare();
    clearCalls();
    const int64_t before = host.triggerCount();
    bool triggered = false;
    HostThread engine{com, [&] {
                        output->StartProcessing();
                        input->StartProcessing();
                        for (int k = 0; k < 5000 && host.triggerCount() == before; ++k) Sleep(1);
                        triggered = host.triggerCount() > before;
                        output->StopProcessing();
                        input->StopProcessing();
                      }};
    ASSERT_TRUE(engine.run());
    EXPECT_TRUE(triggered);
    EXPECT_EQ(created(), 1);
    EXPECT_EQ(liveDrivers(), 0) << "the stopped run holds no driver";
    destroyInstances();
  }
}

TEST_F(ASIOHostThreads, TheLastInstanceEndedOnAHostThreadLeavesThatThreadsCOMAsItWas) {
  struct Case {
    HostCOM com;
    APTTYPE type;
  };
  for (const Case& c : {Case{HostCOM::kSingleThreaded, APTTYPE_STA},
                        Case{HostCOM::kMultithreaded, APTTYPE_MTA}}) {
    SCOPED_TRACE(nameOf(c.com));
    ASSERT_NO_FATAL_FAILURE(createBothSides());
    // A run first, so that everything a driver needs was made.
    output->StartProcessing();
    output->StopProcessing();
    HRESULT apartmentAfter = E_FAIL;
    APTTYPE typeAfter = APTTYPE_CURRENT;
    HRESULT again = E_FAIL;
    HostThread worker{c.com, [&] { destroyInstances(); },
                      [&] {
                        apartmentAfter = apartment(&typeAfter);
                        // Still initialised: a second initialisation answers S_FALSE.
                        again = CoInitializeEx(nullptr, c.com == HostCOM::kMultithreaded
                                                            ? COINIT_MULTITHREADED
                                                            : COINIT_APARTMENTTHREADED);
                        if (SUCCEEDED(again)) CoUninitialize();
                      }};
    ASSERT_TRUE(worker.run());
    ASSERT_EQ(worker.initialised, S_OK);
    EXPECT_EQ(apartmentAfter, S_OK);
    EXPECT_EQ(typeAfter, c.type);
    EXPECT_EQ(again, S_FALSE);
    EXPECT_EQ(liveDrivers(), 0);
  }
}

// Whether the calling thread has COM initialised explicitly (an implicit
// multithreaded apartment, which other threads of the process give it, does
// not count): a first initialisation answers S_OK only without.
bool initialisedExplicitly() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(result)) CoUninitialize();
  return result != S_OK;
}

TEST_F(ASIOHostThreads, MakingInstancesAndRunningUnderASIOLeaveTheHostThreadsCOMUntouched) {
  ASSERT_FALSE(initialisedExplicitly()) << "COM left initialised before the test";
  ASSERT_NO_FATAL_FAILURE(createBothSides());
  EXPECT_FALSE(initialisedExplicitly()) << "after making and choosing ASIO";
  output->StartProcessing();
  output->StopProcessing();
  EXPECT_FALSE(initialisedExplicitly()) << "after a run";
  destroyInstances();
  EXPECT_FALSE(initialisedExplicitly()) << "after the last instance";
}

TEST_F(ASIOHostThreads, AStopOrADestroyInsideTheTriggerEndsTheRunWithoutWaitingForItsOwnThread) {
  enum class Inside { kStop, kDestroy };
  for (Inside what : {Inside::kStop, Inside::kDestroy}) {
    SCOPED_TRACE(what == Inside::kStop ? "stop" : "destroy");
    behaviour(0).threadSwitches = 100000;
    ASSERT_NO_FATAL_FAILURE(createBothSides());
    host.answers.processing = 0;
    // The triggers once the host's start has returned on both instances.
    // The run is the one those two calls started: a trigger before the
    // second call would have the host stop (or destroy) an instance it has
    // yet to start, and that instance's start then begins a run of its own.
    std::atomic<bool> started{false};
    std::atomic<int> triggers{0};
    // The host ends the run from its trigger, as at the end of a song: on
    // the driver's streaming thread, inside the buffer switch.
    host.setTriggerHandler([&](const HostMessage&) {
      if (!started.load() || triggers.fetch_add(1) != 0) return;
      if (what == Inside::kStop) {
        output->StopProcessing();
        input->StopProcessing();
      } else {
        host.destroy(input);
        host.destroy(output);
      }
    });
    output->StartProcessing();
    input->StartProcessing();
    started = true;
    ASSERT_TRUE(eventually([&] { return triggers.load() > 0; }));
    EXPECT_TRUE(eventually([&] { return liveDrivers() == 0; }))
        << "the driver is stopped and released once the switch has returned";
    Sleep(50);
    const int seen = triggers.load();
    Sleep(100);
    EXPECT_EQ(triggers.load(), seen) << "no trigger after the run ended";
    host.setTriggerHandler(nullptr);

    if (what == Inside::kStop) {
      nextStartStreams();
      destroyInstances();
    }
    EXPECT_TRUE(eventually([&] { return liveDrivers() == 0; }));
  }
}

// The host ends the run from its trigger while another of its threads holds
// the plug-in's back-end lock and waits for that very switch to return: the
// host's own stop on another thread, or the reload that the driver's reset
// asks for (served on the dialogs' thread). The stop on the switch thread
// cannot wait for the lock: it ends the run from there, and the lock's
// holder finishes the release.
TEST_F(ASIOHostThreads, AStopInsideTheTriggerWhileAnotherThreadStopsOrReloadsEndsTheRunWithoutAHang) {
  enum class Holder { kHostStop, kReload };
  for (Holder holder : {Holder::kHostStop, Holder::kReload}) {
    SCOPED_TRACE(holder == Holder::kHostStop ? "a stop on another host thread" : "a reload");
    behaviour(0).threadSwitches = 100000;
    if (holder == Holder::kReload) {
      behaviour(0).eventAfterSwitch = 2;
      behaviour(0).eventSelector = asio_selector::kResetRequest;
    }
    ASSERT_NO_FATAL_FAILURE(createBothSides());
    host.answers.processing = 0;
    clearCalls();
    const auto stops = [&] {
      const std::vector<std::string> log = calls(0);
      return std::count(log.begin(), log.end(), std::string("stop"));
    };
    HANDLE inTrigger = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(inTrigger, nullptr);
    std::atomic<int> triggers{0};
    std::atomic<bool> stoppedInside{false};
    std::atomic<bool> holderSeen{false};
    host.setTriggerHandler([&](const HostMessage&) {
      // A reload is asked for right after the second switch.
      if (holder == Holder::kReload && behaviour(0).eventsFired.load() == 0) return;
      if (triggers.fetch_add(1) != 0) return;
      const auto before = stops();
      SetEvent(inTrigger);
      // The driver hears the other thread's stop with the lock held there;
      // its stop then waits for this switch to return.
      for (int k = 0; k < 10000 && stops() == before; ++k) Sleep(1);
      holderSeen = stops() > before;
      output->StopProcessing();
      input->StopProcessing();
      stoppedInside = true;
    });
    {
      HangBound bound("a stop inside the trigger beside another thread's hold of the lock", 20000);
      ASSERT_TRUE(bound.watching());
      output->StartProcessing();
      input->StartProcessing();
      if (holder == Holder::kHostStop) {
        HostThread engine{HostCOM::kNone, [&] {
                            if (WaitForSingleObject(inTrigger, 20000) != WAIT_OBJECT_0) return;
                            output->StopProcessing();
                            input->StopProcessing();
                          }};
        ASSERT_TRUE(engine.run());
      } else {
        // The driver's reset waits in this thread's queue, unserved until the
        // switch after it is inside the trigger; then the dialogs' thread
        // serves it as it pumps.
        ASSERT_EQ(WaitForSingleObject(inTrigger, 20000), WAIT_OBJECT_0);
      }
      ASSERT_TRUE(eventually([&] { return stoppedInside.load(); }));
      EXPECT_TRUE(holderSeen.load()) << "the other thread held the lock when the trigger stopped";
      EXPECT_TRUE(eventually([&] { return liveDrivers() == 0; })) << "the run's driver is released";
    }
    Sleep(50);
    const int seen = triggers.load();
    const int64_t sent = host.triggerCount();
    Sleep(100);
    HostDouble::pumpMessages();
    EXPECT_EQ(triggers.load(), seen);
    EXPECT_EQ(host.triggerCount(), sent) << "no trigger after the run ended";
    host.setTriggerHandler(nullptr);
    CloseHandle(inTrigger);

    nextStartStreams();
    EXPECT_EQ(liveDrivers(), 0);
    destroyInstances();
    behaviour(0).eventAfterSwitch = 0;
  }
}

// A host whose trigger takes its own engine lock, while its engine thread,
// holding that lock, stops the run or destroys the instances: the driver's
// stop waits for the switch, the switch for the engine lock. The plug-in's
// wait for the driver is bounded, so the engine thread's call returns and
// lets the lock go; the driver thread then finishes the driver.
TEST_F(ASIOHostThreads, AStopOrADestroyHoldingTheLockTheTriggerWaitsForReturnsAndTheDriverGoes) {
  enum class Call { kStop, kDestroy };
  for (Call call : {Call::kStop, Call::kDestroy}) {
    SCOPED_TRACE(call == Call::kStop ? "stop" : "destroy");
    behaviour(0).threadSwitches = 100000;
    ASSERT_NO_FATAL_FAILURE(createBothSides());
    host.answers.processing = 0;
    CRITICAL_SECTION engineLock;
    InitializeCriticalSection(&engineLock);
    HANDLE inTrigger = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(inTrigger, nullptr);
    std::atomic<bool> engineHolds{false};
    host.setTriggerHandler([&](const HostMessage&) {
      if (!engineHolds.load()) return;
      SetEvent(inTrigger);
      EnterCriticalSection(&engineLock);
      LeaveCriticalSection(&engineLock);
    });
    output->StartProcessing();
    input->StartProcessing();
    ASSERT_TRUE(eventually([&] { return host.triggerCount() > 0; }));
    bool returned = false;
    {
      HangBound bound("a stop or destroy holding the lock the trigger waits for", 30000);
      ASSERT_TRUE(bound.watching());
      HostThread engine{HostCOM::kNone, [&] {
                          EnterCriticalSection(&engineLock);
                          engineHolds = true;
                          if (WaitForSingleObject(inTrigger, 20000) == WAIT_OBJECT_0) {
                            if (call == Call::kStop) {
                              output->StopProcessing();
                              input->StopProcessing();
                            } else {
                              host.destroy(input);
                              host.destroy(output);
                            }
                            returned = true;
                          }
                          engineHolds = false;
                          LeaveCriticalSection(&engineLock);
                        }};
      ASSERT_TRUE(engine.run());
    }
    EXPECT_TRUE(returned) << "the engine thread's call returned while it held its lock";
    EXPECT_TRUE(eventually([&] { return liveDrivers() == 0; })) << "the driver goes once let go";
    host.setTriggerHandler(nullptr);
    CloseHandle(inTrigger);
    DeleteCriticalSection(&engineLock);
    if (call == Call::kStop) {
      nextStartStreams();
      destroyInstances();
    }
    EXPECT_EQ(liveDrivers(), 0);
  }
}

TEST_F(ASIOHostThreads, RateChangesAndRestoresBesideStartsAndStopsLeaveNoDriverOrSwitchBehind) {
  constexpr int kRounds = 200;
  struct Case {
    const char* what;
    std::function<void(int round)> change;
  };
  const Case cases[] = {
      {"rate changes",
       [&](int round) {
         int32_t rate = (round & 1) ? 44100 : 48000;
         input->OnControlMessage(128, &rate, 0);
       }},
      {"restores",
       [&](int) {
         host.setSavedSettings(input, saved);
         input->LoadSettings();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    behaviour(0).threadSwitches = 8;
    ASSERT_NO_FATAL_FAILURE(createBothSides());
    output->SaveSettings();
    saved = host.savedSettings(output);
    host.recordMessages = false;
    host.answers.processing = 0;
    // Threads of a host that has COM of its own on them.
    HostThread engine{HostCOM::kSingleThreaded, [&] {
                        for (int k = 0; k < kRounds; ++k) {
                          output->StartProcessing();
                          output->StopProcessing();
                        }
                      }};
    HostThread worker{HostCOM::kSingleThreaded, [&] {
                        for (int k = 0; k < kRounds; ++k) c.change(k);
                      }};
    ASSERT_TRUE(HostThread::runTogether({&engine, &worker})) << "the rounds hung";
    destroyInstances();
    host.recordMessages = true;
    EXPECT_TRUE(eventually([&] { return liveDrivers() == 0; })) << liveDrivers() << " left";
    const int32_t delivered = driverModule().control()->switchesDelivered.load();
    Sleep(500);
    EXPECT_EQ(driverModule().control()->switchesDelivered.load(), delivered)
        << "switches after both instances were gone";
  }
}

}  // namespace

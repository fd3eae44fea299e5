// The built DLL under ASIO, called from host threads whatever their COM: a
// thread without COM, one in the multithreaded apartment, one with a
// single-threaded apartment of its own. The driver is made once, streams
// and triggers the host; the host's COM is never ended by the plug-in.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <functional>
#include <string>

#include "host/processing_loop.h"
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

  bool run() {
    HANDLE thread = CreateThread(nullptr, 0, &HostThread::main, this, 0, nullptr);
    if (!thread) return false;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    DWORD woken = WAIT_TIMEOUT;
    while (woken != WAIT_OBJECT_0 && GetTickCount64() < deadline) {
      HostDouble::pumpMessages();
      woken = MsgWaitForMultipleObjects(1, &thread, FALSE, 5, QS_ALLINPUT);
    }
    CloseHandle(thread);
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

  int created() {
    const std::vector<std::string> log = calls(0);
    return static_cast<int>(std::count(log.begin(), log.end(), std::string("create")));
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

}  // namespace

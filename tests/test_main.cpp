// The main of every test executable: GoogleTest with a watchdog. A test that
// hangs (a wait that never ends, a deadlock between the plug-in's threads)
// ends the executable within a bound, naming the test, instead of holding the
// whole suite until ctest's timeout.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace {

// Far above what any test takes, even on a loaded machine running the suite
// in parallel; only a hang reaches it.
constexpr ULONGLONG kTestLimitMs = 120000;
constexpr DWORD kExitHung = 124;
constexpr DWORD kExitCrashed = 3;

std::atomic<const ::testing::TestInfo*> runningTest{nullptr};
std::atomic<ULONGLONG> runningSince{0};

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    runningSince = GetTickCount64();
    runningTest = &test;
  }
  void OnTestEnd(const ::testing::TestInfo&) override { runningTest = nullptr; }
};

DWORD WINAPI watch(void*) {
  for (;;) {
    Sleep(500);
    const ::testing::TestInfo* test = runningTest.load();
    if (!test || GetTickCount64() - runningSince.load() < kTestLimitMs) continue;
    std::fprintf(stderr, "\n[  HUNG    ] %s.%s did not end within %llu s\n", test->test_suite_name(),
                 test->name(), kTestLimitMs / 1000);
    std::fflush(stderr);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), kExitHung);
  }
}

// A crash ends the executable with a failure at once. Wine's debugger,
// which would otherwise take it, ends the process with exit code 0: a crash
// in a window procedure, say, would read as a pass.
LONG WINAPI failOnCrash(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "\n[ CRASHED  ] exception 0x%08lx at %p\n",
               exception->ExceptionRecord->ExceptionCode,
               exception->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), kExitCrashed);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(&failOnCrash);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  HANDLE watcher = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
  if (!watcher) {
    std::fprintf(stderr, "the test watchdog could not start\n");
    return 1;
  }
  CloseHandle(watcher);
  return RUN_ALL_TESTS();
}

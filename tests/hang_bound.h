// A bound on a step of a test that may deadlock.
#pragma once

#include <windows.h>

#include <cstdio>

// Ends the test executable with a failure naming `what` unless it is let go
// within `limitMs`: threads caught in a deadlock cannot be freed again, so
// nothing after the hang (not even the fixture's teardown) could run.
class HangBound {
 public:
  HangBound(const char* what, DWORD limitMs) : what_(what), limitMs_(limitMs) {
    done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    watcher_ = done_ ? CreateThread(nullptr, 0, &HangBound::watch, this, 0, nullptr) : nullptr;
  }
  ~HangBound() {
    if (done_) SetEvent(done_);
    if (watcher_) WaitForSingleObject(watcher_, INFINITE);
    if (watcher_) CloseHandle(watcher_);
    if (done_) CloseHandle(done_);
  }
  HangBound(const HangBound&) = delete;
  HangBound& operator=(const HangBound&) = delete;
  bool watching() const { return watcher_ != nullptr; }

 private:
  static DWORD WINAPI watch(void* self) {
    const HangBound& bound = *static_cast<HangBound*>(self);
    if (WaitForSingleObject(bound.done_, bound.limitMs_) == WAIT_OBJECT_0) return 0;
    std::fprintf(stderr, "\n[  FAILED  ] %s: no end within %lu ms (deadlock)\n", bound.what_,
                 bound.limitMs_);
    std::fflush(stderr);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
    return 0;
  }

  const char* what_;
  const DWORD limitMs_;
  HANDLE done_ = nullptr;
  HANDLE watcher_ = nullptr;
};

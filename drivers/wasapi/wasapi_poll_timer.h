// The clock of a polled WASAPI stream (exclusive mode where the device
// refuses events): a periodic waitable timer, of high resolution where the
// system has one, else a plain one with the system timer raised to 1 ms for
// the run only, so that each wake comes on time and not a tick late.
#pragma once

#include <windows.h>

#include <cstdint>

class PollTimer {
 public:
  PollTimer() = default;
  ~PollTimer() { stop(); }
  PollTimer(const PollTimer&) = delete;
  PollTimer& operator=(const PollTimer&) = delete;

  // Signals every `intervalMs` from now; false (and no handle) when no
  // timer could be made or set: the caller then waits with a timeout.
  bool start(uint32_t intervalMs);
  void stop();
  HANDLE handle() const { return timer_; }
  bool highResolution() const { return highResolution_; }

 private:
  using TimePeriod = UINT(WINAPI*)(UINT);
  void raiseResolution();

  HANDLE timer_ = nullptr;
  HMODULE winmm_ = nullptr;
  TimePeriod timeEnd_ = nullptr;
  bool highResolution_ = false;
  bool raisedResolution_ = false;
};

#include "drivers/wasapi/wasapi_poll_timer.h"

#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

bool PollTimer::start(uint32_t intervalMs) {
  stop();
  if (intervalMs == 0) intervalMs = 1;
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  highResolution_ = timer_ != nullptr;
  if (!timer_) {
    // Before Windows 10 1803 there is no high-resolution timer: a plain
    // one fires on the system's tick, which the run raises to 1 ms.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (!timer_) return false;
    raisedResolution_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  }
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(intervalMs) * 10000;
  if (!SetWaitableTimer(timer_, &due, static_cast<LONG>(intervalMs), nullptr, nullptr, FALSE)) {
    stop();
    return false;
  }
  return true;
}

void PollTimer::stop() {
  if (timer_) {
    CancelWaitableTimer(timer_);
    CloseHandle(timer_);
    timer_ = nullptr;
  }
  if (raisedResolution_) timeEndPeriod(1);
  raisedResolution_ = false;
  highResolution_ = false;
}

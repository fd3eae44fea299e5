#include "drivers/wasapi/wasapi_poll_timer.h"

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
    raiseResolution();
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
  if (raisedResolution_ && timeEnd_) timeEnd_(1);
  raisedResolution_ = false;
  highResolution_ = false;
  if (winmm_) FreeLibrary(winmm_);
  winmm_ = nullptr;
  timeEnd_ = nullptr;
}

void PollTimer::raiseResolution() {
  // winmm.dll is loaded for the run only: imported, it would be loaded and
  // unloaded with the plug-in, and Wine's leaves handles behind each time.
  winmm_ = LoadLibraryW(L"winmm.dll");
  if (!winmm_) return;
  const auto begin = reinterpret_cast<TimePeriod>(GetProcAddress(winmm_, "timeBeginPeriod"));
  timeEnd_ = reinterpret_cast<TimePeriod>(GetProcAddress(winmm_, "timeEndPeriod"));
  // TIMERR_NOERROR is 0.
  raisedResolution_ = begin && timeEnd_ && begin(1) == 0;
}

#include "drivers/asio/asio_callbacks.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_driver_calls.h"
#include "drivers/asio/asio_sample_types.h"
#include "drivers/asio/asio_time.h"
#include "drivers/card_client.h"

std::atomic<ASIODriver*> asioCallbackTarget{nullptr};

namespace {
// The thread inside a switch, 0 for none. Process-wide rather than the
// back-end's: a switch may end the back-end itself (a Destroy inside the
// host's trigger), after which nothing of it may be touched.
std::atomic<DWORD> switchThread{0};
}  // namespace

bool insideBufferSwitch() { return switchThread.load() == GetCurrentThreadId(); }

ASIOCallbacks asioCallbacks() {
  return ASIOCallbacks{&onBufferSwitch, &onSampleRateDidChange, &onAsioMessage,
                       &onBufferSwitchTimeInfo};
}

void ASIODriver::handleBufferSwitch(const ASIOTime* time, long halfIndex) {
  // Outside start..stop the halves may not exist; a half index
  // other than 0 or 1 would read past the buffer records.
  if (!halvesReady_.load() || (halfIndex != 0 && halfIndex != 1)) return;
  streamSwitches_.fetch_add(1, std::memory_order_relaxed);

  const bool timeValid = time && (time->timeInfo.flags & asio_time_flags::kSystemTimeValid);
  systemTimeNs =
      timeValid ? nanosecondsFromWords(time->timeInfo.systemTime.hi, time->timeInfo.systemTime.lo)
                : 0;
  if (originUs == -1) originUs = systemTimeNs / 1000;
  if (time && (time->timeInfo.flags & asio_time_flags::kSamplePositionValid)) {
    const ASIOSamples& at = time->timeInfo.samplePosition;
    notePosition(static_cast<int64_t>((static_cast<uint64_t>(at.hi) << 32) | at.lo));
  }

  if (!triggersHost_) return;
  halves_.publish(halfIndex);
  client_.blockReady(triggerMilliseconds(systemTimeNs, originUs));
}

bool ASIODriver::acceptsBufferSwitch() const { return halvesReady_.load(); }

void ASIODriver::notePosition(int64_t position) {
  if (lastPosition_ >= 0 && position - lastPosition_ > preferredBufferSize) ++positionJumps_;
  lastPosition_ = position;
}

// For drivers that give no time information with the switch: the time
// comes from the driver's sample position instead.
void __cdecl onBufferSwitch(long halfIndex, ASIOBool processNow) {
  ASIODriver* target = asioCallbackTarget.load();
  if (!target || !target->acceptsBufferSwitch()) return;
  ASIOTime time;
  std::memset(&time, 0, sizeof time);
  if (asio_call::getSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) ==
      asio_error::kOK) {
    time.timeInfo.flags =
        asio_time_flags::kSystemTimeValid | asio_time_flags::kSamplePositionValid;
  }
  onBufferSwitchTimeInfo(&time, halfIndex, processNow);
}

ASIOTime* __cdecl onBufferSwitchTimeInfo(ASIOTime* time, long halfIndex, ASIOBool) {
  if (ASIODriver* target = asioCallbackTarget.load()) {
    const DWORD outer = switchThread.exchange(GetCurrentThreadId());
    target->handleBufferSwitch(time, halfIndex);
    switchThread = outer;
  }
  return nullptr;
}

// The callbacks below may run on the driver's own thread, inside the
// driver: they record and wake, and never call the driver back.
void __cdecl onSampleRateDidChange(ASIOSampleRate rate) {
  if (ASIODriver* target = asioCallbackTarget.load()) target->rateChangedByDriver(rate);
}

namespace {
void request(uint32_t what) {
  if (ASIODriver* target = asioCallbackTarget.load()) target->requestFromDriver(what);
}
}  // namespace

long __cdecl onAsioMessage(long selector, long value, void*, double*) {
  using namespace asio_selector;
  switch (selector) {
    case kSelectorSupported:
      // Yes only for what is really done; time code and input monitoring
      // are not.
      return (value == kEngineVersion || value == kResetRequest || value == kBufferSizeChange ||
              value == kResyncRequest || value == kLatenciesChanged || value == kSupportsTimeInfo)
                 ? 1
                 : 0;
    case kEngineVersion:
      return 2;
    case kResetRequest:
    case kBufferSizeChange:
      request(ASIODriver::kReloadRequest);
      return 1;
    case kResyncRequest:
      if (ASIODriver* target = asioCallbackTarget.load()) target->noteResync();
      return 1;
    case kLatenciesChanged:
      request(ASIODriver::kLatenciesRequest);
      return 1;
    case kSupportsTimeInfo:
      return 1;
    default:
      // kSupportsTimeCode and anything unknown.
      return 0;
  }
}

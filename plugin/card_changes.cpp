#include "plugin/card_changes.h"

#include <atomic>

#include "dialog/settings_dialog.h"
#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"

namespace {

std::atomic<int32_t> toldFrameSize{-1};
std::atomic<int32_t> toldSampleRate{-1};
std::atomic<int32_t> toldFramesPerBlock{-1};

// A start's report, held from inside the start until its caller has left
// the process-wide lock: each starting thread's own, so that a reload or a
// start on another thread once the lock is free reports as always.
struct HeldShape {
  bool holding = false;
  bool reported = false;
  bool holdsTriggers = false;
  int32_t frames = 0;
  int32_t rate = 0;
  bool blockHeld = false;
  int32_t framesPerBlock = 0;
};
thread_local HeldShape heldShape;
// Held reports that tell the host something new: no trigger may reach the
// host before it has heard them.
std::atomic<int32_t> triggerHolds{0};
std::atomic<HWND> requestWindow{nullptr};
// The dialogs of the live instances: a request window that goes hands its
// part to one of the others.
std::atomic<HWND> instanceWindows[2] = {};
// Set around run control, which a host may call from its engine thread,
// and around serving a driver's requests on the dialog's thread.
std::atomic<PlugIn*> reportingInstance{nullptr};

// No trigger reaches the host before it has heard the news it is held for.
void holdTriggers(HeldShape& held) {
  if (held.holdsTriggers) return;
  held.holdsTriggers = true;
  ++triggerHolds;
}

// Reports concern the back-end in use; a request left over from a run of
// another back-end after a change of back-end tells the host nothing.
PlugIn* reporter(int32_t kind) {
  return activeDriverKind.load() == kind ? reportingInstance.load() : nullptr;
}

}  // namespace

namespace card_changes {

namespace {
std::atomic<int32_t> unwokenRequest{driver_kind::kNone};
}  // namespace

void wakeForRequests(int32_t kind) {
  HWND window = requestWindow.load();
  if (window && PostMessageA(window, WM_APP_DRIVERREQUEST, static_cast<WPARAM>(kind), 0)) return;
  // No window heard it (none noted, or its thread ended and took it): the
  // next host call serves the back-end that asked.
  unwokenRequest = kind;
}

int32_t takeUnwokenRequest() { return unwokenRequest.exchange(driver_kind::kNone); }

void reloadBegins(int32_t kind) {
  PlugIn* instance = reporter(kind);
  if (!instance || HeldReloadReports::keep(HeldReloadReports::Kind::kBegins)) return;
  instance->sendToHost(host_message::kFramePanel, 0, 0);
}

void reloadEnds(int32_t kind) {
  PlugIn* instance = reporter(kind);
  if (!instance || HeldReloadReports::keep(HeldReloadReports::Kind::kEnds)) return;
  instance->sendToHost(host_message::kFramePanel, 1, 0);
}

namespace {
void reportShape(PlugIn* instance, int32_t frames, int32_t rate) {
  const int32_t toldFrames = toldFrameSize.load();
  if (toldFrames >= 0 && frames != toldFrames) {
    instance->sendToHost(host_message::kFrameSizeReport, 1, reinterpret_cast<intptr_t>(&frames));
  }
  const int32_t toldRate = toldSampleRate.load();
  if (toldRate >= 0 && rate != toldRate) {
    instance->sendToHost(host_message::kSampleRateReport, 1, reinterpret_cast<intptr_t>(&rate));
  }
}
}  // namespace

void shapeInForce(int32_t kind, int32_t frames, int32_t rate) {
  PlugIn* instance = reporter(kind);
  if (!instance) return;
  HeldShape& held = heldShape;
  if (held.holding) {
    held.reported = true;
    held.frames = frames;
    held.rate = rate;
    if (frames != toldFrameSize.load() || rate != toldSampleRate.load()) holdTriggers(held);
    return;
  }
  if (HeldReloadReports::keep(HeldReloadReports::Kind::kShape, frames, rate)) return;
  reportShape(instance, frames, rate);
}

namespace {
// The thread making the back-ends, and the block they told meanwhile (-1:
// none).
std::atomic<DWORD> makingThread{0};
std::atomic<int32_t> madeBlock{-1};
// Starts under way that hold their reports: a thread asks after its own
// hold only then, so that a thread that never starts a run keeps no
// per-thread state of the module's.
std::atomic<int32_t> startHolds{0};
}  // namespace

void holdBackEndsBlock() {
  madeBlock = -1;
  makingThread = GetCurrentThreadId();
}

void sendHeldBackEndsBlock() {
  makingThread = 0;
  const int32_t framesPerBlock = madeBlock.exchange(-1);
  if (framesPerBlock >= 0) {
    noteFramesPerBlockTold(framesPerBlock);
    sendToSharedHost(host_message::kFramesPerBlock, 1, framesPerBlock);
  }
}

bool holdFramesPerBlock(int32_t framesPerBlock) {
  if (makingThread.load() == GetCurrentThreadId()) {
    madeBlock = framesPerBlock;
    return true;
  }
  if (startHolds.load() == 0) return false;
  HeldShape& held = heldShape;
  if (!held.holding) return false;
  held.blockHeld = true;
  held.framesPerBlock = framesPerBlock;
  if (framesPerBlock != toldFramesPerBlock.load()) holdTriggers(held);
  return true;
}

void holdStartReports() {
  HeldShape& held = heldShape;
  if (!held.holding) ++startHolds;
  held = HeldShape{};
  held.holding = true;
}

void sendHeldStartReports(PlugIn* instance) {
  HeldShape& current = heldShape;
  const HeldShape held = current;
  current = HeldShape{};
  if (held.holding) --startHolds;
  if (held.blockHeld) {
    noteFramesPerBlockTold(held.framesPerBlock);
    sendToSharedHost(host_message::kFramesPerBlock, 1, held.framesPerBlock);
  }
  if (held.reported && instance) reportShape(instance, held.frames, held.rate);
  if (held.holdsTriggers) --triggerHolds;
}

bool triggersHeldBack() { return triggerHolds.load(std::memory_order_relaxed) > 0; }

void noteFramesPerBlockTold(int32_t framesPerBlock) { toldFramesPerBlock = framesPerBlock; }

void channelsMayHaveChanged(int32_t kind) {
  PlugIn* instance = reporter(kind);
  if (!instance || HeldReloadReports::keep(HeldReloadReports::Kind::kChannels)) return;
  instance->refreshAfterReload();
}

void runEndedByDriver(int32_t kind) {
  PlugIn* instance = reporter(kind);
  if (!instance || HeldReloadReports::keep(HeldReloadReports::Kind::kRunEnded)) return;
  UnlockSettingsAfterRun(instance->dialog);
}

namespace {
// The reports kept on the thread that holds the process-wide lock.
std::atomic<HeldReloadReports*> collectingReports{nullptr};
}  // namespace

HeldReloadReports::Collecting::Collecting(HeldReloadReports& reports) : outer_(nullptr) {
  reports.thread_ = GetCurrentThreadId();
  outer_ = collectingReports.exchange(&reports);
}

HeldReloadReports::Collecting::~Collecting() { collectingReports = outer_; }

bool HeldReloadReports::keep(Kind kind, int32_t frames, int32_t rate) {
  HeldReloadReports* reports = collectingReports.load();
  if (!reports || reports->thread_.load() != GetCurrentThreadId()) return false;
  if (reports->count_ == kMaxReports) return false;
  reports->reports_[reports->count_++] = Report{kind, frames, rate};
  return true;
}

void HeldReloadReports::send(PlugIn* instance) {
  const int count = count_;
  count_ = 0;
  for (int k = 0; k < count && instance && !instance->endedForHost(); ++k) {
    const Report& report = reports_[k];
    switch (report.kind) {
      case Kind::kBegins:
        instance->sendToHost(host_message::kFramePanel, 0, 0);
        break;
      case Kind::kShape:
        reportShape(instance, report.frames, report.rate);
        break;
      case Kind::kChannels:
        instance->refreshAfterReload();
        break;
      case Kind::kEnds:
        instance->sendToHost(host_message::kFramePanel, 1, 0);
        break;
      case Kind::kRunEnded:
        UnlockSettingsAfterRun(instance->dialog);
        break;
    }
  }
}

}  // namespace card_changes

void noteReportToHost(int32_t code, intptr_t value) {
  if (!value) return;
  if (code == host_message::kFrameSizeReport) toldFrameSize = *reinterpret_cast<const int32_t*>(value);
  if (code == host_message::kSampleRateReport) toldSampleRate = *reinterpret_cast<const int32_t*>(value);
}

int32_t lastToldFrameSize() { return toldFrameSize.load(); }
int32_t lastToldSampleRate() { return toldSampleRate.load(); }

void forgetToldShape() {
  toldFrameSize = -1;
  toldSampleRate = -1;
  toldFramesPerBlock = -1;
}

void setRequestWindow(HWND window) { requestWindow = window; }

void noteInstanceWindow(HWND window) {
  if (!window) return;
  for (std::atomic<HWND>& slot : instanceWindows) {
    HWND none = nullptr;
    if (slot.compare_exchange_strong(none, window)) return;
  }
}

void eachInstanceWindow(void (*visit)(HWND window)) {
  for (std::atomic<HWND>& slot : instanceWindows) {
    if (HWND window = slot.load()) visit(window);
  }
}

void forgetRequestWindow(HWND window) {
  if (!window) return;
  HWND heir = nullptr;
  for (std::atomic<HWND>& slot : instanceWindows) {
    HWND expected = window;
    if (!slot.compare_exchange_strong(expected, nullptr) && expected) heir = expected;
  }
  // The run of the instance that goes may stream on for the other one: a
  // driver's request, and one whose wake-up went to the window that goes,
  // reaches that one's window. The run that streams on is the back-end's
  // in use.
  HWND expected = window;
  if (requestWindow.compare_exchange_strong(expected, heir) && heir) {
    PostMessageA(heir, WM_APP_DRIVERREQUEST, static_cast<WPARAM>(activeDriverKind.load()), 0);
  }
}

namespace {
// The scopes under way, innermost first; only under the process-wide lock.
ReportingInstance* innermostScope = nullptr;
}  // namespace

ReportingInstance::ReportingInstance(PlugIn* instance)
    : previous_(reportingInstance.exchange(instance)), outer_(innermostScope) {
  innermostScope = this;
}

ReportingInstance::~ReportingInstance() {
  innermostScope = outer_;
  reportingInstance = previous_;
}

void ReportingInstance::forget(PlugIn* instance) {
  PlugIn* expected = instance;
  reportingInstance.compare_exchange_strong(expected, nullptr);
  for (ReportingInstance* scope = innermostScope; scope; scope = scope->outer_) {
    if (scope->previous_ == instance) scope->previous_ = nullptr;
  }
}

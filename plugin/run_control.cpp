// Starting and stopping the shared back-end with the host's runs, keeping the
// host informed of frame size, rate and pins, and the host's control messages.
// Only the owner instance acts on the shared back-end.
#include <cstring>
#include <memory>
#include <new>

#include "dialog/settings_dialog.h"
#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"
#include "drivers/device_choice.h"
#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "plugin/card_changes.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"

namespace {

bool activeDriverRunning() {
  GenericDriver* driver = activeDriver();
  return driver && driver->isRunning();
}

}  // namespace

bool PlugIn::isOwner() { return sendToHost(host_message::kOwnerQuery, 1, 0) == ownerContext; }

void PlugIn::StartProcessing() {
  serviceUnwokenRequests();
  LockSettingsForRun(dialog);
  readPosition = 0;
  writePosition = 0;
  bool started = true;
  bool starting = false;
  // Asked before the lock is taken: the host is not called under it.
  const bool owner = activeDriver() && isOwner();
  {
    // A second caller finds the back-end running: it is started once. The
    // choice of back-end and its state are looked at and acted on in one
    // hold.
    BackEndLock lock;
    GenericDriver* driver = activeDriver();
    if (driver) {
      if (!driver->isRunning() && owner) {
        starting = true;
        card_changes::holdStartReports();
        // A back-end that asks for something to be done on the host's
        // thread wakes the owner's window; what start finds changed is
        // reported through the owner.
        setRequestWindow(dialog);
        ReportingInstance reporting(this);
        started = driver->start() != 0;
      }
    }
  }
  if (starting) card_changes::sendHeldStartReports(this);
  // A back-end that could not start holds nothing: the settings are as free
  // as after a run, so that another driver or device can be chosen.
  if (!started) UnlockSettingsAfterRun(dialog);
}

void PlugIn::refreshAfterReload() {
  setPinsForRole();
  ShowFrameSize(dialog);
  FillSampleRateList(dialog);
  sendToHost(host_message::kControlMessage, control_code::kBackEndChanged, 0);
}

void PlugIn::serviceDriverRequests(HWND window, int32_t kind) {
  // A Destroy on another thread while the host hears the reports ends the
  // instance for the host, but the hold's end frees it (and the back-ends
  // the last instance's end would take).
  PlugIn* instance = holdFromDialog(window);
  if (!instance) return;
  instance->carryOutRequests(kind);
  instance->releaseDialogHold();
}

void PlugIn::serviceUnwokenRequests() {
  const int32_t kind = card_changes::takeUnwokenRequest();
  if (kind == driver_kind::kNone) return;
  GenericDriver* driver = backEndOfKind(kind).driver;
  if (!driver) return;
  // Inside the back-end's trigger the service would wait for a lock whose
  // holder may wait for this thread, and inside a start, stop or reload of
  // this thread's it would act in their middle: it waits for the next call.
  if (driver->streamsOnThisThread() || BackEndLock::heldByThisThread()) {
    card_changes::wakeForRequests(kind);
    return;
  }
  holdAsCommand();
  carryOutRequests(kind);
  releaseDialogHold();
}

void PlugIn::carryOutRequests(int32_t kind) {
  card_changes::HeldReloadReports reports;
  bool resumes = false;
  {
    BackEndLock lock;
    GenericDriver* driver = backEndOfKind(kind).driver;
    if (!driver || endedForHost()) return;
    ReportingInstance reporting(this);
    card_changes::HeldReloadReports::Collecting collecting(reports);
    resumes = driver->serviceRequests();
  }
  reports.send(this);
  if (!resumes) return;
  // The run a reload stopped goes on only for a host that still processes,
  // through an instance it has not ended meanwhile (ended under the lock: a
  // host that destroys it during the question is not streamed to after).
  const bool processing = !endedForHost() &&
                          sendToSharedHost(host_message::kProcessingQuery, -2, 0) != 0;
  PlugIn* reporter = nullptr;
  {
    BackEndLock lock;
    GenericDriver* driver = backEndOfKind(kind).driver;
    if (!driver) return;
    reporter = endedForHost() ? nullptr : this;
    const bool goesOn = processing && reporter && activeDriverKind.load() == kind;
    // What the resume tells goes as a start's does: its shape and block
    // before any trigger reaches the host.
    ReportingInstance reporting(reporter);
    card_changes::HeldReloadReports::Collecting collecting(reports);
    card_changes::holdStartReports();
    driver->resumeAfterRequests(goesOn);
  }
  card_changes::sendHeldStartReports(reporter);
  reports.send(this);
}

int32_t PlugIn::cardSide() const {
  return role == instance_role::kCardOutput ? card_side::kOutput : card_side::kInput;
}

void PlugIn::StopProcessing() {
  serviceUnwokenRequests();
  // Asked before the lock is taken: the host is not called under it.
  const int32_t processing =
      activeDriver() ? sendToHost(host_message::kProcessingQuery, -2, 0) : -1;
  // A stop that does not act takes no lock: it never waits behind another
  // thread's start, reload or driver call.
  if (processing == 0 && ownerContext == homeContext) {
    // Inside the back-end's trigger the lock is only tried: its holder may
    // be stopping or reloading the back-end and waiting for this very thread
    // to return. The back-end outlives this call then, since its end waits
    // for the switch that made it.
    GenericDriver* streaming = activeDriver();
    BackEndLock lock(!(streaming && streaming->streamsOnThisThread()));
    // One rule for every back-end: a stop releases whatever the run left,
    // also a run that ended by itself (its thread heard that the host no
    // longer processes) and so no longer counts as running.
    if (GenericDriver* driver = activeDriver()) {
      if (!lock.held()) {
        driver->endRunWithoutLock();
      } else if (driver->running || driver->awaitsResume()) {
        driver->stop();
      }
    }
  }
  UnlockSettingsAfterRun(dialog);
}

void PlugIn::SyncHostWithDriver() {
  if (activeDriverKind.load() == driver_kind::kNone) return;

  if (sendToHost(host_message::kProcessingQuery, 0, 0) == 0 && isOwner()) {
    GenericDriver* driver = activeDriver();
    if (driver) {
      int32_t frames = driver->getFrameSize();
      int32_t rate = driver->getSampleRate();
      sendToHost(host_message::kFrameSizeReport, 1, reinterpret_cast<intptr_t>(&frames));
      sendToHost(host_message::kSampleRateReport, 1, reinterpret_cast<intptr_t>(&rate));
    }
  }
  setPinsForRole();
}

int PlugIn::SetRole(int r) {
  // The role list offers only a free role; the host's property can ask for
  // anything. A role that is not 0 or 1, or that the other instance holds,
  // would leave two instances on one side or a bit in RoleMask nobody clears.
  const bool heldByOther = r != role && (RoleMask.load() & (1 << (r & 1)));
  if ((r != instance_role::kCardOutput && r != instance_role::kCardInput) || heldByOther) {
    return 0;
  }
  moveToRole(r);
  setPinsForRole(PinOrder::kRoleSideFirst);

  SelectRoleEntry(dialog, r);
  UpdateControlStates(dialog);
  // A side that chooses its own device lists that side's devices.
  if (DeviceChoice* choice = activeBackEnd().choice; choice && choice->choosesPerSide()) {
    FillDriverList(dialog);
  }
  return sendToHost(host_message::kPropertyChanged, control_code::kRole, 0);
}

void PlugIn::announceBackEnd() {
  SyncHostWithDriver();
  sendToHost(host_message::kControlMessage, control_code::kBackEndChanged,
             reinterpret_cast<intptr_t>(&activeDriverKind));
  UpdateControlStates(dialog);
  ShowFrameSize(dialog);
  FillDriverList(dialog);
  FillSampleRateList(dialog);
}

bool PlugIn::changeBackEnd(int32_t kind) {
  if (!isBackEnd(kind)) return false;
  if (kind == activeDriverKind.load()) return false;
  {
    // A back-end that streams must stay stoppable: StopProcessing and the
    // last destruction stop only the kind in force, so the kind does not
    // change while the active back-end runs, nor while another thread starts
    // or stops it (the change is refused then, as while it runs: the dialog's
    // thread never waits here for a run's start).
    BackEndLock lock(false);
    if (!lock.held() || activeDriverRunning() || settingsHeldByPanelWait()) return false;
    activeDriverKind = kind;
    if (GenericDriver* driver = activeDriver()) driver->becomesActive();
  }
  announceBackEnd();
  return true;
}

void PlugIn::useEntry(int position) {
  DeviceChoice* choice = activeBackEnd().choice;
  if (!choice) return;
  if (choice->chooseEntry(cardSide(), position) != DeviceChoice::Chosen::kCardChanged) return;
  SyncHostWithDriver();
  sendToHost(host_message::kControlMessage, control_code::kBackEndChanged, 0);
  FillSampleRateList(dialog);
  ShowFrameSize(dialog);
}

// Every entry of that name, letter case aside, is used in turn, as if the
// user chose it. The names are the back-end's own, not the dialog's list,
// which then shows the driver in force (filled on the dialog's thread).
void PlugIn::selectASIODriverByName(const char* name) {
  if (activeDriverKind.load() != driver_kind::kASIO || !name || settingsHeldByPanelWait()) return;
  DeviceChoice* choice = activeBackEnd().choice;
  if (!choice) return;
  std::unique_ptr<ChoiceEntries> entries(new (std::nothrow) ChoiceEntries);
  if (!entries) return;
  choice->listEntries(cardSide(), *entries);
  bool used = false;
  for (int i = 0; i < entries->count; ++i) {
    if (lstrcmpiA(entries->names[i], name) != 0) continue;
    useEntry(i);
    used = true;
  }
  if (used) FillDriverList(dialog);
}

// The host adopts the value it is told. A request that differs from what was
// in force is answered with what is in force now, taken or refused (not
// positive, or the back-end streaming), so the host never runs on a value
// the card does not use.
void PlugIn::reportInForce(int32_t message, int32_t requested, int32_t old, int32_t inForce) {
  if (requested == old && inForce == old) return;
  sendToHost(message, 1, reinterpret_cast<intptr_t>(&inForce));
}

void PlugIn::OnControlMessage(int code, void* value, int) {
  serviceUnwokenRequests();
  const int32_t* number = static_cast<const int32_t*>(value);
  switch (code) {
    case control_code::kSampleRate: {
      GenericDriver* driver = activeDriver();
      if (driver && number) {
        const int32_t old = driver->getSampleRate();
        driver->setSampleRate(*number);
        reportInForce(host_message::kSampleRateReport, *number, old, driver->getSampleRate());
      }
      sendToHost(host_message::kPropertyChanged, control_code::kSampleRate, 0);
      break;
    }
    case control_code::kFrameSize: {
      // Only a typed frame size is taken from the host; a driver whose own
      // panel chooses its buffer size is not asked, and a host asking for
      // another size hears the size in force and keeps to it.
      GenericDriver* driver = activeDriver();
      if (driver && number && driver->frameSizeSource() == FrameSizeSource::kTyped) {
        const int32_t old = driver->getFrameSize();
        driver->setFrameSize(*number);
        reportInForce(host_message::kFrameSizeReport, *number, old, driver->getFrameSize());
      } else if (driver && number) {
        const int32_t inForce = driver->getFrameSize();
        reportInForce(host_message::kFrameSizeReport, *number, inForce, inForce);
      }
      sendToHost(host_message::kPropertyChanged, control_code::kFrameSize, 0);
      break;
    }
    case control_code::kOwnerContext:
      if (number) ownerContext = *number;
      UpdateControlStates(dialog);
      break;
    case control_code::kBackEndChanged:
      // The other instance chose the kind in force: it is in use here too.
      if (GenericDriver* driver = activeDriver()) driver->becomesActive();
      UpdateControlStates(dialog);
      SyncHostWithDriver();
      ShowFrameSize(dialog);
      FillDriverList(dialog);
      FillSampleRateList(dialog);
      break;
    case control_code::kRole:
      if (number) SetRole(*number);
      break;
    case control_code::kSelectASIODriverByName:
      selectASIODriverByName(static_cast<const char*>(value));
      break;
    case control_code::kBackEnd:
      if (number && changeBackEnd(*number)) {
        sendToHost(host_message::kPropertyChanged, control_code::kBackEnd, 0);
      }
      break;
    default:
      break;
  }
}

void PlugIn::OnSampleRateNotice(int, int mode) {
  if (mode != 1) return;
  GenericDriver* driver = activeDriver();
  SelectSampleRateEntry(dialog, driver ? driver->getSampleRate() : 0);
}

void PlugIn::OnFrameSizeNotice(int, int mode) {
  if (mode == 1) ShowFrameSize(dialog);
}

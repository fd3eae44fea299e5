#include "plugin/plug_in.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "dialog/settings_dialog.h"
#include "drivers/back_end_lock.h"
#include "drivers/card_client.h"
#include "drivers/card_port.h"
#include "drivers/driver_state.h"
#include "plugin/card_changes.h"
#include "plugin/card_client.h"
#include "plugin/process_state.h"
#include "plugin/slim_lock.h"

namespace {

constexpr int32_t kEffectType = 75;

// The dialog commands' holds, taken and counted in one step against an
// instance's end: a slim lock of the system's, which needs no runtime state
// on the host's threads and is never held across a call out.
SRWLOCK dialogHoldLock = SRWLOCK_INIT;
std::atomic<int32_t> dialogCommandsHolding{0};
std::atomic<bool> backEndsLeftToDialogCommands{false};

// Called by the last instance's end: true when a dialog command runs, whose
// end then destroys the back-ends it may be using.
bool backEndsLeftToDialogCommand() {
  SlimLockHold lock(dialogHoldLock);
  if (dialogCommandsHolding.load() == 0) return false;
  backEndsLeftToDialogCommands = true;
  return true;
}

}  // namespace

void copyEffectName(char* name) {
  static const char kName[kEffectNameBytes] = "Sonbridge";  // zero-padded to 12
  std::memcpy(name, kName, kEffectNameBytes);
}

extern "C" void __cdecl GetInfoEffect(char* name, int32_t* effectType, int32_t* info) {
  if (name) copyEffectName(name);
  if (effectType) *effectType = kEffectType;
  if (info) {
    info[0] = 0;
    info[1] = 0;
    info[3] = 8;
    info[4] = 1;
  }
}

extern "C" OzoEffect* __cdecl LoadEffect(HostCallback callback, int32_t hostValue,
                                         HWND hostWindow) {
  void* memory = ::operator new(sizeof(PlugIn), std::nothrow);
  if (!memory) return nullptr;
  int32_t role = instance_role::kCardOutput;
  {
    // The place among the live instances, the back-ends it needs and its
    // role are taken in one hold, and the last instance's end gives the
    // back-ends back in the hold that counts it gone: a host that ends one
    // project on a worker while it opens the next gets neither a third
    // instance nor one whose back-ends are being destroyed.
    BackEndLock lock;
    if (liveInstanceCount.load() >= PlugIn::kMaxLiveInstances) {
      ::operator delete(memory);
      return nullptr;
    }
    ++liveInstanceCount;
    if (!sharedHostCallback.load()) sharedHostCallback = callback;
    // A back-end made now tells its block once the lock is free.
    card_changes::holdBackEndsBlock();
    createBackEnds(hostWindow, &hostCardClient);
    role = PlugIn::takeFreeRole();
  }
  card_changes::sendHeldBackEndsBlock();
  return new (memory) PlugIn(callback, hostValue, hostWindow, role);
}

// Made by LoadEffect only, which has counted it, made the back-ends and
// taken its role.
PlugIn::PlugIn(HostCallback callback, int32_t value, HWND window, int32_t takenRole)
    : OzoEffect(callback, value, window) {
  ownerContext = -1;
  silencePending = false;
  role = takenRole;

  readPosition = 0;
  writePosition = 0;

  homeContext = sendToHost(host_message::kOwnerQuery, 1, 0);
  ownerContext = sendToHost(host_message::kNewOwnerContext, 1, 0);
  sendToHost(host_message::kControlMessage, control_code::kOwnerContext,
             reinterpret_cast<intptr_t>(&ownerContext));

  dialog = CreateSettingsDialog(this);
  noteInstanceWindow(dialog);
}

void PlugIn::tearDown() {
  {
    // A reload or a start under way on another thread reports through this
    // instance and finds it through its dialog: it ends before anything
    // here goes, and finds neither afterwards.
    BackEndLock lock;
    endedForHost_ = true;
    ReportingInstance::forget(this);
    forgetRequestWindow(dialog);
    DetachSettingsDialog(dialog);
  }
  // The dialog goes with its instance, so no dialog event can reach a
  // destroyed instance and a host that creates instances for hours leaks no
  // windows.
  DestroySettingsDialog(dialog);
  dialog = nullptr;

  releaseRole();

  ownerContext = sendToHost(host_message::kOwnerContextLeft, 1, 0);
  sendToHost(host_message::kControlMessage, control_code::kOwnerContext,
             reinterpret_cast<intptr_t>(&ownerContext));

  BackEndLock lock;
  if (--liveInstanceCount != 0) return;
  if (backEndsLeftToDialogCommand()) return;
  destroyBackEnds();
  forgetToldShape();
}

PlugIn* PlugIn::holdFromDialog(HWND window) {
  // The teardown cuts the dialog's link before its end asks after holds:
  // a command either finds the link cut or holds before that question.
  SlimLockHold lock(dialogHoldLock);
  PlugIn* instance = DialogInstance(window);
  if (!instance) return nullptr;
  ++instance->dialogHolds_;
  ++dialogCommandsHolding;
  return instance;
}

void PlugIn::holdAsCommand() {
  SlimLockHold lock(dialogHoldLock);
  ++dialogHolds_;
  ++dialogCommandsHolding;
}

void PlugIn::releaseDialogHold() {
  int32_t flags = -1;
  bool endBackEnds = false;
  {
    SlimLockHold lock(dialogHoldLock);
    if (--dialogHolds_ == 0) flags = heldEndFlags_.exchange(-1);
    if (--dialogCommandsHolding == 0) endBackEnds = backEndsLeftToDialogCommands.exchange(false);
  }
  if (endBackEnds) {
    // Unless a new instance came meanwhile, which uses them.
    BackEndLock lock;
    if (liveInstanceCount.load() == 0) {
      destroyBackEnds();
      forgetToldShape();
    }
  }
  if (flags >= 0) freeMemory(flags);
}

bool PlugIn::freeLeftToDialogCommand(int flags) {
  SlimLockHold lock(dialogHoldLock);
  if (dialogHolds_.load() == 0) return false;
  heldEndFlags_ = flags;
  return true;
}

// RoleMask keeps bit r while an instance holds role r; only these three
// write it.
int32_t PlugIn::takeFreeRole() {
  const int32_t free = (RoleMask.load() & 1) ? instance_role::kCardInput : instance_role::kCardOutput;
  RoleMask.fetch_or(1 << free);
  return free;
}

void PlugIn::releaseRole() { RoleMask.fetch_and(~(1 << role)); }

void PlugIn::moveToRole(int32_t r) {
  releaseRole();
  role = r;
  RoleMask.fetch_or(1 << role);
}

// A back-end that does not exist offers no channels to count: the pins stay.
void PlugIn::setPinsForRole(PinOrder order) {
  CardPort* port = activePort();
  if (!port) return;
  const bool output = role == instance_role::kCardOutput;
  const int inputs = output ? port->channelsOn(card_side::kOutput) : 0;
  const int outputs = output ? 0 : port->channelsOn(card_side::kInput);
  const bool outputsFirst = order == PinOrder::kRoleSideFirst && !output;
  if (outputsFirst && GetOutputPinCount() != outputs) SetOutputPinCount(outputs, 0);
  if (GetInputPinCount() != inputs) SetInputPinCount(inputs, 0);
  if (!outputsFirst && GetOutputPinCount() != outputs) SetOutputPinCount(outputs, 0);
}

OzoEffect* PlugIn::Destroy(int flags) {
  if (settingsHeldByPanelWait() && holdDestroy(flags)) return this;
  end(flags);
  return this;
}

void PlugIn::end(int flags) {
  tearDown();
  if (!freeLeftToDialogCommand(flags)) freeMemory(flags);
}

void PlugIn::freeMemory(int flags) {
  this->~PlugIn();
  if (flags & 1) ::operator delete(this);
}

bool PlugIn::settingsHeldByPanelWait() { return settingsHeldByBackEnd(); }

namespace {
// Destroys that came during the vendor panel's wait: at most one for each
// live instance.
struct HeldDestroy {
  std::atomic<PlugIn*> instance{nullptr};
  std::atomic<int> flags{0};
};
HeldDestroy heldDestroys[PlugIn::kMaxLiveInstances];
}  // namespace

bool PlugIn::holdDestroy(int flags) {
  for (HeldDestroy& held : heldDestroys) {
    PlugIn* none = nullptr;
    if (!held.instance.compare_exchange_strong(none, this)) continue;
    held.flags = flags;
    // The host counts the instance gone: its dialog acts on it no more.
    DetachSettingsDialog(dialog);
    return true;
  }
  return false;
}

void PlugIn::endInstancesHeldByPanelWait() {
  if (settingsHeldByPanelWait()) return;
  for (HeldDestroy& held : heldDestroys) {
    const int flags = held.flags.load();
    if (PlugIn* instance = held.instance.exchange(nullptr)) instance->end(flags);
  }
}

void PlugIn::GetName(char* name) {
  if (name) copyEffectName(name);
}

bool PlugIn::GetPinName(int index, int direction, char* text) {
  // The host's buffer size is not passed; the longest text, "ChOut -2147483648",
  // takes 18 bytes.
  if (text && direction == 0) std::sprintf(text, "ChIn %d ", index);
  if (text && direction == 1) std::sprintf(text, "ChOut %d", index);
  return true;
}

int PlugIn::GetPinFormat(int index, int direction, PinFormatRecord* record) {
  if (direction != 0 && direction != 1) return -1;
  const int32_t size = sendToHost(host_message::kPinFormatSize, 0, 1);
  if (record) {
    record->word[1] = 2;
    reinterpret_cast<uint8_t*>(&record->word[2])[0] = 0;
    record->word[3] = size;
    record->word[4] = size;
  }
  return direction;
}

HWND PlugIn::GetWindow() { return dialog; }

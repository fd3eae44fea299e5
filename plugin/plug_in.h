// PlugIn: the module's one effect. Each instance is one side of the sound
// card: the card output side (role 0) or the card input side (role 1).
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/ozo_effect.h"

struct BackEndOffer;
struct RecordRequest;

class PlugIn : public OzoEffect {
 public:
  static constexpr int32_t kMaxLiveInstances = 2;
  // Marks the free role taken and answers it; LoadEffect calls it under the
  // process-wide lock before it makes the instance.
  static int32_t takeFreeRole();

  PlugIn(HostCallback callback, int32_t hostValue, HWND hostWindow, int32_t takenRole);

  OzoEffect* Destroy(int flags) override;
  void GetName(char* name) override;
  void StartProcessing() override;                                     // run_control
  int Process(PinRecord** inputs, PinRecord** outputs, uint8_t* flags) override;  // frame_transfer
  void StopProcessing() override;                                      // run_control
  bool GetPinName(int index, int direction, char* text) override;
  void OnControlMessage(int code, void* value, int unused) override;   // run_control
  int GetPinFormat(int index, int direction, PinFormatRecord* record) override;
  HWND GetWindow() override;
  void OnSampleRateNotice(int unused, int mode) override;              // run_control
  void OnFrameSizeNotice(int unused, int mode) override;               // run_control
  int OnHostEvent(int kind, int code, int a, int b) override;          // frame_transfer
  int GetPropertyValue(int id, int32_t* value) override;               // properties
  void SaveSettings() override;                                        // properties
  void LoadSettings() override;                                        // properties
  void DeclareProperties() override;                                   // properties

  // Reports the active back-end's frame size and rate to the host (owner
  // only, and only while the host is not processing) and sets the pin counts
  // for this instance's role.
  void SyncHostWithDriver();
  // Moves the instance to role r and sets its pins for it; answers the
  // host's answer to message 29.
  int SetRole(int r);
  // Makes `kind` the active back-end and tells the other instance; refused
  // (false) for an unknown kind, the kind in force, or while the active
  // back-end streams.
  bool changeBackEnd(int32_t kind);
  // The owner rule: the host's answer to message 15 equals ownerContext.
  bool isOwner();

  // While the vendor panel's wait dispatches this thread's messages, the
  // driver whose panel is open and the instance that opened it are in use
  // further up the stack: changes of back-end or driver and "Set" are
  // refused, and a Destroy is held until the wait is over.
  static bool settingsHeldByPanelWait();
  // Carries out the Destroys held during a wait that has ended; called where
  // the wait was entered, once nothing there uses an instance any more.
  static void endInstancesHeldByPanelWait();
  // Uses entry `position` of the back-end in use's listing for this
  // instance's card side, as the dialog's choice does. When that changes the
  // card at once (an ASIO driver is loaded and read), the host and the other
  // instance are told and the rates and frame size shown afresh.
  void useEntry(int position);
  // Woken through a dialog's window: carries out what the back-end of
  // `kind` asked for, reporting through that dialog's instance if it still
  // has one.
  static void serviceDriverRequests(HWND window, int32_t kind);
  // A dialog command holds the instance its window links to while it runs
  // (null when it links to none): a Destroy from another thread meanwhile
  // ends the instance for the host at once, but the last hold's end frees
  // it, on the dialog's thread; the back-ends the last instance's end would
  // destroy wait for every command's end the same way.
  static PlugIn* holdFromDialog(HWND window);
  // The same hold for a caller that already has the instance.
  void holdAsCommand();
  void releaseDialogHold();
  // From the start of its Destroy: the host counts the instance gone, and
  // nothing more is sent through it.
  bool endedForHost() const { return endedForHost_.load(); }
  // A request whose wake-up found no window to go to (the thread that owned
  // the dialogs has ended) is served at the next host call, on its thread.
  void serviceUnwokenRequests();
  // The card side this instance's role uses (card_side bits).
  int32_t cardSide() const;
  // After the driver was loaded again: this instance's pins and dialog, and
  // the other instance told as after a change of driver (133 with 1025).
  void refreshAfterReload();

  int32_t role;
  int32_t ownerContext;
  int32_t homeContext;
  bool silencePending;
  int32_t readPosition;
  int32_t writePosition;
  // The dialog refreshes other threads asked for that its thread has not
  // carried out yet (dialog_refresh bits).
  std::atomic<uint32_t> refreshesPosted{0};

 private:
  ~PlugIn() = default;
  void tearDown();
  // What the back-end of `kind` asked for, through this instance, which the
  // caller holds: carried out under the lock, the host told after it.
  void carryOutRequests(int32_t kind);
  void end(int flags);
  void freeMemory(int flags);
  // After the teardown: true when a dialog command holds the instance, which
  // is then freed with `flags` at the hold's end.
  bool freeLeftToDialogCommand(int flags);
  bool holdDestroy(int flags);
  // The role bookkeeping: the instance takes the free role at birth (see
  // takeFreeRole), gives its role back at the end, and moves from one to the
  // other.
  void releaseRole();
  void moveToRole(int32_t r);
  // The pins of the instance's role: the back-end in use's channels on the
  // card side the role uses, none on the other; only a count that differs is
  // sent. The host hears the inputs first, except after a move to a new role,
  // where the side the role uses gets its pins before the other loses its.
  enum class PinOrder { kInputsFirst, kRoleSideFirst };
  void setPinsForRole(PinOrder order = PinOrder::kInputsFirst);
  void selectASIODriverByName(const char* name);
  // Message 137 or 138 after the host asked for `requested`.
  void reportInForce(int32_t message, int32_t requested, int32_t old, int32_t inForce);
  // A restored record: the entries it names for the back-end of `offer`,
  // and for a back-end whose shape the record keeps, its frame size, rate
  // and the role first.
  void restoreIdentities(const RecordRequest& request);
  void restoreWithShape(const RecordRequest& request);
  // After the back-end in force changed: reports it to the host, tells the
  // other instance (133 with 1025) and refreshes this dialog.
  void announceBackEnd();

  // Under the dialog-hold lock (plug_in.cpp): the commands holding this
  // instance, and the flags of a Destroy left to their end (-1: none).
  std::atomic<int32_t> dialogHolds_{0};
  std::atomic<int32_t> heldEndFlags_{-1};
  std::atomic<bool> endedForHost_{false};
};

static_assert(offsetof(PlugIn, role) == 48, "PlugIn's own fields follow the host's");

// The effect's name as the host reads it: "Sonbridge" and three zero bytes.
constexpr int kEffectNameBytes = 12;
void copyEffectName(char* name);

extern "C" {
// Name field of 12 bytes, effect type, optional five-word info record.
void __cdecl GetInfoEffect(char* name, int32_t* effectType, int32_t* info);
// Creates an instance, or answers null when two are alive or memory is short.
OzoEffect* __cdecl LoadEffect(HostCallback callback, int32_t hostValue, HWND hostWindow);
}

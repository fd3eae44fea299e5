// PlugIn: the module's one effect. Each instance is one side of the sound
// card: the card output side (role 0) or the card input side (role 1).
#pragma once

#include <cstdint>

#include "plugin/ozo_effect.h"

class PlugIn : public OzoEffect {
 public:
  static constexpr int32_t kMaxLiveInstances = 2;

  PlugIn(HostCallback callback, int32_t hostValue, HWND hostWindow);

  OzoEffect* Destroy(int flags) override;
  void GetName(char* name) override;
  bool GetPinName(int index, int direction, char* text) override;
  int GetPinFormat(int index, int direction, PinFormatRecord* record) override;
  HWND GetWindow() override;

  int32_t role;
  int32_t ownerContext;
  int32_t homeContext;
  bool silencePending;
  int32_t readPosition;
  int32_t writePosition;

 private:
  ~PlugIn() = default;
  void tearDown();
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

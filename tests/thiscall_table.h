// Calls an effect's operations the way a host built with Microsoft's compiler
// does: through the function pointers of the object's vtable, with the thiscall
// convention (object in ECX, callee pops the arguments).
#pragma once

#include <cstdint>

#define HOST_THISCALL __attribute__((thiscall))

template <class Result, class... Args>
Result callSlot(void* object, int slot, Args... args) {
  using Operation = Result(HOST_THISCALL*)(void*, Args...);
  void** vtable = *reinterpret_cast<void***>(object);
  return reinterpret_cast<Operation>(vtable[slot])(object, args...);
}

// The operations in the host's vtable order.
namespace slot {
enum : int {
  Destroy, GetName, StartProcessing, Process, StopProcessing, GetPinName, GetInputPinCount,
  GetOutputPinCount, SetInputPinCount, SetOutputPinCount, OnControlMessage, GetPropertyValue,
  GetPinFormat, GetWindow, Reserved1, Reserved2, Reserved3, SaveSettings, LoadSettings,
  OnSampleRateNotice, OnFrameSizeNotice, Reserved4, Reserved5, Reserved6, OnHostEvent,
  DeclareProperties, Count
};
}  // namespace slot

// The host's effect interface: 26 operations in a fixed vtable order, with the
// default bodies every effect inherits. The host calls them with Microsoft's
// thiscall convention, which MinGW's i686 g++ uses for member functions too.
//
// There is deliberately no virtual destructor: Microsoft's ABI puts a single
// deleting destructor in slot 0, where g++ would put two slots and shift every
// later operation. `Destroy` takes that slot instead.
#pragma once

#include <windows.h>

#include <cstdint>

#include "plugin/host_protocol.h"

class OzoEffect {
 public:
  OzoEffect(HostCallback callback, int32_t hostValue, HWND hostWindow);

  virtual OzoEffect* Destroy(int flags);
  virtual void GetName(char* name);
  virtual void StartProcessing();
  virtual int Process(PinRecord** inputs, PinRecord** outputs, uint8_t* flags);
  virtual void StopProcessing();
  virtual bool GetPinName(int index, int direction, char* text);
  virtual int GetInputPinCount();
  virtual int GetOutputPinCount();
  virtual int SetInputPinCount(int count, int extra);
  virtual int SetOutputPinCount(int count, int extra);
  virtual void OnControlMessage(int code, void* value, int unused);
  virtual int GetPropertyValue(int id, int32_t* value);
  virtual int GetPinFormat(int index, int direction, PinFormatRecord* record);
  virtual HWND GetWindow();
  virtual int Reserved1(int a);
  virtual int Reserved2(int a, int b, int c, int d, int e, int f, int g);
  virtual int Reserved3(int a, int b);
  virtual void SaveSettings();
  virtual void LoadSettings();
  virtual void OnSampleRateNotice(int unused, int mode);
  virtual void OnFrameSizeNotice(int unused, int mode);
  virtual void Reserved4(int a, int b, int c);
  virtual int Reserved5(int a, int b, int c);
  virtual int Reserved6(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                        int k);
  virtual int OnHostEvent(int kind, int code, int a, int b);
  virtual void DeclareProperties();

  // Sends one message to the host through this instance's callback.
  int32_t sendToHost(int32_t code, int32_t arg, intptr_t value);

  HostCallback hostCallback;
  int32_t hostReserved[3];
  bool hostFlag;
  int32_t hostValue;
  int32_t hostField1;
  int32_t hostField2;
  HWND hostWindow;
  int32_t hostField3;
  HWND dialog;

 protected:
  ~OzoEffect() = default;  // ended through Destroy, never through delete
};

// The host reads these fields at these offsets.
static_assert(sizeof(void*) == 4, "the host is a 32-bit process");
static_assert(offsetof(OzoEffect, hostCallback) == 4, "");
static_assert(offsetof(OzoEffect, hostReserved) == 8, "");
static_assert(offsetof(OzoEffect, hostFlag) == 20, "");
static_assert(offsetof(OzoEffect, hostValue) == 24, "");
static_assert(offsetof(OzoEffect, hostField1) == 28, "");
static_assert(offsetof(OzoEffect, hostField2) == 32, "");
static_assert(offsetof(OzoEffect, hostWindow) == 36, "");
static_assert(offsetof(OzoEffect, hostField3) == 40, "");
static_assert(offsetof(OzoEffect, dialog) == 44, "");
static_assert(sizeof(OzoEffect) == 48, "");

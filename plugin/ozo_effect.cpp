#include "plugin/ozo_effect.h"

#include <new>

#include "plugin/card_changes.h"

OzoEffect::OzoEffect(HostCallback callback, int32_t value, HWND window)
    : hostCallback(callback),
      hostFlag(false),
      hostValue(value),
      hostField1(0),
      hostField2(0),
      hostWindow(window),
      hostField3(2),
      dialog(nullptr) {}

int32_t OzoEffect::sendToHost(int32_t code, int32_t arg, intptr_t value) {
  noteReportToHost(code, value);
  return hostCallback ? hostCallback(this, code, arg, value) : 0;
}

OzoEffect* OzoEffect::Destroy(int flags) {
  this->~OzoEffect();
  if (flags & 1) ::operator delete(this);
  return this;
}

void OzoEffect::GetName(char*) {}
void OzoEffect::StartProcessing() {}
int OzoEffect::Process(PinRecord**, PinRecord**, uint8_t*) { return 1; }
void OzoEffect::StopProcessing() {}
bool OzoEffect::GetPinName(int, int, char*) { return false; }

int OzoEffect::GetInputPinCount() { return sendToHost(host_message::kGetInputPinCount, 0, 0); }
int OzoEffect::GetOutputPinCount() { return sendToHost(host_message::kGetOutputPinCount, 0, 0); }
int OzoEffect::SetInputPinCount(int count, int extra) {
  return sendToHost(host_message::kSetInputPinCount, count, extra);
}
int OzoEffect::SetOutputPinCount(int count, int extra) {
  return sendToHost(host_message::kSetOutputPinCount, count, extra);
}

void OzoEffect::OnControlMessage(int, void*, int) {}
int OzoEffect::GetPropertyValue(int, int32_t*) { return 0; }
int OzoEffect::GetPinFormat(int, int, PinFormatRecord*) { return 0; }
HWND OzoEffect::GetWindow() { return nullptr; }
int OzoEffect::Reserved1(int) { return 0; }
int OzoEffect::Reserved2(int, int, int, int, int, int, int) { return 1; }
int OzoEffect::Reserved3(int, int) { return 1; }
void OzoEffect::SaveSettings() {}
void OzoEffect::LoadSettings() {}
void OzoEffect::OnSampleRateNotice(int, int) {}
void OzoEffect::OnFrameSizeNotice(int, int) {}
void OzoEffect::Reserved4(int, int, int) {}
int OzoEffect::Reserved5(int, int, int) { return 0; }
int OzoEffect::Reserved6(int, int, int, int, int, int, int, int, int, int, int) { return 0; }
int OzoEffect::OnHostEvent(int, int, int, int) { return 0; }
void OzoEffect::DeclareProperties() {}

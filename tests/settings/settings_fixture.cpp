/*
 * Prepares two registered ASIO drivers and a fake DirectSound device each way, then gives tests
 * the means to drive plug-in instances and read them back. Control messages and saved bytes go in
 * through the instance and the host double; results come back from the host's store, its message
 * log, the dialog's controls and the shared ASIO driver. The back-end kind is global, so it is
 * reset both before a test and after its instances end.
 */
#include "tests/settings/settings_fixture.h"

#include <cstring>

#include "drivers/asio/asio_driver.h"

const GUID SettingsTest::kPlaybackId = {0x51A7E001, 0x1111, 0x4222, {0x83, 0x33, 1, 2, 3, 4, 5, 6}};
const GUID SettingsTest::kCaptureId = {0x51A7E002, 0x5555, 0x4666, {0x87, 0x77, 6, 5, 4, 3, 2, 1}};

void SettingsTest::SetUp() {
  ASIOTest::SetUp();
  // A fatal failure in the base returns only from the base's own SetUp, so it has to be checked
  // here.
  if (HasFatalFailure()) return;
  activeDriverKind = driver_kind::kNone;
  registerDriver(kAlpha, 0);
  registerDriver(kBeta, 1);
  // Index 1 matches the class Beta was registered with. Each figure set differs from Alpha's, so a
  // value read back tells which driver answered.
  test_driver::Behaviour& beta = behaviour(1);
  beta.inputChannels = 4;
  beta.outputChannels = 6;
  beta.setAllTypes(asio_sample_type::kInt16LSB);
  beta.preferredSize = 512;
  beta.sampleRate = 44100;
  beta.inputLatency = 300;
  beta.outputLatency = 700;
  world.addPlaybackDevice(kPlaybackId);
  world.addCaptureDevice(kCaptureId);
}

void SettingsTest::TearDown() {
  endInstances();
  ASIOTest::TearDown();
}

void SettingsTest::endInstances() {
  for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
  activeDriverKind = driver_kind::kNone;
}

PlugIn* SettingsTest::create() {
  PlugIn* instance = asPlugIn(host.create(plugin));
  HostDouble::pumpMessages();
  return instance;
}

void SettingsTest::chooseBackEnd(PlugIn* instance, int32_t kind) {
  instance->OnControlMessage(control_code::kBackEnd, &kind, 0);
}

std::vector<uint8_t> SettingsTest::save(PlugIn* instance) {
  // Emptied first, so a save that writes nothing returns an empty record, not an earlier one.
  host.setSavedSettings(instance, {});
  instance->SaveSettings();
  return host.savedSettings(instance);
}

void SettingsTest::load(PlugIn* instance, const std::vector<uint8_t>& bytes) {
  host.setSavedSettings(instance, bytes);
  instance->LoadSettings();
}

int SettingsTest::driverPosition(const std::string& name) {
  if (!sharedASIODriver) return -1;
  for (int k = 0; k < sharedASIODriver->driverCount; ++k) {
    // The match is exact, including case, and the first of equal names wins.
    if (name == sharedASIODriver->driverNames[k]) return k;
  }
  return -1;
}

bool SettingsTest::checked(PlugIn* instance, int control) {
  return SendMessageA(GetDlgItem(instance->dialog, control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int SettingsTest::selection(PlugIn* instance, int control) {
  return static_cast<int>(SendMessageA(GetDlgItem(instance->dialog, control), CB_GETCURSEL, 0, 0));
}

std::string SettingsTest::selectedText(PlugIn* instance, int control) {
  HWND list = GetDlgItem(instance->dialog, control);
  const LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected.
  if (at < 0) return "(none)";
  const LRESULT length = SendMessageA(list, CB_GETLBTEXTLEN, at, 0);
  if (length < 0) return "(unreadable)";
  // The reported length leaves out the terminator: "Alpha Card" gives 10, so 11 bytes are needed,
  // and the resize below drops the extra one.
  std::string entry(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(list, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(&entry[0]));
  entry.resize(std::strlen(entry.c_str()));
  return entry;
}

std::string SettingsTest::text(PlugIn* instance, int control) {
  // Longer text is cut to 63 characters and a terminator.
  char buffer[64] = {};
  GetDlgItemTextA(instance->dialog, control, buffer, sizeof buffer);
  return buffer;
}

std::vector<HostMessage> SettingsTest::sentBy(PlugIn* instance, int32_t code) {
  std::vector<HostMessage> mine;
  for (const HostMessage& m : host.messagesWithCode(code)) {
    if (m.instance == instance) mine.push_back(m);
  }
  return mine;
}

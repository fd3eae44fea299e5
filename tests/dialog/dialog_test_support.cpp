#include "tests/dialog/dialog_test_support.h"

#include "plugin/back_end_offers.h"

#include <cstdio>

#include "drivers/directsound/ds_driver.h"
#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "plugin/process_state.h"
#include "tests/linked_plugin.h"

void DialogView::command(int id, int notification) {
  SendMessageA(window_, WM_COMMAND, MAKEWPARAM(id, notification),
               reinterpret_cast<LPARAM>(item(id)));
}

void DialogView::choose(int listId, int position) {
  SendMessageA(item(listId), CB_SETCURSEL, position, 0);
  command(listId, CBN_SELCHANGE);
}

void DialogView::click(int buttonId) {
  // A click on an auto radio button checks it and clears the others of its
  // group.
  if (offerOfRadio(buttonId)) {
    for (const BackEndOffer& offer : kBackEndOffers) {
      SendMessageA(item(offer.radioId), BM_SETCHECK,
                   offer.radioId == buttonId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  // An auto check box turns over.
  if (offerOfSwitch(buttonId)) {
    const bool on = SendMessageA(item(buttonId), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageA(item(buttonId), BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
  }
  command(buttonId, BN_CLICKED);
}

void DialogView::type(const std::string& text) {
  HWND edit = item(IDC_FRAMESIZE);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, WM_CHAR, VK_BACK, 0);
  for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
}

void DialogView::leaveEdit() { command(IDC_FRAMESIZE, EN_KILLFOCUS); }

void DialogView::close() { SendMessageA(window_, WM_CLOSE, 0, 0); }

std::vector<std::string> DialogView::entries(int listId) const {
  std::vector<std::string> texts;
  const int count = static_cast<int>(SendMessageA(item(listId), CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const LRESULT length = SendMessageA(item(listId), CB_GETLBTEXTLEN, i, 0);
    if (length < 0) {
      texts.push_back("(unreadable)");
      continue;
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(item(listId), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    texts.push_back(text);
  }
  return texts;
}

std::vector<LRESULT> DialogView::itemData(int listId) const {
  std::vector<LRESULT> data;
  const int count = static_cast<int>(SendMessageA(item(listId), CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) data.push_back(SendMessageA(item(listId), CB_GETITEMDATA, i, 0));
  return data;
}

int DialogView::selection(int listId) const {
  return static_cast<int>(SendMessageA(item(listId), CB_GETCURSEL, 0, 0));
}

std::string DialogView::text(int id) const {
  char buffer[256] = {};
  GetWindowTextA(item(id), buffer, sizeof buffer);
  return buffer;
}

bool DialogView::enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }

int DialogView::check(int id) const {
  return static_cast<int>(SendMessageA(item(id), BM_GETCHECK, 0, 0));
}

std::array<bool, 7> DialogView::settingsEnabled() const {
  std::array<bool, 7> states{};
  for (size_t i = 0; i < kSettingsControls.size(); ++i) states[i] = enabled(kSettingsControls[i]);
  return states;
}

void DialogView::invertEnabled(const std::array<bool, 7>& states) {
  for (size_t i = 0; i < kSettingsControls.size(); ++i) {
    EnableWindow(item(kSettingsControls[i]), states[i] ? FALSE : TRUE);
  }
}

GUID identifierAt(const DialogView& dialog, int position) {
  const LRESULT data = SendMessageA(dialog.item(IDC_DRIVER), CB_GETITEMDATA, position, 0);
  PlugIn* instance = DialogInstance(dialog.window());
  GUID device{};
  if (data == CB_ERR || !instance || !sharedDSDriver ||
      !sharedDSDriver->listedDevice(instance->cardSide(), static_cast<int>(data), device)) {
    ADD_FAILURE() << "entry " << position << " stands for no listed device";
  }
  return device;
}

std::string guidText(const GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                id.Data1, id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3],
                id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

std::vector<std::string> reports(const std::vector<HostMessage>& log,
                                 std::initializer_list<int32_t> codes) {
  std::vector<std::string> texts;
  for (const HostMessage& m : log) {
    bool wanted = false;
    for (int32_t code : codes) wanted = wanted || m.code == code;
    if (!wanted) continue;
    std::string text = std::to_string(m.code) + ":" + std::to_string(m.arg);
    if (m.hasPointee) text += "=" + std::to_string(m.pointee);
    texts.push_back(text);
  }
  return texts;
}

void DialogTest::SetUp() {
  ASIOTest::SetUp();
  plugin = linkedPlugin();
  activeDriverKind = driver_kind::kNone;
}

void DialogTest::TearDown() {
  for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
  EXPECT_EQ(RoleMask.load(), 0);
  activeDriverKind = driver_kind::kNone;
  ASIOTest::TearDown();
}

PlugIn* DialogTest::createWithoutMessageLoop(HWND owner) {
  PlugIn* instance = asPlugIn(host.create(plugin, 0, owner));
  EXPECT_NE(instance, nullptr);
  if (instance) {
    EXPECT_NE(instance->dialog, nullptr) << "a dialog needs a display: is Xvfb running?";
  }
  return instance;
}

PlugIn* DialogTest::create(HWND owner) {
  PlugIn* instance = createWithoutMessageLoop(owner);
  HostDouble::pumpMessages();
  return instance;
}

void DialogTest::chooseBackEndByHost(PlugIn* instance, int32_t kind) {
  instance->OnControlMessage(control_code::kBackEnd, &kind, 0);
}

const GUID kDeviceX = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kDeviceY = {0x99999999, 0x8888, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};
const GUID kVanished = {0x0BADF00D, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};

FakeDevicesDialogTest::FakeDevicesDialogTest() : world(new fake_dsound::World) {
  world->addPlaybackDevice(kDeviceX);
  world->addPlaybackDevice(kDeviceY);
  world->addCaptureDevice(kDeviceX);
  world->addCaptureDevice(kDeviceY);
}

void FakeDevicesDialogTest::TearDown() {
  DialogTest::TearDown();
  // The back-ends went with the last instance; only now may the fakes go.
  world.reset();
}

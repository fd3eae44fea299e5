// What the settings dialog tests stand on: instances created through the
// plug-in's LoadEffect linked into the test, the project's test ASIO driver
// registered as a vendor's driver is (or none at all), and a view of one real
// dialog that does what a user does, message by message, and reads back what
// the user would see.
#pragma once

#include <windows.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dialog/settings_dialog.h"
#include "drivers/generic_driver.h"
#include "plugin/plug_in.h"
#include "resources/resource_ids.h"
#include "tests/asio/asio_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "host/plugin_module.h"

// The seven controls that hold the settings, in the order in which the
// control states are decided.
constexpr std::array<int, 7> kSettingsControls = {IDC_ROLE,      IDC_ASIO, IDC_DIRECTSOUND,
                                                  IDC_FRAMESIZE, IDC_SET,  IDC_SAMPLERATE,
                                                  IDC_DRIVER};

class DialogView {
 public:
  explicit DialogView(HWND window) : window_(window) {}
  HWND window() const { return window_; }
  HWND item(int id) const { return GetDlgItem(window_, id); }

  // What the user does. Each arrives as the controls deliver it: the list's
  // selection moves, then CBN_SELCHANGE; the radio marks move as an auto
  // radio group moves them, then BN_CLICKED; keys into the edit.
  void choose(int listId, int position);
  void click(int buttonId);
  void type(const std::string& text);  // replaces the edit's whole text
  void leaveEdit();                    // EN_KILLFOCUS, as when Tab moves on
  void command(int id, int notification);
  void close();

  // What the user sees.
  std::vector<std::string> entries(int listId) const;
  std::vector<LRESULT> itemData(int listId) const;
  int selection(int listId) const;
  std::string text(int id) const;
  bool enabled(int id) const;
  int check(int id) const;
  // The enabled states of kSettingsControls.
  std::array<bool, 7> settingsEnabled() const;
  // Sets every control of kSettingsControls to the opposite of `states`, so
  // that a refresh that forgets a control shows.
  void invertEnabled(const std::array<bool, 7>& states);

 private:
  HWND window_;
};

// The device identifier behind entry `position` of list 1007.
GUID identifierAt(const DialogView& dialog, int position);
std::string guidText(const GUID& id);

// Messages of the given codes in order, each as "code:int" or, when it
// carries an int32, "code:int=value": {"128:0", "137:1=512"}.
std::vector<std::string> reports(const std::vector<HostMessage>& log,
                                 std::initializer_list<int32_t> codes);

class DialogTest : public ASIOTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates an instance as the host does, then runs the host's message loop
  // once, which delivers the dialog's own first report.
  PlugIn* create(HWND owner = nullptr);
  PlugIn* createWithoutMessageLoop(HWND owner = nullptr);
  static DialogView view(PlugIn* instance) { return DialogView(instance->dialog); }
  void destroy(PlugIn* instance) { host.destroy(instance); }
  // The host's property "Driver" (control code 2048).
  void chooseBackEndByHost(PlugIn* instance, int32_t kind);

  PluginModule plugin;
};

// Fake DirectSound devices besides the default one, and one that no longer
// exists.
extern const GUID kDeviceX;
extern const GUID kDeviceY;
extern const GUID kVanished;

// Dialog tests on fake DirectSound devices: the default device, then X and
// Y, each way.
class FakeDevicesDialogTest : public DialogTest {
 protected:
  FakeDevicesDialogTest();
  void TearDown() override;

  std::unique_ptr<fake_dsound::World> world;
};

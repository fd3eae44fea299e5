// Which controls the user may touch: the host running, the owner with and
// without a back-end, the owner while both roles are taken, an instance that
// is not the owner; with and without an installed ASIO driver. Also the
// radio marks and the hidden label, which follow in every case.
#include <gtest/gtest.h>

#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "tests/dialog/dialog_test_support.h"

namespace {

struct StateCase {
  const char* name;
  bool asioInstalled;
  int32_t kind;
  bool bothRolesTaken;
  bool owner;
  bool hostRunning;
  // 1002 role, 1005 ASIO, 1006 DirectSound, 1003 frame size, 1004 Set,
  // 1008 rate, 1007 driver.
  std::array<bool, 7> enabled;
};

constexpr bool on = true;
constexpr bool off = false;

const StateCase kStateCases[] = {
    {"AfterLoadingWithAnASIODriver", true, driver_kind::kNone, false, true, false,
     {off, on, on, off, off, off, off}},
    {"AfterLoadingWithoutASIODrivers", false, driver_kind::kNone, false, true, false,
     {off, off, on, off, off, off, off}},
    {"OwnerUnderDirectSound", true, driver_kind::kDirectSound, false, true, false,
     {on, on, on, on, on, on, on}},
    {"OwnerUnderDirectSoundWithoutASIODrivers", false, driver_kind::kDirectSound, false, true, false,
     {on, off, on, on, on, on, on}},
    {"OwnerUnderASIO", true, driver_kind::kASIO, false, true, false, {on, on, on, off, on, on, on}},
    {"OwnerWhileBothRolesAreTaken", true, driver_kind::kDirectSound, true, true, false,
     {off, on, on, on, on, on, on}},
    {"NotOwnerUnderDirectSound", true, driver_kind::kDirectSound, false, false, false,
     {off, off, off, off, off, off, on}},
    {"NotOwnerUnderASIO", true, driver_kind::kASIO, false, false, false,
     {off, off, off, off, off, off, off}},
    {"NotOwnerBeforeAnyBackEnd", true, driver_kind::kNone, false, false, false,
     {off, off, off, off, off, off, off}},
    {"HostRunningUnderDirectSound", true, driver_kind::kDirectSound, false, true, true,
     {off, off, off, off, off, off, off}},
    {"HostRunningUnderASIO", true, driver_kind::kASIO, false, true, true,
     {off, off, off, off, off, off, off}},
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class ControlStates : public DialogTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ControlStates, FollowTheHostTheOwnerTheBackEndAndTheRolesTaken) {
  const StateCase& c = GetParam();
  if (c.asioInstalled) registerDriver("Test Card", 0);
  PlugIn* p = create();
  if (c.bothRolesTaken) create();
  if (c.kind != driver_kind::kNone) chooseBackEndByHost(p, c.kind);
  ASSERT_EQ(activeDriverKind.load(), c.kind);

  DialogView dialog = view(p);
  dialog.invertEnabled(c.enabled);
  // Marks the refresh must move; with no back-end it leaves them as they are.
  const bool asio = c.kind == driver_kind::kASIO;
  const bool none = c.kind == driver_kind::kNone;
  SendMessageA(dialog.item(IDC_ASIO), BM_SETCHECK, asio ? BST_UNCHECKED : BST_CHECKED, 0);
  SendMessageA(dialog.item(IDC_DIRECTSOUND), BM_SETCHECK, asio || none ? BST_CHECKED : BST_UNCHECKED, 0);
  SetWindowTextA(dialog.item(IDC_ROLE_LABEL), "Statico");
  host.answers.ownerQuery = c.owner ? p->ownerContext : p->ownerContext + 1;
  host.answers.processing = c.hostRunning ? 1 : 0;

  // The host passes the owner context on (control message 1024).
  int32_t context = p->ownerContext;
  p->OnControlMessage(control_code::kOwnerContext, &context, 0);

  EXPECT_EQ(dialog.settingsEnabled(), c.enabled);
  EXPECT_EQ(dialog.text(IDC_ROLE_LABEL), "Input (uscite della scheda audio)");
  EXPECT_EQ(dialog.check(IDC_ASIO), asio || none ? BST_CHECKED : BST_UNCHECKED);
  EXPECT_EQ(dialog.check(IDC_DIRECTSOUND), asio ? BST_UNCHECKED : BST_CHECKED);
}

INSTANTIATE_TEST_SUITE_P(Table, ControlStates, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

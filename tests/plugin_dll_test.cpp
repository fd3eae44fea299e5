// The built sonbridge.dll as a host meets it: loaded by path, its two exports
// found by name, instances made and ended through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "tests/thiscall_table.h"

namespace {

// Lists the names a loaded module exports by walking its PE headers in memory. The module handle
// is the image's base address, so each relative address in the headers becomes a pointer by adding
// `base`. Functions exported by ordinal alone have no entry in the name table and would not show
// up here.
std::vector<std::string> exportedNames(HMODULE module) {
  auto* base = reinterpret_cast<const uint8_t*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The 32-bit header layout is fixed here. In a 64-bit image the data directories lie at another
  // offset, so this reading holds for a 32-bit module only.
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::vector<std::string> result;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    result.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  }
  // Sorted so that the comparison with an alphabetical list does not depend on the order in the
  // table.
  std::sort(result.begin(), result.end());
  return result;
}

class PluginDll : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
    // A fatal failure here skips the test body, but TearDown still runs, with a plugin whose load
    // failed.
    ASSERT_TRUE(plugin.ok()) << plugin.error;
  }
  void TearDown() override {
    // Instances end before the module goes, because the code that destroys them lies in the DLL.
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    plugin.unload();
  }

  HostDouble host;
  PluginModule plugin;
};

TEST_F(PluginDll, ExportsExactlyTheTwoEntryPointsUndecorated) {
  EXPECT_EQ(exportedNames(plugin.module),
            (std::vector<std::string>{"GetInfoEffect", "LoadEffect"}));
}

TEST_F(PluginDll, GetInfoEffectWritesTwelveNameBytesTheTypeAndFourInfoWords) {
  char name[16];
  // The filler tells written zeros from untouched bytes: "Sonbridge" has 9 letters, 3 zeros
  // complete the 12, and bytes 12 to 15 must still be 'z'.
  std::memset(name, 'z', sizeof name);
  int32_t type = 0;
  // Nines mark what the call leaves alone. In the expected {0, 0, 9, 8, 1, 9} the third word is
  // not written, and the sixth lies past the five-word block.
  int32_t info[6] = {9, 9, 9, 9, 9, 9};
  plugin.getInfoEffect(name, &type, info);
  EXPECT_EQ(std::memcmp(name, "Sonbridge\0\0\0", 12), 0);
  EXPECT_EQ(std::string(name + 12, 4), "zzzz") << "not a byte past the 12-byte field";
  EXPECT_EQ(type, 75);
  EXPECT_EQ(std::vector<int32_t>(info, info + 6), (std::vector<int32_t>{0, 0, 9, 8, 1, 9}))
      << "the 3rd word is the host's";

  // Filler and type are set again so that results of the first call cannot pass for those of the
  // call with a null info pointer.
  std::memset(name, 'z', sizeof name);
  type = 0;
  plugin.getInfoEffect(name, &type, nullptr);
  EXPECT_EQ(std::memcmp(name, "Sonbridge\0\0\0", 12), 0);
  EXPECT_EQ(type, 75);
}

TEST_F(PluginDll, CreatesTwoInstancesAndRefusesAThird) {
  OzoEffect* first = host.create(plugin);
  OzoEffect* second = host.create(plugin);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Drops what the two creations sent, so an empty list below means that the refused one sent
  // nothing.
  host.clearMessages();
  EXPECT_EQ(host.create(plugin), nullptr);
  EXPECT_TRUE(host.messages().empty());

  host.destroy(first);
  OzoEffect* third = host.create(plugin);
  EXPECT_NE(third, nullptr) << "a freed place is taken again";
}

TEST_F(PluginDll, TheSmallOperationsAnswerThroughTheHostsTable) {
  OzoEffect* effect = host.create(plugin);
  ASSERT_NE(effect, nullptr);
  char name[12] = {};
  callSlot<void>(effect, slot::GetName, name);
  EXPECT_EQ(std::memcmp(name, "Sonbridge\0\0\0", 12), 0);

  char pin[16] = {};
  EXPECT_TRUE(callSlot<bool>(effect, slot::GetPinName, 3, 0, pin));
  EXPECT_STREQ(pin, "ChIn 3 ");
  EXPECT_NE(callSlot<HWND>(effect, slot::GetWindow), nullptr);
  // Under thiscall the callee removes its stack arguments, so each reserved slot is called with
  // its full argument count; a wrong count would leave the stack unbalanced.
  EXPECT_EQ(callSlot<int>(effect, slot::Reserved1, 5), 0);
  EXPECT_EQ(callSlot<int>(effect, slot::Reserved2, 1, 2, 3, 4, 5, 6, 7), 1);
  EXPECT_EQ(callSlot<int>(effect, slot::Reserved3, 1, 2), 1);
  EXPECT_EQ(callSlot<int>(effect, slot::Reserved5, 1, 2, 3), 0);
  EXPECT_EQ(callSlot<int>(effect, slot::Reserved6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);

  host.setPins(effect, 4, 6);
  EXPECT_EQ(callSlot<int>(effect, slot::GetInputPinCount), 4);
  EXPECT_EQ(callSlot<int>(effect, slot::GetOutputPinCount), 6);
  callSlot<int>(effect, slot::SetInputPinCount, 2, 0);
  EXPECT_EQ(host.inputPins(effect), 2);

  // Destroy through slot 0, as the host ends an instance.
  std::vector<OzoEffect*> live = host.liveInstances();
  // The codes expected below are those of a last instance, so no other may be alive.
  ASSERT_EQ(live.size(), 1u);
  host.clearMessages();
  host.destroy(effect);
  std::vector<int32_t> codes;
  for (const HostMessage& m : host.messages()) codes.push_back(m.code);
  EXPECT_EQ(codes, (std::vector<int32_t>{136, 133})) << "the last instance: no dialog to refresh";
}

TEST_F(PluginDll, AFrameSizeTheBackEndRefusesIsAnsweredWithTheSizeInForce) {
  OzoEffect* effect = host.create(plugin);
  ASSERT_NE(effect, nullptr);
  HostDouble::pumpMessages();
  int32_t directSound = 2;
  effect->OnControlMessage(2048, &directSound, 0);
  for (int32_t refused : {0, -5}) {
    SCOPED_TRACE(refused);
    // Cleared in each round, since exactly one report is expected per refused size.
    host.clearMessages();
    int32_t requested = refused;
    effect->OnControlMessage(129, &requested, 0);
    const std::vector<HostMessage> reports = host.messagesWithCode(137);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].hasPointee);
    EXPECT_EQ(reports[0].pointee, 8192) << "the size the card still uses";
  }
}

}  // namespace

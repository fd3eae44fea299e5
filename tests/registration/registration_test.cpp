// A back-end registered in the two tables alone (here the test build's own,
// beside ASIO and DirectSound): the host is offered it among the Driver
// choices, the dialog shows its radio marked alone and lists its entries
// for each card side, a choice in the list reaches it, and its reload is
// reported to the host while it is the one in use. Nothing else in the
// plug-in or the dialog was written for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialog/settings_dialog.h"
#include "drivers/driver_state.h"
#include "plugin/back_end_offers.h"
#include "resources/resource_ids.h"
#include "tests/linked_plugin.h"
#include "tests/registration/test_back_end.h"

// The list's item data are positions, never blocks: a delete of such a
// small number (the old list freed every item's data as a block of its own)
// is counted here instead of reaching the heap.
std::atomic<int> itemDataDeletes{0};

void freeUnlessItemData(void* block) {
  if (reinterpret_cast<uintptr_t>(block) != 0 && reinterpret_cast<uintptr_t>(block) < 0x10000) {
    ++itemDataDeletes;
    return;
  }
  std::free(block);
}

void operator delete(void* block) noexcept { freeUnlessItemData(block); }
void operator delete(void* block, std::size_t) noexcept { freeUnlessItemData(block); }

namespace {

constexpr int32_t kTest = TestBackEnd::kKind;

class Registration : public LinkedPluginTest {
 protected:
  PlugIn* createSide() {
    PlugIn* instance = create();
    EXPECT_NE(instance, nullptr);
    EXPECT_NE(instance ? instance->dialog : nullptr, nullptr) << "a dialog needs a display";
    HostDouble::pumpMessages();
    return instance;
  }
  static void chooseByHost(PlugIn* instance, int32_t kind) {
    instance->OnControlMessage(control_code::kBackEnd, &kind, 0);
  }
  static HWND item(PlugIn* instance, int id) { return GetDlgItem(instance->dialog, id); }
  static std::vector<std::string> entries(PlugIn* instance) {
    HWND list = item(instance, IDC_DRIVER);
    std::vector<std::string> texts;
    const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[260] = {};
      SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      texts.push_back(text);
    }
    return texts;
  }
  static int selection(PlugIn* instance) {
    return static_cast<int>(SendMessageA(item(instance, IDC_DRIVER), CB_GETCURSEL, 0, 0));
  }
  // As the user does: the selection moves, then the list tells the dialog.
  static void chooseInList(PlugIn* instance, int position) {
    SendMessageA(item(instance, IDC_DRIVER), CB_SETCURSEL, position, 0);
    SendMessageA(instance->dialog, WM_COMMAND, MAKEWPARAM(IDC_DRIVER, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(instance, IDC_DRIVER)));
  }
  static int check(PlugIn* instance, int id) {
    return static_cast<int>(SendMessageA(item(instance, id), BM_GETCHECK, 0, 0));
  }
  // The radio a further back-end's template line would add.
  static void addRadio(PlugIn* instance) {
    HWND radio = CreateWindowExA(0, "BUTTON", "Test Driver", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                                 0, 0, 60, 12, instance->dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(TestBackEnd::kRadioId)),
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(radio, nullptr);
  }
  // The user marks one radio alone and clicks it.
  static void clickRadio(PlugIn* instance, int id) {
    for (int other : {IDC_ASIO, IDC_DIRECTSOUND, TestBackEnd::kRadioId}) {
      SendMessageA(item(instance, other), BM_SETCHECK, other == id ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    SendMessageA(instance->dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(item(instance, id)));
  }
  // Messages of the given codes, each as "code:arg" or "code:arg=value".
  std::vector<std::string> reports(std::initializer_list<int32_t> codes) {
    std::vector<std::string> texts;
    for (const HostMessage& m : host.messages()) {
      bool wanted = false;
      for (int32_t code : codes) wanted = wanted || m.code == code;
      if (!wanted) continue;
      std::string text = std::to_string(m.code) + ":" + std::to_string(m.arg);
      if (m.hasPointee) text += "=" + std::to_string(m.pointee);
      texts.push_back(text);
    }
    return texts;
  }
};

TEST_F(Registration, EveryBackEndMadeIsOfferedAndEveryOfferIsMade) {
  ASSERT_EQ(backEndCount(), kBackEndOfferCount);
  std::set<int32_t> kinds;
  for (int i = 0; i < backEndCount(); ++i) {
    const int32_t kind = backEndKindAt(i);
    EXPECT_TRUE(kinds.insert(kind).second) << "kind " << kind << " registered twice";
    EXPECT_NE(offerOfKind(kind), nullptr) << "kind " << kind << " is not offered";
    EXPECT_TRUE(isBackEnd(kind));
    EXPECT_STRNE(backEndName(kind), "");
  }
  for (const BackEndOffer& offer : kBackEndOffers) EXPECT_TRUE(isBackEnd(offer.kind)) << offer.kind;
  EXPECT_FALSE(isBackEnd(driver_kind::kNone));
  EXPECT_TRUE(isBackEnd(kTest));
}

// Four choices where the list was built for three: every entry reaches the
// host whole, with its value.
TEST_F(Registration, TheDriverPropertyOffersEveryBackEndAndThenNone) {
  PlugIn* p = createSide();
  p->DeclareProperties();
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"ASIO", 1}, {"DIRECTSOUND", 2}, {"TEST", kTest}, {"None", -1}, {"WASAPI", 3}};
  bool found = false;
  for (const DeclaredProperty& property : host.declaredProperties(p)) {
    if (property.id != control_code::kBackEnd) continue;
    found = true;
    EXPECT_EQ(property.name, "Driver");
    EXPECT_EQ(property.choices, expected);
  }
  EXPECT_TRUE(found);
}

TEST_F(Registration, ItsRadioIsMarkedAloneAndClickingItChoosesIt) {
  PlugIn* p = createSide();
  addRadio(p);
  chooseByHost(p, kTest);
  ASSERT_EQ(activeDriverKind.load(), kTest);
  EXPECT_EQ(check(p, TestBackEnd::kRadioId), BST_CHECKED);
  EXPECT_EQ(check(p, IDC_DIRECTSOUND), BST_UNCHECKED) << "no other back-end's radio is marked";
  EXPECT_EQ(check(p, IDC_ASIO), BST_UNCHECKED);
  EXPECT_TRUE(IsWindowEnabled(item(p, TestBackEnd::kRadioId)));

  clickRadio(p, IDC_ASIO);
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kASIO);
  EXPECT_EQ(check(p, TestBackEnd::kRadioId), BST_UNCHECKED);
  clickRadio(p, TestBackEnd::kRadioId);
  EXPECT_EQ(activeDriverKind.load(), kTest);
  EXPECT_EQ(check(p, TestBackEnd::kRadioId), BST_CHECKED);
  EXPECT_EQ(check(p, IDC_ASIO), BST_UNCHECKED);

  // A run holds its radio too.
  host.answers.processing = 1;
  p->StartProcessing();
  HostDouble::pumpMessages();
  EXPECT_FALSE(IsWindowEnabled(item(p, TestBackEnd::kRadioId)));
  host.answers.processing = 0;
  p->StopProcessing();
  HostDouble::pumpMessages();
  EXPECT_TRUE(IsWindowEnabled(item(p, TestBackEnd::kRadioId)));
}

TEST_F(Registration, TheListShowsEachSidesEntriesAndAChoiceReachesTheBackEndForThatSide) {
  PlugIn* output = createSide();
  PlugIn* input = createSide();
  chooseByHost(output, kTest);
  ASSERT_NE(testBackEnd, nullptr);
  EXPECT_EQ(entries(output), (std::vector<std::string>{"Out 0", "Out 1", "Out 2"}));
  EXPECT_EQ(entries(input), (std::vector<std::string>{"In 0", "In 1", "In 2"})) << "told by 1025";
  EXPECT_EQ(selection(output), 0);
  EXPECT_EQ(selection(input), 0);

  host.clearMessages();
  chooseInList(output, 2);
  chooseInList(input, 1);
  EXPECT_EQ(testBackEnd->chosen[0], 2);
  EXPECT_EQ(testBackEnd->chosen[1], 1);
  EXPECT_TRUE(host.messages().empty()) << "a device for the next start tells the host nothing";

  for (PlugIn* side : {output, input}) side->OnControlMessage(control_code::kBackEndChanged, nullptr, 0);
  EXPECT_EQ(selection(output), 2);
  EXPECT_EQ(selection(input), 1);
  // The entries carry their positions, nothing the list would own.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SendMessageA(item(output, IDC_DRIVER), CB_GETITEMDATA, i, 0), i);
  }
  // Refilled, and gone with their instances, the lists free nothing.
  for (PlugIn* side : {output, input}) side->OnControlMessage(control_code::kBackEndChanged, nullptr, 0);
  host.destroy(input);
  host.destroy(output);
  HostDouble::pumpMessages();
  EXPECT_EQ(itemDataDeletes.load(), 0);
}

TEST_F(Registration, ItsReloadIsReportedWhileItIsInUseAndServedWhenItAsks) {
  PlugIn* p = createSide();
  chooseByHost(p, kTest);
  ASSERT_NE(testBackEnd, nullptr);
  host.answers.processing = 1;
  p->StartProcessing();
  HostDouble::pumpMessages();
  ASSERT_TRUE(testBackEnd->isRunning());

  host.clearMessages();
  testBackEnd->askForReload();
  HostDouble::pumpMessages();
  EXPECT_EQ(testBackEnd->served, 1);
  EXPECT_EQ(reports({128, 137, 138}),
            (std::vector<std::string>{"128:0", "137:1=512", "138:1=96000", "128:1"}));
  EXPECT_EQ(reports({133}), (std::vector<std::string>{"133:1025"})) << "the other side told";

  host.answers.processing = 0;
  p->StopProcessing();
  HostDouble::pumpMessages();

  // Once another back-end is in use, a request left over is still served by
  // the back-end that asked, and tells the host nothing.
  chooseByHost(p, driver_kind::kASIO);
  ASSERT_EQ(activeDriverKind.load(), driver_kind::kASIO);
  host.clearMessages();
  testBackEnd->askForReload();
  HostDouble::pumpMessages();
  EXPECT_EQ(testBackEnd->served, 2);
  EXPECT_TRUE(reports({128, 133, 137, 138}).empty());
}

// The record keeps the kind in use; restored, the test back-end is in use
// again and shown, though the record has no field of its own for it.
TEST_F(Registration, ARecordSavedUnderItRestoresItAsTheBackEndInUse) {
  PlugIn* p = createSide();
  chooseByHost(p, kTest);
  host.setSavedSettings(p, {});
  p->SaveSettings();
  const std::vector<uint8_t> saved = host.savedSettings(p);
  ASSERT_EQ(saved.size(), sizeof(SettingsRecord));
  int32_t kind = 0;
  std::memcpy(&kind, saved.data(), sizeof kind);
  EXPECT_EQ(kind, kTest);

  chooseByHost(p, driver_kind::kASIO);
  ASSERT_EQ(activeDriverKind.load(), driver_kind::kASIO);
  addRadio(p);
  host.setSavedSettings(p, saved);
  p->LoadSettings();
  EXPECT_EQ(activeDriverKind.load(), kTest);
  EXPECT_EQ(check(p, TestBackEnd::kRadioId), BST_CHECKED);
  EXPECT_EQ(check(p, IDC_ASIO), BST_UNCHECKED);
  int32_t value = 0;
  EXPECT_EQ(p->GetPropertyValue(control_code::kBackEnd, &value), 1);
  EXPECT_EQ(value, kTest);
  EXPECT_EQ(entries(p), (std::vector<std::string>{"Out 0", "Out 1", "Out 2"}));
}

}  // namespace

// The four properties as the host reads them from the built DLL: one
// message 27 each, a 300-byte descriptor, and for the two choice properties
// a list of 288-byte entries whose values stay readable after the call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"

namespace {

// One row of the expected declarations. `isChoice` is compared with the flag byte of the
// descriptor, and `choices` holds text and value in the order of the list's entries.
struct ExpectedProperty {
  int32_t id;
  std::string name;
  uint8_t isChoice;
  std::vector<std::pair<std::string, int32_t>> choices;
};

// The order counts: row i is checked against message i, and each choice against the entry at its
// place, so None with -1 comes before WASAPI with 3.
const std::vector<ExpectedProperty> kExpected = {
    {128, "Sample Rate", 0, {}},
    {129, "Frame Size", 0, {}},
    {1032, "IO type", 1, {{"Input", 0}, {"Output", 1}}},
    {2048, "Driver", 1, {{"ASIO", 1}, {"DIRECTSOUND", 2}, {"None", -1}, {"WASAPI", 3}}},
};

// Copies the four bytes out instead of casting the pointer, so any offset in a byte buffer can be
// read whatever its alignment.
int32_t wordAt(const uint8_t* bytes, size_t at) {
  int32_t value;
  std::memcpy(&value, bytes + at, 4);
  return value;
}

// What the host can still see of one message 27 once the call returned:
// the bytes of the list and of its entries, copied during the call, and
// where the entries' value pointers point.
struct CopiedList {
  // Stays empty when the descriptor's list pointer is null, as is expected for the two integer
  // properties.
  std::vector<uint8_t> listBytes;
  std::vector<std::vector<uint8_t>> entryBytes;
  // Only the addresses are kept during the call; the test follows them after it has returned,
  // which is what shows that the values last.
  std::vector<const int32_t*> values;
};

class PropertyDeclaration : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    instance = host.create(plugin);
    ASSERT_NE(instance, nullptr);
    HostDouble::pumpMessages();
    // Runs while the plug-in is still inside its message call, the time when descriptor, list and
    // entries can be read. It is installed after the instance is made, so `lists` starts with the
    // test's own declarations.
    host.answerOverride = [this](const HostMessage& m, int32_t&) {
      if (m.code == host_message::kDeclareProperty && m.value) copy(m.value);
      return false;
    };
    host.clearMessages();
  }
  void TearDown() override {
    // The handler writes into this fixture, so it is taken off before the instances end and send
    // their last messages.
    host.answerOverride = nullptr;
    for (OzoEffect* live : host.liveInstances()) host.destroy(live);
    plugin.unload();
  }

  // Follows the pointers by offset: the list pointer at 296 of the descriptor, the count at 8 and
  // the entry pointer at 12 of the list, the value pointer at 280 of each 288-byte entry. Pointers
  // are four bytes wide here: 296 + 4 gives the 300 bytes of the descriptor and 12 + 4 the 16 of
  // the list.
  void copy(intptr_t value) {
    const auto* descriptor = reinterpret_cast<const uint8_t*>(value);
    CopiedList copied;
    const ChoiceList* list = nullptr;
    std::memcpy(&list, descriptor + 296, sizeof list);
    if (list) {
      const auto* listBytes = reinterpret_cast<const uint8_t*>(list);
      copied.listBytes.assign(listBytes, listBytes + 16);
      const int32_t count = wordAt(listBytes, 8);
      const uint8_t* entry = nullptr;
      std::memcpy(&entry, listBytes + 12, sizeof entry);
      // At most eight entries are copied, so a wrong count cannot lead the loop far through
      // memory. The longest expected list has four, and the test compares the number copied with
      // the number expected.
      for (int32_t i = 0; entry && i < count && i < 8; ++i, entry += 288) {
        copied.entryBytes.emplace_back(entry, entry + 288);
        const int32_t* pointer = nullptr;
        std::memcpy(&pointer, entry + 280, sizeof pointer);
        copied.values.push_back(pointer);
      }
    }
    // Added even without a list, so that lists[i] belongs to the same property as kExpected[i].
    lists.push_back(copied);
  }

  HostDouble host;
  PluginModule plugin;
  OzoEffect* instance = nullptr;
  std::vector<CopiedList> lists;
};

TEST_F(PropertyDeclaration, FourMessagesInOrderEachWithAThreeHundredByteDescriptor) {
  instance->DeclareProperties();

  const std::vector<HostMessage> sent = host.messages();
  // Fatal on a mismatch, because the loop below indexes `sent` by the rows of kExpected.
  ASSERT_EQ(sent.size(), 4u) << "nothing but the four declarations";
  const std::vector<DeclaredProperty> declared = host.declaredProperties(instance);
  ASSERT_EQ(declared.size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    const ExpectedProperty& want = kExpected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(sent[i].code, host_message::kDeclareProperty);
    EXPECT_EQ(sent[i].instance, instance);
    EXPECT_EQ(sent[i].arg, 0);

    const std::vector<uint8_t>& raw = declared[i].rawDescriptor;
    ASSERT_EQ(raw.size(), 300u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data())), want.name);
    // The name field is 280 bytes long; for "Driver" bytes 6 to 279 must be zero, so no leftover
    // memory reaches the host.
    for (size_t k = want.name.size(); k < 280; ++k) {
      ASSERT_EQ(raw[k], 0) << "name field byte " << k << " is zero past the text";
    }
    EXPECT_EQ(raw[280], want.isChoice);
    EXPECT_EQ(raw[281], 0);
    EXPECT_EQ(raw[282], 0);
    EXPECT_EQ(raw[283], 0);
    EXPECT_EQ(wordAt(raw.data(), 284), 4);
    EXPECT_EQ(wordAt(raw.data(), 288), 4);
    EXPECT_EQ(wordAt(raw.data(), 292), want.id);
    // The word at 296 is the list pointer; only whether it is null is compared, as its address may
    // differ from run to run.
    EXPECT_EQ(wordAt(raw.data(), 296) != 0, want.isChoice == 1)
        << "a choice list for a choice property, none for an integer one";
  }
}

TEST_F(PropertyDeclaration, ChoiceListsHoldFourWordsAndEntriesPointingAtLastingValues) {
  instance->DeclareProperties();

  ASSERT_EQ(lists.size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    const ExpectedProperty& want = kExpected[i];
    const CopiedList& got = lists[i];
    SCOPED_TRACE(want.name);
    if (!want.isChoice) {
      EXPECT_TRUE(got.listBytes.empty());
      continue;
    }
    ASSERT_EQ(got.listBytes.size(), 16u);
    EXPECT_EQ(wordAt(got.listBytes.data(), 0), 2);
    EXPECT_EQ(wordAt(got.listBytes.data(), 4), 16);
    EXPECT_EQ(wordAt(got.listBytes.data(), 8), static_cast<int32_t>(want.choices.size()));
    ASSERT_EQ(got.entryBytes.size(), want.choices.size());
    for (size_t c = 0; c < want.choices.size(); ++c) {
      const std::vector<uint8_t>& entry = got.entryBytes[c];
      const std::string& choice = want.choices[c].first;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data())), choice);
      for (size_t k = choice.size(); k < 280; ++k) {
        ASSERT_EQ(entry[k], 0) << choice << ": text field byte " << k;
      }
      // Checked before the pointer is followed. The module stays loaded until TearDown, so values
      // it keeps itself are still readable here.
      ASSERT_NE(got.values[c], nullptr);
      // The descriptor and list are gone; the values are the module's own.
      EXPECT_EQ(*got.values[c], want.choices[c].second) << choice;
    }
  }
}

}  // namespace

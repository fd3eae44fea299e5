// When the built DLL loads an ASIO driver: only once ASIO becomes the
// back-end in use. Making instances and their dialogs, and everything done
// under DirectSound, load none (many drivers take the card while loaded).
#include <gtest/gtest.h>

#include "tests/asio/asio_test_support.h"
#include "tests/asio/expected_calls.h"

namespace {

namespace ec = expected_calls;

class ASIODriverLoading : public ASIOPluginTest {
 protected:
  void SetUp() override {
    ASIOPluginTest::SetUp();
    registerDriver("Loop Card", 0);
    registerDriver("Other Card", 1);
  }

  void choose(OzoEffect* instance, int32_t kind) {
    instance->OnControlMessage(2048, &kind, 0);
    HostDouble::pumpMessages();
  }
};

TEST_F(ASIODriverLoading, NoDriverIsLoadedUntilASIOIsChosenAndThenOnlyTheSelectedOne) {
  ASSERT_NO_FATAL_FAILURE(createSides());
  ShowWindow(output->GetWindow(), SW_SHOW);
  ShowWindow(input->GetWindow(), SW_SHOW);
  HostDouble::pumpMessages();
  EXPECT_EQ(calls(), ec::Calls{}) << "making instances and showing their dialogs";

  choose(output, 2);
  output->StartProcessing();
  input->StartProcessing();
  output->StopProcessing();
  input->StopProcessing();
  HostDouble::pumpMessages();
  EXPECT_EQ(calls(), ec::Calls{}) << "a DirectSound run";

  choose(output, 1);
  EXPECT_EQ(calls(0), ec::probe(2, 2)) << "choosing ASIO reads the selected driver once";
  EXPECT_EQ(calls(1), ec::Calls{});
  EXPECT_EQ(liveDrivers(), 0);

  // Back to DirectSound and to ASIO again: what was read is kept.
  clearCalls();
  choose(output, 2);
  choose(output, 1);
  EXPECT_EQ(calls(), ec::Calls{});
}

TEST_F(ASIODriverLoading, InstancesMadeWhileASIOIsInUseReadTheDriverAtOnce) {
  ASSERT_NO_FATAL_FAILURE(createBothSides());
  destroyInstances();
  clearCalls();
  // The kind outlives the instances: the next first instance finds ASIO in
  // use, and reports its driver's sizes as a choice of ASIO would.
  output = host.create(plugin);
  ASSERT_NE(output, nullptr);
  HostDouble::pumpMessages();
  EXPECT_EQ(calls(0), ec::probe(2, 2));
}

TEST_F(ASIODriverLoading, ARestoredRecordLoadsOnlyTheDriverItNames) {
  ASSERT_NO_FATAL_FAILURE(createBothSides());
  char name[] = "Other Card";
  output->OnControlMessage(1033, name, 0);
  output->SaveSettings();
  const std::vector<uint8_t> record = host.savedSettings(output);
  // DirectSound in force again: the next instances find it, not ASIO.
  choose(output, 2);
  destroyInstances();

  clearCalls();
  ASSERT_NO_FATAL_FAILURE(createSides());
  host.setSavedSettings(output, record);
  output->LoadSettings();
  HostDouble::pumpMessages();
  EXPECT_EQ(calls(0), ec::Calls{}) << "the first installed driver is not touched";
  EXPECT_EQ(calls(1), ec::probe(2, 2));
  EXPECT_EQ(liveDrivers(), 0);
}

}  // namespace

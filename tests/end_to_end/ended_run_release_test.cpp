// A run that ended by itself (its service thread heard from message 22 that
// the host no longer processes) still holds its devices, stores and threads
// until someone releases it. The host's stop is that someone: it releases
// whatever the run left, whether or not the run still streams.
#include <gtest/gtest.h>

#include <windows.h>

#include "drivers/directsound/ds_driver.h"
#include "drivers/driver_state.h"
#include "tests/asio/asio_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "tests/linked_plugin.h"

namespace {

class EndedRunRelease : public LinkedPluginTest {
 protected:
  fake_dsound::World world;
};

TEST_F(EndedRunRelease, AStopReleasesADirectSoundRunThatEndedByItself) {
  PlugIn* output = create();
  PlugIn* input = create();
  HostDouble::pumpMessages();
  int32_t kind = driver_kind::kDirectSound;
  output->OnControlMessage(2048, &kind, 0);
  // The host answers from the start that it does not process: the capture
  // thread's first block ends the run.
  host.answers.processing = 0;
  output->StartProcessing();
  input->StartProcessing();
  ASSERT_NE(world.captureEvent(0), nullptr);
  ASSERT_TRUE(SetEvent(world.captureEvent(0)));
  DSDriver* driver = sharedDSDriver;
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(eventually([&] { return driver->isRunning() == 0; })) << "the run ended by itself";
  output->StopProcessing();
  input->StopProcessing();
  EXPECT_EQ(driver->running, 0) << "the stop released the ended run";
  EXPECT_TRUE(world.everythingReleased()) << "no device or buffer kept until the next start";
}

}  // namespace

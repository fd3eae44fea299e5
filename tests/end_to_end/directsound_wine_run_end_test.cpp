// Through the built DLL on Wine's real DirectSound: a host that says it no
// longer processes ends the run, and its next StartProcessing (with no
// StopProcessing between) starts a new run that paces it again.
#include <gtest/gtest.h>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "host/processing_loop.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrameSize = 512;
constexpr int kFramesPerBlock = 9;  // blocks of 4608 frames at 48000 Hz

bool waitFor(const ProcessingLoop& loop, int64_t frames) {
  for (int i = 0; i < 3000; ++i) {
    if (loop.framesProcessed() >= frames) return true;
    Sleep(10);
  }
  return loop.framesProcessed() >= frames;
}

// Until no frame has come for 300 ms (bounded at 10 s): the run has ended.
bool waitUntilQuiet(const ProcessingLoop& loop) {
  int64_t last = loop.framesProcessed();
  int quietFor = 0;
  for (int i = 0; i < 1000; ++i) {
    Sleep(10);
    const int64_t now = loop.framesProcessed();
    quietFor = now == last ? quietFor + 10 : 0;
    last = now;
    if (quietFor >= 300) return true;
  }
  return false;
}

TEST(DirectSoundRunEndOnWine, AfterTheHostEndedTheRunTheNextStartProcessingStreamsAgain) {
  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  ASSERT_TRUE(plugin.ok()) << plugin.error;
  HostDouble host;
  OzoEffect* output = host.create(plugin);
  ASSERT_NE(output, nullptr);
  int32_t kind = 2, rate = kRate, frames = kFrameSize;
  output->OnControlMessage(2048, &kind, 0);
  output->OnControlMessage(128, &rate, 0);
  output->OnControlMessage(129, &frames, 0);

  ProcessingLoop loop(host);
  loop.frameLength = kFrameSize;
  loop.followFramesPerBlock = true;
  loop.prepare();
  host.recordMessages = false;

  host.answers.processing = 1;
  output->StartProcessing();
  EXPECT_TRUE(waitFor(loop, 4 * kFramesPerBlock)) << "the first run triggers the host";

  // The host no longer processes: the service threads end the run.
  host.answers.processing = 0;
  EXPECT_TRUE(waitUntilQuiet(loop)) << "the run went on after the host said it had stopped";

  host.answers.processing = 1;
  const int64_t before = loop.framesProcessed();
  output->StartProcessing();
  EXPECT_TRUE(waitFor(loop, before + 4 * kFramesPerBlock)) << "the next start streams again";

  host.answers.processing = 0;
  output->StopProcessing();
  loop.detach();
  host.recordMessages = true;
  host.destroy(output);
  plugin.unload();
}

}  // namespace

// A tone the host generates goes through the built DLL and Wine's real
// DirectSound to the ALSA file device, and arrives there bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "host/processing_loop.h"

namespace {

// Wine mixes at 48000 Hz; at that rate each 16-bit sample arrives as the
// float sample / 32768 in the playback file.
constexpr int kRate = 48000;
constexpr int kFrameSize = 512;

double toneSample(int pin, int64_t n) {
  const double phase = 2.0 * 3.14159265358979 * 1000.0 * static_cast<double>(n) / kRate + 0.5;
  return std::floor(12000.0 * std::sin(phase)) * (pin == 0 ? 1 : -1) + (pin == 0 ? 0.25 : -0.75);
}

int16_t expectedCardSample(int pin, int64_t n) {
  return static_cast<int16_t>(static_cast<int32_t>(toneSample(pin, n)));  // truncated toward zero
}

std::vector<float> readFloats(const std::string& path) {
  std::vector<float> samples;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return samples;
  float buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, sizeof(float), 4096, file)) > 0) {
    samples.insert(samples.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return samples;
}

// The playback file path as Wine sees it (Z: is the Linux root).
std::string playbackFile() {
  const char* unixPath = std::getenv("SONBRIDGE_PLAYBACK_FILE");
  if (!unixPath) return std::string();
  std::string path = std::string("Z:") + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(DirectSoundOnWine, AGeneratedToneReachesThePlaybackDeviceBitForBit) {
  const std::string file = playbackFile();
  ASSERT_FALSE(file.empty()) << "SONBRIDGE_PLAYBACK_FILE is set by tools/wine-env.sh";

  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  ASSERT_TRUE(plugin.ok()) << plugin.error;
  HostDouble host;
  OzoEffect* output = host.create(plugin);
  ASSERT_NE(output, nullptr);

  int32_t kind = 2, rate = kRate, frames = kFrameSize;
  output->OnControlMessage(2048, &kind, 0);
  output->OnControlMessage(128, &rate, 0);
  output->OnControlMessage(129, &frames, 0);
  ASSERT_EQ(host.inputPins(output), 2) << "the card output side has two input pins";

  ProcessingLoop loop(host);
  loop.frameLength = kFrameSize;
  loop.followFramesPerBlock = true;
  loop.generator = toneSample;
  loop.prepare();

  if (FILE* f = std::fopen(file.c_str(), "wb")) std::fclose(f);
  host.answers.processing = 1;
  output->StartProcessing();
  const int64_t wanted = 9 * 24;  // 24 blocks of 4608 frames
  for (int i = 0; i < 3000 && loop.framesProcessed() < wanted; ++i) Sleep(10);
  host.answers.processing = 0;
  output->StopProcessing();
  loop.detach();
  ASSERT_GE(loop.framesProcessed(), wanted) << "the back-end kept triggering the host";
  host.destroy(output);
  plugin.unload();

  const std::vector<float> played = readFloats(file);
  size_t first = 0;
  while (first < played.size() && played[first] == 0.0f) ++first;
  ASSERT_LT(first, played.size()) << "nothing but silence reached the device";
  ASSERT_EQ(first % 2, 0u) << "the run starts on a left sample";

  // Wine drops the last block or two in its mixer at stop: compare the run
  // of whole blocks that must have arrived.
  const int64_t compared = 4608 * 12;
  ASSERT_GE(static_cast<int64_t>(played.size() - first) / 2, compared);
  int mismatches = 0;
  for (int64_t n = 0; n < compared && mismatches < 10; ++n) {
    for (int pin = 0; pin < 2; ++pin) {
      const float got = played[first + 2 * n + pin] * 32768.0f;
      const int16_t want = expectedCardSample(pin, n);
      if (got != static_cast<float>(want)) {
        ++mismatches;
        ADD_FAILURE() << "frame " << n << " channel " << pin << ": " << got << " != " << want;
      }
    }
  }
}

}  // namespace

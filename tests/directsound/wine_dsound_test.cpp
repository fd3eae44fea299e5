// The driver on Wine's own DirectSound, whose default playback device is the
// ALSA file device: what the card output side writes into the ring must come
// out of the device bit for bit, and runs must leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/directsound/ds_ring_peer.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/directsound/dsound_api.h"
#include "tests/directsound/ds_test_support.h"

namespace {

constexpr int32_t kCardOutputOnly = 1;

// Wine mixes to float32 stereo at 48000 Hz; at that rate each int16 sample s
// of the buffer arrives as exactly s / 32768.
std::vector<int16_t> playedSamples(const std::string& unixPath) {
  std::vector<int16_t> samples;
  FILE* file = std::fopen(("Z:" + unixPath).c_str(), "rb");
  if (!file) return samples;
  float value;
  while (std::fread(&value, sizeof value, 1, file) == 1) {
    const float scaled = value * 32768.0f;
    // Anything but a whole int16 means the mix was not the buffer's bytes.
    if (scaled != std::floor(scaled) || scaled < -32768.0f || scaled > 32767.0f) {
      samples.push_back(INT16_MIN);
      continue;
    }
    samples.push_back(static_cast<int16_t>(scaled));
  }
  std::fclose(file);
  return samples;
}

class WineDirectSound : public DirectSoundTest {
 protected:
  void SetUp() override {
    DirectSoundTest::SetUp();
    ASSERT_EQ(&directSoundApi(), &systemDirectSoundApi());
    const char* path = std::getenv("SONBRIDGE_PLAYBACK_FILE");
    ASSERT_NE(path, nullptr) << "run under tools/wine-env.sh";
    playbackFile = path;
    client.sides = kCardOutputOnly;
    driver.reset(new DSDriver(GetDesktopWindow(), client));
    driver->setFrameSizeAndRate(512, 48000);  // blocks of 4608 frames
  }
  void TearDown() override {
    // The block handlers read through `driver`: the threads end first.
    if (driver) driver->stop();
    driver.reset();
    client.setBlockHandler(nullptr);
    DirectSoundTest::TearDown();
  }

  std::string playbackFile;
  std::unique_ptr<DSDriver> driver;
};

TEST_F(WineDirectSound, TheDefaultPlaybackDeviceListsRatesUpToItsMaximum) {
  DSCAPS caps;
  ASSERT_EQ(driver->probeCaps(&caps), 1);
  EXPECT_GE(caps.dwMaxSecondarySampleRate, 96000u);
  EXPECT_EQ(driver->getSupportedSampleRates(nullptr), 12);
}

TEST_F(WineDirectSound, BlocksWrittenIntoTheRingReachThePlaybackDeviceBitForBit) {
  constexpr int kBlocks = 8;
  // The card output side's part: one block per trigger, into the write slot
  // under its lock; silence once the test's blocks are out.
  std::atomic<int> triggered{0};
  client.setBlockHandler([&](int32_t) {
    const int block = triggered + 1;
    DSDriver& d = *driver;
    const int slot = DSRingTestPeer::writeSlot(d);
    if (block <= kBlocks) {
      writeRingSlot(d, slot, block);
    } else {
      EnterCriticalSection(&DSRingTestPeer::lock(d, slot));
      for (int channel = 0; channel < 2; ++channel) {
        int16_t* samples = DSRingTestPeer::playback(d, slot, channel);
        std::fill(samples, samples + d.blockLength, 0);
      }
      LeaveCriticalSection(&DSRingTestPeer::lock(d, slot));
    }
    triggered = block;
  });

  driver->start();
  ASSERT_NE(driver->playbackThread, nullptr) << "Wine's DirectSound did not open";
  // A few silent blocks more, so that what Wine drops when the buffer stops
  // is not ours.
  ASSERT_TRUE(waitUntil([&] { return triggered.load() >= kBlocks + 4; }, 60000));
  driver->stop();

  const std::vector<int16_t> played = playedSamples(playbackFile);
  ASSERT_FALSE(played.empty()) << playbackFile;
  size_t start = 0;
  while (start < played.size() && played[start] == 0) ++start;
  ASSERT_GE(start, 2u * driver->blockLength) << "the first block played is silence";

  const size_t frames = static_cast<size_t>(kBlocks) * driver->blockLength;
  ASSERT_GE(played.size() - start, 2 * frames) << "the whole run arrived";
  size_t mismatches = 0;
  size_t firstMismatch = 0;
  for (size_t i = 0; i < frames; ++i) {
    const int block = 1 + static_cast<int>(i / driver->blockLength);
    const int n = static_cast<int>(i % driver->blockLength);
    for (int channel = 0; channel < 2; ++channel) {
      if (played[start + 2 * i + channel] != testSample(block, channel, n)) {
        if (mismatches++ == 0) firstMismatch = i;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "first wrong frame " << firstMismatch << " of block "
                            << 1 + firstMismatch / driver->blockLength;
  for (size_t i = start + 2 * frames; i < start + 2 * frames + 2 * driver->blockLength && i < played.size(); ++i) {
    ASSERT_EQ(played[i], 0) << "silence follows the run, at sample " << i - start;
  }
}

TEST_F(WineDirectSound, HundredStartStopCyclesLeaveNoThreadOrHandleBehind) {
  client.record = false;
  client.sides = 3;  // both directions open
  auto cycle = [&](int i) {
    const int wakesBefore = client.processingQueries();
    driver->start();
    ASSERT_NE(driver->playbackThread, nullptr) << "cycle " << i;
    const std::vector<HANDLE> held = handlesHeldBy(*driver);
    ASSERT_EQ(held.size(), 7u) << "cycle " << i;
    // Stop while streaming, not before the first block: either thread's
    // wake-up shows it (Wine's capture side can start late on a busy machine).
    ASSERT_TRUE(waitUntil([&] { return client.processingQueries() > wakesBefore; }))
        << "cycle " << i;
    driver->stop();
    for (HANDLE h : held) ASSERT_TRUE(handleIsClosed(h)) << "cycle " << i;
  };

  // Wine's audio stack starts threads and handles of its own on first use and
  // keeps them for the life of the process: count from after one run.
  cycle(-1);
  const int threads = processThreadCount();
  const int handles = processHandleCount();
  ASSERT_GT(threads, 0);
  for (int i = 0; i < 100; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(processThreadCount(), threads);
  if (handles >= 0) {
    EXPECT_EQ(processHandleCount(), handles);
  }
}

}  // namespace

// The WASAPI back-end on Wine's own WASAPI, whose default endpoints are ALSA
// file devices on the null device: what the card output side writes must
// come out of the device bit for bit, what the capture file holds must reach
// the card input side bit for bit, and runs must start again after a stop.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/card_client.h"
#include "drivers/card_port.h"
#include "drivers/wasapi/wasapi_api.h"
#include "drivers/wasapi/wasapi_driver.h"
#include "tests/recording_card_client.h"

namespace {

constexpr int32_t kFrameSize = 480;  // one host frame per 10 ms period

std::vector<float> readFloats(const char* unixPath) {
  std::vector<float> samples;
  if (!unixPath) return samples;
  FILE* file = std::fopen((std::string("Z:") + unixPath).c_str(), "rb");
  if (!file) return samples;
  float value;
  while (std::fread(&value, sizeof value, 1, file) == 1) samples.push_back(value);
  std::fclose(file);
  return samples;
}

bool waitUntil(const std::function<bool()>& done, DWORD timeoutMs = 20000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(5);
  }
  return true;
}

int processThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Where `wanted` first appears whole in `samples`; -1 when it does not.
long findRun(const std::vector<float>& samples, const std::vector<float>& wanted) {
  if (wanted.empty() || samples.size() < wanted.size()) return -1;
  for (size_t at = 0; at + wanted.size() <= samples.size(); ++at) {
    if (samples[at] != wanted[0]) continue;
    size_t n = 1;
    while (n < wanted.size() && samples[at + n] == wanted[n]) ++n;
    if (n == wanted.size()) return static_cast<long>(at);
  }
  return -1;
}

class WineWasapi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(&wasapiApi(), &systemWasapiApi());
    driver.reset(new WasapiDriver(nullptr, client));
    driver->setFrameSizeAndRate(kFrameSize, 48000);
  }
  void TearDown() override {
    client.setBlockHandler(nullptr);
    if (driver) driver->stop();
    driver.reset();
  }
  RecordingCardClient client;
  std::unique_ptr<WasapiDriver> driver;
};

TEST_F(WineWasapi, TheCardOutputSidesSamplesArriveBitExact) {
  client.sides = card_side::kOutput;
  // 100 blocks of a counting signal, written as each block is asked for;
  // on the host's 32-bit scale v * 65536 arrives as the float v / 32768.
  constexpr int kBlocks = 100;
  std::atomic<int> written{0};
  std::vector<double> left(kFrameSize), right(kFrameSize);
  client.setBlockHandler([&](int32_t) {
    const int b = written.load();
    if (b >= kBlocks) return;
    for (int n = 0; n < kFrameSize; ++n) {
      const int v = (b * kFrameSize + n) % 30000 - 15000;
      left[n] = v * 65536.0;
      right[n] = -v * 65536.0;
    }
    const ChannelView views[2] = {{left.data(), kFrameSize}, {right.data(), kFrameSize}};
    int32_t position = 0;
    driver->writeFrame(views, 2, position);
    written = b + 1;
  });
  ASSERT_EQ(driver->start(), 1) << driver->failureReason();
  EXPECT_EQ(driver->sampleWidth(), 2);
  EXPECT_EQ(driver->blockLength(), kFrameSize);
  // Enough further blocks for the cushion and the device's queue to play out.
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() >= kBlocks + 10; }));
  driver->stop();

  std::vector<float> wanted;
  for (int f = 0; f < kBlocks * kFrameSize; ++f) {
    const int v = f % 30000 - 15000;
    wanted.push_back(v / 32768.0f);
    wanted.push_back(-v / 32768.0f);
  }
  const std::vector<float> played = readFloats(std::getenv("SONBRIDGE_PLAYBACK_FILE"));
  ASSERT_GT(played.size(), wanted.size());
  EXPECT_GE(findRun(played, wanted), 0) << played.size() << " samples played";
  EXPECT_EQ(driver->renderRing().blocksDropped(), 0);
}

TEST_F(WineWasapi, TheCaptureFileArrivesBitExactAtTheCardInputSide) {
  client.sides = card_side::kInput;
  constexpr int kBlocks = 100;
  std::mutex mutex;
  std::vector<float> heard;
  std::vector<double> left(kFrameSize), right(kFrameSize);
  client.setBlockHandler([&](int32_t) {
    const ChannelView views[2] = {{left.data(), kFrameSize}, {right.data(), kFrameSize}};
    int32_t position = 0;
    driver->readFrame(views, 2, position);
    std::lock_guard<std::mutex> lock(mutex);
    // Back from the host's 32-bit scale to the file's floats.
    for (int n = 0; n < kFrameSize; ++n) {
      heard.push_back(static_cast<float>(left[n] / 2147483648.0));
      heard.push_back(static_cast<float>(right[n] / 2147483648.0));
    }
  });
  ASSERT_EQ(driver->start(), 1) << driver->failureReason();
  ASSERT_TRUE(waitUntil([&] { return client.blockCount() >= kBlocks; }));
  driver->stop();
  client.setBlockHandler(nullptr);

  const std::vector<float> file = readFloats(std::getenv("SONBRIDGE_CAPTURE_FILE"));
  ASSERT_GT(file.size(), 40000u);
  // The device's first frames may be silence; past them, a whole stretch of
  // the file arrives in order, sample for sample.
  std::vector<float> stretch(heard.end() - 40 * kFrameSize * 2, heard.end());
  EXPECT_GE(findRun(file, stretch), 0);
  EXPECT_EQ(driver->captureRing().blocksSkipped(), 0);
}

TEST_F(WineWasapi, ARunStartsAgainAfterAStopAndLeavesNoThreadBehind) {
  client.sides = card_side::kOutput | card_side::kInput;
  const int threads = processThreadCount();
  for (int run = 0; run < 3; ++run) {
    const int64_t before = client.blockCount();
    ASSERT_EQ(driver->start(), 1) << run << ": " << driver->failureReason();
    ASSERT_TRUE(waitUntil([&] { return client.blockCount() >= before + 10; })) << run;
    EXPECT_EQ(driver->isRunning(), 1);
    driver->stop();
    EXPECT_EQ(driver->isRunning(), 0);
  }
  // Wine's own audio threads may stay; the back-end's do not add up per run.
  EXPECT_LE(processThreadCount(), threads + 2);
}

}  // namespace

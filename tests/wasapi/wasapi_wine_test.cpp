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
#include "drivers/wasapi/wasapi_stream.h"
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

// Wine's settings of its ALSA driver: more endpoints, and the defaults
// (an endpoint's id; Wine tells its listeners when they are set or deleted).
constexpr wchar_t kAlsaKey[] = L"Software\\Wine\\Drivers\\winealsa.drv";

bool setRegistryText(const wchar_t* name, const wchar_t* value, DWORD type) {
  const size_t chars = wcslen(value) + (type == REG_MULTI_SZ ? 2 : 1);
  return RegSetKeyValueW(HKEY_CURRENT_USER, kAlsaKey, name, type, value,
                         static_cast<DWORD>(chars * sizeof(wchar_t))) == ERROR_SUCCESS;
}
void deleteRegistryValue(const wchar_t* name) { RegDeleteKeyValueW(HKEY_CURRENT_USER, kAlsaKey, name); }

// The id of the endpoint of `flow` that is not the default one.
std::wstring otherEndpointId(EDataFlow flow) {
  ComScope com;
  std::wstring other;
  IMMDeviceEnumerator* enumerator = nullptr;
  if (FAILED(wasapiApi().createEnumerator(&enumerator)) || !enumerator) return other;
  IMMDevice* byDefault = nullptr;
  LPWSTR defaultId = nullptr;
  if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, &byDefault))) {
    byDefault->GetId(&defaultId);
    byDefault->Release();
  }
  IMMDeviceCollection* devices = nullptr;
  UINT count = 0;
  if (SUCCEEDED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &devices))) {
    devices->GetCount(&count);
    for (UINT k = 0; k < count && other.empty(); ++k) {
      IMMDevice* device = nullptr;
      LPWSTR id = nullptr;
      if (SUCCEEDED(devices->Item(k, &device)) && SUCCEEDED(device->GetId(&id))) {
        if (!defaultId || wcscmp(id, defaultId) != 0) other = id;
        CoTaskMemFree(id);
      }
      if (device) device->Release();
    }
    devices->Release();
  }
  CoTaskMemFree(defaultId);
  enumerator->Release();
  return other;
}

// A run that follows the default device while Wine's default changes under
// it: each change wakes the host's thread once, which reloads the run onto
// the new default, bracketed for the host as an ASIO driver's reset; the
// new default then plays.
class WineDefaultChange : public WineWasapi {
 protected:
  void SetUp() override {
    // The device "second" of with_sound_files.sh, named before this
    // process lists Wine's endpoints (once, on its first enumerator).
    ASSERT_TRUE(setRegistryText(L"ALSAOutputDevices", L"second", REG_MULTI_SZ));
    ASSERT_TRUE(setRegistryText(L"ALSAInputDevices", L"second", REG_MULTI_SZ));
    WineWasapi::SetUp();
  }
  void TearDown() override {
    WineWasapi::TearDown();
    for (const wchar_t* name : {L"DefaultOutput", L"DefaultInput", L"ALSAOutputDevices", L"ALSAInputDevices"}) {
      deleteRegistryValue(name);
    }
  }
  // Serves the back-end's requests as the host's thread does once woken:
  // the devices under the lock, then the run resumed if the host still
  // processes.
  bool reloadedTimes(int reloads) {
    const bool woken = waitUntil([&] { return client.wakes.load() >= reloads; }, 10000);
    if (driver->serviceRequests()) driver->resumeAfterRequests(client.stillProcessing());
    return woken && driver->reloads() == reloads && client.reloadsBegun.load() == reloads &&
           client.reloadsEnded.load() == reloads;
  }
  bool streamsOn() {
    const int64_t before = client.blockCount();
    return driver->isRunning() == 1 && waitUntil([&] { return client.blockCount() >= before + 10; });
  }
};

TEST_F(WineDefaultChange, ARunFollowingTheDefaultMovesToEachNewDefaultBothWays) {
  client.sides = card_side::kOutput | card_side::kInput;
  const std::wstring secondOut = otherEndpointId(eRender);
  const std::wstring secondIn = otherEndpointId(eCapture);
  ASSERT_FALSE(secondOut.empty()) << "Wine lists no second render endpoint";
  ASSERT_FALSE(secondIn.empty()) << "Wine lists no second capture endpoint";
  ASSERT_EQ(driver->start(), 1) << driver->failureReason();
  ASSERT_TRUE(streamsOn());
  EXPECT_EQ(client.wakes.load(), 0);
  const char* secondFile = std::getenv("SONBRIDGE_SECOND_PLAYBACK_FILE");
  EXPECT_EQ(readFloats(secondFile).size(), 0u);

  ASSERT_TRUE(setRegistryText(L"DefaultOutput", secondOut.c_str(), REG_SZ));
  ASSERT_TRUE(reloadedTimes(1)) << "a new default output: one reload";
  ASSERT_TRUE(streamsOn());
  EXPECT_GT(readFloats(secondFile).size(), 0u) << "the new default plays";

  ASSERT_TRUE(setRegistryText(L"DefaultInput", secondIn.c_str(), REG_SZ));
  ASSERT_TRUE(reloadedTimes(2)) << "a new default input: one reload";
  ASSERT_TRUE(streamsOn());

  // The values deleted: Wine's own defaults again.
  deleteRegistryValue(L"DefaultOutput");
  ASSERT_TRUE(reloadedTimes(3));
  deleteRegistryValue(L"DefaultInput");
  ASSERT_TRUE(reloadedTimes(4));
  ASSERT_TRUE(streamsOn());
  driver->stop();
  EXPECT_EQ(client.wakes.load(), 4);
}

// A run on a chosen endpoint stays on it: a new default reloads nothing.
TEST_F(WineDefaultChange, ARunOnAChosenEndpointIgnoresANewDefault) {
  client.sides = card_side::kOutput;
  {
    ComScope com;
    IMMDeviceEnumerator* enumerator = nullptr;
    ASSERT_TRUE(SUCCEEDED(wasapiApi().createEnumerator(&enumerator)) && enumerator);
    IMMDevice* device = nullptr;
    ASSERT_TRUE(SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)));
    EXPECT_TRUE(endpointGuid(device, driver->renderEndpoint));
    device->Release();
    enumerator->Release();
  }
  ASSERT_EQ(driver->start(), 1) << driver->failureReason();
  ASSERT_TRUE(streamsOn());
  ASSERT_TRUE(setRegistryText(L"DefaultOutput", otherEndpointId(eRender).c_str(), REG_SZ));
  Sleep(500);
  if (driver->serviceRequests()) driver->resumeAfterRequests(client.stillProcessing());
  EXPECT_EQ(client.wakes.load(), 0);
  EXPECT_EQ(driver->reloads(), 0);
  EXPECT_TRUE(streamsOn());
}

}  // namespace

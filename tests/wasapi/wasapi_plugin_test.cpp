// WASAPI through the built DLL, as the host sees it, on Wine's WASAPI over
// ALSA file devices (with_sound_files.sh): the Driver choice, the figures
// the host reads, the settings record of kind 3, and sound both ways.
#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <propidl.h>
#include <functiondiscoverykeys_devpkey.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "host/processing_loop.h"
#include "tests/settings/record_bytes.h"

namespace rb = record_bytes;

namespace {

// Both the rate sent to the plugin and the clock of the generated tone, so a 1000 Hz tone repeats
// every 48 samples.
constexpr int kRate = 48000;
// The latency figures and waiting times below are worked out from this size: 200 host frames of
// 480 samples at 48000 Hz last 2 s.
constexpr int kFrameSize = 480;  // one host frame per 10 ms period

// Reads raw 32-bit floats with no header, channels interleaved. A null path, as from an unset
// environment variable, and a file that does not open both give an empty vector, so callers check
// the size before they index. The prefix is the drive under which Wine shows the Unix root.
std::vector<float> readFloats(const char* unixPath) {
  std::vector<float> samples;
  if (!unixPath) return samples;
  FILE* file = std::fopen((std::string("Z:") + unixPath).c_str(), "rb");
  if (!file) return samples;
  float buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, sizeof(float), 4096, file)) > 0) {
    samples.insert(samples.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return samples;
}

// The default render endpoint's PKEY_AudioEndpoint_GUID, asked of Wine itself.
GUID defaultRenderGuid() {
  // Stays all zero if any step below fails, which the caller tests through Data1.
  GUID guid{};
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator)))) {
    IMMDevice* device = nullptr;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) {
      IPropertyStore* store = nullptr;
      if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(PKEY_AudioEndpoint_GUID, &value)) && value.vt == VT_LPWSTR) {
          // The property holds the GUID as text, which has to be parsed before PropVariantClear
          // frees the string.
          CLSIDFromString(value.pwszVal, &guid);
        }
        PropVariantClear(&value);
        store->Release();
      }
      device->Release();
    }
    enumerator->Release();
  }
  CoUninitialize();
  return guid;
}

class WasapiPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
  }
  void TearDown() override {
    // The instances go before the DLL is unloaded, since their destruction runs code inside it.
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    plugin.unload();
  }
  // Chooses the driver with message 2048, then sends rate (128) and frame size (129), each as the
  // address of an int32_t. Tests that use it therefore start from 48000 Hz and 480 frames.
  OzoEffect* createWasapiSide() {
    OzoEffect* instance = host.create(plugin);
    int32_t kind = 3, rate = kRate, frames = kFrameSize;
    instance->OnControlMessage(2048, &kind, 0);
    instance->OnControlMessage(128, &rate, 0);
    instance->OnControlMessage(129, &frames, 0);
    return instance;
  }
  int32_t property(OzoEffect* instance, int id) {
    // A value no property here has, so an id the plugin leaves unanswered fails the comparison
    // instead of passing on a chance 0.
    int32_t value = -12345;
    instance->GetPropertyValue(id, &value);
    return value;
  }

  PluginModule plugin;
  HostDouble host;
};

TEST_F(WasapiPlugin, ChoosingWASAPIIsReportedAsAChangeToDirectSoundIsAndItsFiguresAreTheDevices) {
  OzoEffect* output = host.create(plugin);
  ASSERT_NE(output, nullptr);
  // Drops what creation itself sent, so a 133 found below comes from the change of kind.
  host.clearMessages();
  int32_t kind = 3;
  output->OnControlMessage(2048, &kind, 0);
  bool toldKind = false;
  for (const HostMessage& m : host.messages()) {
    if (m.code == 133 && m.arg == 1025) toldKind = m.value && *reinterpret_cast<int32_t*>(m.value) == 3;
  }
  EXPECT_TRUE(toldKind) << "133 with 1025 carries the new kind";
  EXPECT_EQ(property(output, 2048), 3);
  EXPECT_EQ(host.inputPins(output), 2) << "the mix format's two channels";

  int32_t rate = kRate, frames = kFrameSize;
  output->OnControlMessage(128, &rate, 0);
  output->OnControlMessage(129, &frames, 0);
  EXPECT_EQ(property(output, 128), kRate);
  EXPECT_EQ(property(output, 129), kFrameSize);
  // Refused values leave what is in force.
  for (int32_t refusedRate : {0, -48000, 1000, 800000}) {
    // Zero, a negative rate, and one on each side of the accepted 8000 to 384000.
    output->OnControlMessage(128, &refusedRate, 0);
    EXPECT_EQ(property(output, 128), kRate) << refusedRate;
  }
  for (int32_t refusedFrames : {0, -1, (1 << 20) + 1}) {
    output->OnControlMessage(129, &refusedFrames, 0);
    EXPECT_EQ(property(output, 129), kFrameSize) << refusedFrames;
  }
  // 32-bit floats in the mix: the host's 32-bit scale. Latencies: a block
  // of 480 and a period of 480 in; three periods ahead of the device and
  // three queued in it out.
  EXPECT_EQ(property(output, -1), 2);
  // One block plus one period: 480 + 480 = 960 samples, 20 ms.
  EXPECT_EQ(property(output, -2), 960);
  // Each 1440 is three periods of 480, so the output side reports 2880 samples, 60 ms.
  EXPECT_EQ(property(output, -3), 1440 + 1440);
}

TEST_F(WasapiPlugin, ARecordOfKind3KeepsTheShapeTheEndpointsAndExclusiveMode) {
  OzoEffect* output = createWasapiSide();
  const GUID render = defaultRenderGuid();
  ASSERT_NE(render.Data1, 0u) << "Wine names its endpoint";
  rb::Fields fields;
  fields.kind = 3;
  // Size and rate differ from the 480 and 48000 already in force, so reading them back shows that
  // the record was applied.
  fields.frames = 256;
  fields.rate = 44100;
  fields.role = 0;
  fields.playback = render;
  fields.capture = GUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};  // not there
  fields.reserved = 1;
  host.setSavedSettings(output, rb::encode(fields));
  output->LoadSettings();
  EXPECT_EQ(property(output, 2048), 3);
  EXPECT_EQ(property(output, 129), 256);
  EXPECT_EQ(property(output, 128), 44100);

  output->SaveSettings();
  // The host keeps every record saved so far, one after the other.
  const std::vector<uint8_t> all = host.savedSettings(output);
  ASSERT_GE(all.size(), rb::kSize);
  // The newest record is the last kSize bytes; the size check above keeps this iterator from going
  // before the start.
  const std::vector<uint8_t> saved(all.end() - rb::kSize, all.end());
  ASSERT_EQ(saved.size(), rb::kSize);
  EXPECT_EQ(rb::wordAt(saved, rb::kKind), 3);
  EXPECT_EQ(rb::wordAt(saved, rb::kFrames), 256);
  EXPECT_EQ(rb::wordAt(saved, rb::kRate), 44100);
  EXPECT_EQ(rb::wordAt(saved, rb::kRole), 0);
  EXPECT_EQ(std::memcmp(&saved[rb::kPlayback], &render, 16), 0) << "the render endpoint kept";
  const std::vector<uint8_t> zero(16, 0);
  EXPECT_EQ(std::vector<uint8_t>(saved.begin() + rb::kCapture, saved.begin() + rb::kCapture + 16), zero)
      << "a capture endpoint that is not there gave way to the default device";
  EXPECT_EQ(rb::wordAt(saved, rb::kReserved), 1) << "exclusive mode";

  // Shared mode again: the last word is 0, as every older record has it.
  fields.reserved = 0;
  host.setSavedSettings(output, rb::encode(fields));
  output->LoadSettings();
  output->SaveSettings();
  const std::vector<uint8_t> again = host.savedSettings(output);
  EXPECT_EQ(rb::wordAt(std::vector<uint8_t>(again.end() - rb::kSize, again.end()), rb::kReserved), 0);
}

// The floor gives a whole v within ±12000, which a float holds exactly once scaled. At n = 0,
// 12000 · sin(0.5) is 5753.1, so v is 5753 and the sample 377028608. The second channel is the
// negative of the first, so swapped channels show up as mismatches.
double toneSample(int pin, int64_t n) {
  const double phase = 2.0 * 3.14159265358979 * 1000.0 * static_cast<double>(n) / kRate + 0.5;
  // Whole steps of 65536 on the host's 32-bit scale: the float v / 32768
  // in the mix, exactly.
  return std::floor(12000.0 * std::sin(phase)) * 65536.0 * (pin == 0 ? 1 : -1);
}

TEST_F(WasapiPlugin, AGeneratedToneReachesThePlaybackDeviceBitForBit) {
  OzoEffect* output = createWasapiSide();
  ProcessingLoop loop(host);
  loop.frameLength = kFrameSize;
  loop.followFramesPerBlock = true;
  loop.generator = toneSample;
  loop.prepare();
  host.answers.processing = 1;
  output->StartProcessing();
  const int64_t wanted = 200;  // 2 s of card time
  // Gives up after 3000 sleeps of 10 ms, about 30 s. The checks come after the stop and detach,
  // because a failed ASSERT leaves the test at once.
  for (int i = 0; i < 3000 && loop.framesProcessed() < wanted; ++i) Sleep(10);
  host.answers.processing = 0;
  output->StopProcessing();
  loop.detach();
  ASSERT_GE(loop.framesProcessed(), wanted) << "the back-end kept triggering the host";

  const std::vector<float> played = readFloats(std::getenv("SONBRIDGE_PLAYBACK_FILE"));
  // Index of a float, not of a frame. Both channels are zero at the same moments, so the first
  // nonzero float belongs to the left one and the pairs below stay aligned.
  size_t first = 0;
  while (first < played.size() && played[first] == 0.0f) ++first;
  ASSERT_LT(first, played.size()) << "nothing but silence reached the device";
  // 1.5 s of the 2 s generated, which leaves room for blocks still queued when the run stopped.
  const int64_t compared = kFrameSize * 150;
  ASSERT_GE(static_cast<int64_t>(played.size() - first) / 2, compared);
  // The first frame that is not silence is the tone's first frame that is not 0.
  int64_t start = 0;
  while (toneSample(0, start) == 0.0) ++start;
  int mismatches = 0;
  for (int64_t n = 0; n < compared && mismatches < 10; ++n) {
    for (int pin = 0; pin < 2; ++pin) {
      // Back to the host's scale by 2^31. Powers of two lose nothing in a double, so exact
      // comparison holds.
      const double got = static_cast<double>(played[first + 2 * n + pin]) * 32768.0 * 65536.0;
      if (got != toneSample(pin, start + n)) {
        ++mismatches;
        ADD_FAILURE() << "frame " << n << " channel " << pin << ": " << got;
      }
    }
  }
}

TEST_F(WasapiPlugin, TheCaptureFileReachesTheCardInputSideBitForBitAndRunsStartAgain) {
  OzoEffect* output = createWasapiSide();
  OzoEffect* input = host.create(plugin);  // the card input side
  HostDouble::pumpMessages();
  ASSERT_EQ(host.outputPins(input), 2);
  const std::vector<float> file = readFloats(std::getenv("SONBRIDGE_CAPTURE_FILE"));
  ASSERT_GT(file.size(), 100000u);
  // The second pass starts the same two instances again after a full stop, with a fresh loop.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ProcessingLoop loop(host);
    loop.frameLength = kFrameSize;
    loop.followFramesPerBlock = true;
    loop.captureLimit = kFrameSize * 120;
    loop.prepare();
    host.answers.processing = 1;
    output->StartProcessing();
    input->StartProcessing();
    for (int i = 0; i < 3000 && loop.capturedCount(0) < loop.captureLimit; ++i) Sleep(10);
    host.answers.processing = 0;
    input->StopProcessing();
    output->StopProcessing();
    loop.detach();
    ASSERT_GE(loop.capturedCount(0), loop.captureLimit);
    // Past the device's first frames, a stretch of the file in order.
    const std::vector<double>& left = loop.captured(0);
    const std::vector<double>& right = loop.captured(1);
    // Compares the last 40 blocks, 19200 frames; with exactly 57600 captured, it begins at frame
    // 38400.
    const size_t from = left.size() - kFrameSize * 40;
    size_t at = 0;
    const float firstLeft = static_cast<float>(left[from] / 2147483648.0);
    // Steps by two to stay on left samples and takes the first frame where both channels match as
    // the stretch's place in the file.
    while (at + 1 < file.size() && !(file[at] == firstLeft &&
                                    file[at + 1] == static_cast<float>(right[from] / 2147483648.0))) {
      at += 2;
    }
    // Fails when the search ran to the end, and otherwise keeps every index k + 1 below inside the
    // file.
    ASSERT_LT(at + 2 * (left.size() - from), file.size()) << "the captured stretch is not in the file";
    int mismatches = 0;
    // A dropped or repeated frame shifts all that follows, so it appears as mismatches here.
    for (size_t n = from; n < left.size() && mismatches < 10; ++n) {
      const size_t k = at + 2 * (n - from);
      if (static_cast<float>(left[n] / 2147483648.0) != file[k] ||
          static_cast<float>(right[n] / 2147483648.0) != file[k + 1]) {
        ++mismatches;
        ADD_FAILURE() << "frame " << n << " differs from the file";
      }
    }
  }
}

}  // namespace

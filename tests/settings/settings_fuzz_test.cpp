// Saved records from anywhere: random bytes, valid records with fields and
// bytes mutated, records cut short and hosts that fill fewer bytes than
// asked, loaded into live instances under both back-ends. After each, the
// roles are sound and the record saved then loads again to the same state.
//
// Under Wine the dialogs' refreshes cost most of a load (some milliseconds
// of window messages), so most records go to instances without a dialog, as
// when none could be made; a share goes through the real dialogs too. What
// each load shows in the dialogs is checked record by record elsewhere. The
// reader itself meets some hundred thousand records in
// settings_record_fuzz_test, in well under a second: here a few thousand
// check what the instances and back-ends make of them.
//
// The seed is fixed and printed; SONBRIDGE_FUZZ_SEED replays another.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/settings_dialog.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/driver_state.h"
#include "drivers/wasapi/wasapi_driver.h"
#include "tests/settings/record_bytes.h"
#include "tests/settings/settings_fixture.h"

namespace {

namespace rb = record_bytes;

constexpr uint32_t kDefaultSeed = 0x5B0A1606;
constexpr int kMaxReportedFailures = 5;

uint32_t fuzzSeed() {
  const char* text = std::getenv("SONBRIDGE_FUZZ_SEED");
  return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : kDefaultSeed;
}

// Records the fuzzer starts from or puts into a field.
class RecordSource {
 public:
  RecordSource(uint32_t seed, std::vector<std::string> names, std::vector<GUID> devices)
      : rng_(seed), names_(std::move(names)), devices_(std::move(devices)) {}

  // 0 to n - 1; n > 0.
  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  int32_t anyWord() { return static_cast<int32_t>(rng_()); }
  uint8_t anyByte() { return static_cast<uint8_t>(rng_()); }

  std::vector<uint8_t> next() {
    if (below(4) == 0) return randomBytes(below(8) == 0 ? below(200) : rb::kSize);
    // A valid record, most of the time with some fields or bytes changed.
    std::vector<uint8_t> bytes = rb::encode(validFields());
    const uint32_t mutations = below(5);
    for (uint32_t k = 0; k < mutations; ++k) mutate(bytes);
    // A record from an older or broken writer.
    if (below(8) == 0) bytes.resize(below(rb::kSize));
    return bytes;
  }

 private:
  int32_t pick(std::initializer_list<int32_t> values) {
    return values.begin()[below(static_cast<uint32_t>(values.size()))];
  }
  GUID device() {
    if (below(3) == 0) return GUID{};
    if (below(3) == 0) {
      GUID id;
      for (size_t k = 0; k < sizeof id; ++k) reinterpret_cast<uint8_t*>(&id)[k] = anyByte();
      return id;
    }
    return devices_[below(static_cast<uint32_t>(devices_.size()))];
  }
  std::string name() {
    switch (below(5)) {
      case 0: return "";
      case 1: {
        std::string text(1 + below(rb::kNameBytes + 8), 'x');
        for (char& c : text) c = static_cast<char>(1 + below(255));
        return text;
      }
      case 2: {
        std::string text = names_[below(static_cast<uint32_t>(names_.size()))];
        for (char& c : text) c = static_cast<char>(below(2) ? std::toupper(c) : std::tolower(c));
        return text;
      }
      default: return names_[below(static_cast<uint32_t>(names_.size()))];
    }
  }
  rb::Fields validFields() {
    rb::Fields f;
    f.kind = pick({driver_kind::kASIO, driver_kind::kDirectSound, driver_kind::kNone});
    f.frames = pick({64, 256, 512, 1024, 4096, 8192});
    f.rate = pick({8000, 22050, 44100, 48000, 96000});
    f.role = pick({0, 1});
    f.capture = device();
    f.playback = device();
    f.name = name();
    return f;
  }
  int32_t interestingWord() {
    if (below(4) == 0) return anyWord();
    return pick({0, 1, 2, 3, -1, -2, 255, 256, 257, 0x102, INT_MIN, INT_MAX, INT_MAX / 2,
                 1 << 30, 44100, 48000, 512});
  }
  // One field set to a value worth trying, or one byte anywhere changed.
  void mutate(std::vector<uint8_t>& bytes) {
    switch (below(6)) {
      case 0: rb::putWord(bytes, rb::kKind, interestingWord()); break;
      case 1: rb::putWord(bytes, rb::kFrames, interestingWord()); break;
      case 2: rb::putWord(bytes, rb::kRate, interestingWord()); break;
      case 3: rb::putWord(bytes, rb::kRole, interestingWord()); break;
      default: bytes[below(rb::kSize)] = anyByte(); break;
    }
  }
  std::vector<uint8_t> randomBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = anyByte();
    return bytes;
  }

  std::mt19937 rng_;
  std::vector<std::string> names_;
  std::vector<GUID> devices_;
};

// Everything a load may change, for all live instances.
struct State {
  int32_t kind, frames, rate, block, roleMask, asioIndex;
  GUID capture, playback;
  std::vector<int32_t> roles, inputPins, outputPins;
  // The WASAPI back-end's: its frame size, rate, endpoints and mode.
  int32_t wasapiFrames = 0, wasapiRate = 0;
  GUID wasapiCapture{}, wasapiRender{};
  bool exclusive = false;

  bool operator==(const State& o) const {
    return kind == o.kind && frames == o.frames && rate == o.rate && block == o.block &&
           roleMask == o.roleMask && asioIndex == o.asioIndex && wasapiFrames == o.wasapiFrames &&
           wasapiRate == o.wasapiRate && exclusive == o.exclusive &&
           std::memcmp(&wasapiCapture, &o.wasapiCapture, sizeof wasapiCapture) == 0 &&
           std::memcmp(&wasapiRender, &o.wasapiRender, sizeof wasapiRender) == 0 &&
           std::memcmp(&capture, &o.capture, sizeof capture) == 0 &&
           std::memcmp(&playback, &o.playback, sizeof playback) == 0 && roles == o.roles &&
           inputPins == o.inputPins && outputPins == o.outputPins;
  }
  std::string describe() const {
    std::ostringstream text;
    text << "kind " << kind << ", " << frames << " frames, " << rate << " Hz, block " << block
         << ", mask " << roleMask << ", ASIO driver " << asioIndex << ", WASAPI " << wasapiFrames
         << " frames " << wasapiRate << " Hz" << (exclusive ? " exclusive" : "") << ", roles";
    for (size_t k = 0; k < roles.size(); ++k) {
      text << " " << roles[k] << " (" << inputPins[k] << " in, " << outputPins[k] << " out)";
    }
    return text.str();
  }
};

class SettingsFuzz : public SettingsTest {
 protected:
  State state(const std::vector<PlugIn*>& live) {
    State s{activeDriverKind.load(), sharedDSDriver->getFrameSize(), sharedDSDriver->getSampleRate(),
            sharedDSDriver->getBlockLength(), RoleMask.load(), sharedASIODriver->driverIndex,
            sharedDSDriver->captureDevice, sharedDSDriver->playbackDevice, {}, {}, {}};
    s.wasapiFrames = sharedWasapiDriver->getFrameSize();
    s.wasapiRate = sharedWasapiDriver->getSampleRate();
    s.wasapiCapture = sharedWasapiDriver->captureEndpoint;
    s.wasapiRender = sharedWasapiDriver->renderEndpoint;
    s.exclusive = sharedWasapiDriver->exclusive;
    for (PlugIn* instance : live) {
      s.roles.push_back(instance->role);
      s.inputPins.push_back(host.inputPins(instance));
      s.outputPins.push_back(host.outputPins(instance));
    }
    return s;
  }

  // What must hold after any load; empty when it does.
  std::string problems(const State& s) {
    std::ostringstream text;
    int32_t mask = 0;
    for (size_t k = 0; k < s.roles.size(); ++k) {
      const int32_t role = s.roles[k];
      if (role != 0 && role != 1) {
        text << "instance " << k << " has role " << role << "; ";
        continue;
      }
      if (mask & (1 << role)) text << "two instances hold role " << role << "; ";
      mask |= 1 << role;
      int inputs = -1, outputs = -1;
      if (s.kind == driver_kind::kDirectSound) {
        inputs = role == 0 ? 2 : 0;
        outputs = role == 0 ? 0 : 2;
      } else if (s.kind == driver_kind::kWASAPI) {
        inputs = role == 0 ? sharedWasapiDriver->channelsOn(card_side::kOutput) : 0;
        outputs = role == 0 ? 0 : sharedWasapiDriver->channelsOn(card_side::kInput);
      } else if (s.kind == driver_kind::kASIO) {
        inputs = role == 0 ? sharedASIODriver->getOutputChannelCount() : 0;
        outputs = role == 0 ? 0 : sharedASIODriver->getInputChannelCount();
      }
      if (inputs >= 0 && (s.inputPins[k] != inputs || s.outputPins[k] != outputs)) {
        text << "instance " << k << " of role " << role << " has the other side's pins; ";
      }
    }
    if (s.roleMask != mask) text << "RoleMask " << s.roleMask << " for roles held " << mask << "; ";
    if (s.kind != driver_kind::kASIO && s.kind != driver_kind::kDirectSound &&
        s.kind != driver_kind::kWASAPI && s.kind != driver_kind::kNone) {
      text << "back-end kind " << s.kind << "; ";
    }
    if (s.frames <= 0 || s.rate <= 0 || s.block < s.frames) text << "DirectSound figures; ";
    if (s.wasapiFrames <= 0 || s.wasapiRate < 8000 || s.wasapiRate > 384000) text << "WASAPI figures; ";
    if (s.asioIndex < 0 || s.asioIndex >= sharedASIODriver->driverCount) text << "ASIO position; ";
    return text.str();
  }

  // A host that fills only part of each piece with bytes of its own.
  void answerShort(RecordSource& source) {
    host.answerOverride = [&source](const HostMessage& m, int32_t& answer) {
      if (m.code != host_message::kLoadSettings) return false;
      auto* buffer = reinterpret_cast<uint8_t*>(m.value);
      if (m.arg <= 0 || !m.value) return false;
      const uint32_t filled = source.below(static_cast<uint32_t>(m.arg));
      for (uint32_t k = 0; k < filled; ++k) buffer[k] = source.anyByte();
      answer = 0;
      return true;
    };
  }
};

TEST_F(SettingsFuzz, AnyRecordLeavesSoundRolesAndSavesARecordThatLoadsToTheSameState) {
  const uint32_t seed = fuzzSeed();
  std::printf("settings fuzz seed 0x%08x (SONBRIDGE_FUZZ_SEED replays one)\n", seed);
  RecordSource source(seed, {kAlpha, kBeta}, {kPlaybackId, kCaptureId});
  host.recordMessages = false;

  struct Phase {
    const char* what;
    int instances;
    int32_t kindBefore;
    bool dialogs;
    int records;
  };
  const Phase phases[] = {
      {"one instance under ASIO", 1, driver_kind::kASIO, false, 500},
      {"one instance under DirectSound", 1, driver_kind::kDirectSound, false, 500},
      {"two instances under ASIO", 2, driver_kind::kASIO, false, 500},
      {"two instances under DirectSound", 2, driver_kind::kDirectSound, false, 500},
      {"two instances with dialogs under ASIO", 2, driver_kind::kASIO, true, 120},
      {"two instances with dialogs under DirectSound", 2, driver_kind::kDirectSound, true, 120},
  };
  int failures = 0;
  int records = 0;
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    std::vector<PlugIn*> live;
    for (int k = 0; k < phase.instances; ++k) live.push_back(create());
    for (PlugIn* instance : live) {
      if (phase.dialogs) continue;
      DestroySettingsDialog(instance->dialog);
      instance->dialog = nullptr;
    }
    ASSERT_EQ(RoleMask.load(), phase.instances == 2 ? 3 : 1);
    // The fake devices keep every object they made until their world goes;
    // a fresh world every few hundred records keeps the run small.
    std::unique_ptr<fake_dsound::World> devices;

    for (int i = 0; i < phase.records && failures < kMaxReportedFailures; ++i, ++records) {
      if (i % 500 == 0) {
        devices.reset();
        devices.reset(new fake_dsound::World());
        devices->addPlaybackDevice(kPlaybackId);
        devices->addCaptureDevice(kCaptureId);
      }
      PlugIn* target = live[source.below(static_cast<uint32_t>(live.size()))];
      if (activeDriverKind.load() != phase.kindBefore) chooseBackEnd(target, phase.kindBefore);

      const std::vector<uint8_t> bytes = source.next();
      const uint32_t answer = source.below(10);
      if (answer == 0) host.loadAnswerLimit = static_cast<int32_t>(source.below(20));
      if (answer == 1) answerShort(source);
      load(target, bytes);
      host.loadAnswerLimit = -1;
      host.answerOverride = nullptr;

      const State loaded = state(live);
      const std::vector<uint8_t> saved = save(target);
      load(target, saved);
      const State reloaded = state(live);
      const std::vector<uint8_t> savedAgain = save(target);

      std::string wrong = problems(loaded);
      // The last word keeps only WASAPI's exclusive mode, and only under WASAPI.
      const int32_t reservedWord = loaded.kind == driver_kind::kWASAPI && loaded.exclusive ? 1 : 0;
      if (saved.size() != rb::kSize || rb::wordAt(saved, rb::kReserved) != reservedWord) {
        wrong += "saved record; ";
      }
      if (!(reloaded == loaded)) wrong += "reloaded to " + reloaded.describe() + "; ";
      if (savedAgain != saved) wrong += "saved again as " + rb::hex(savedAgain) + "; ";
      if (!wrong.empty()) {
        ++failures;
        ADD_FAILURE() << "record " << i << " of seed 0x" << std::hex << seed << std::dec
                      << ", host answer mode " << answer << ": " << rb::hex(bytes) << "\n  loaded: "
                      << loaded.describe() << "\n  " << wrong;
      }
    }
    endInstances();
  }
  EXPECT_GE(records, 2000);
  std::printf("%d records\n", records);
}

}  // namespace

// What GetPropertyValue writes and answers for every id, under each
// back-end, without one, and with the chosen back-end's object missing.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "tests/settings/settings_fixture.h"

namespace {

// Put into each output slot before a call, so a slot still holding it afterwards shows that
// nothing was written. No figure expected in the table equals it.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// What the back-end in force makes of the seven ids that mean something;
// kUntouched where nothing is written.
struct Figures {
  int32_t kind;
  int32_t rate;
  int32_t frames;
  // One answer shared by ids 128 and 129. It is 0 with no back-end chosen, although both ids still
  // write a zero then.
  int rateAndFramesResult;
  // Expected from id -1: 2 for the 32-bit ASIO driver, 1 for the 16-bit one and for DirectSound.
  int32_t sampleWidth;
  int32_t inputLatency;
  int32_t outputLatency;
};

// The helpers are public because the case lambdas call them through a PropertyValues reference,
// which protected access from the derived test class would refuse.
class PropertyValues : public SettingsTest {
 public:
  void selectASIODriver(PlugIn* instance, const char* name) {
    chooseBackEnd(instance, driver_kind::kASIO);
    instance->OnControlMessage(control_code::kSelectASIODriverByName, const_cast<char*>(name), 0);
    // Shows that the selection took effect before any figure is compared, so a wrong figure later
    // is not just the other driver's.
    ASSERT_EQ(sharedASIODriver->driverIndex, driverPosition(name));
  }
  void setDirectSound(PlugIn* instance, int32_t rate, int32_t frames) {
    chooseBackEnd(instance, driver_kind::kDirectSound);
    instance->OnControlMessage(control_code::kSampleRate, &rate, 0);
    instance->OnControlMessage(control_code::kFrameSize, &frames, 0);
  }
};

struct Case {
  const char* what;
  // Run on the first instance only, after both instances exist.
  std::function<void(PropertyValues&, PlugIn*)> arrange;
  Figures figures;
};

TEST_F(PropertyValues, EachIdWritesAndAnswersWhatTheBackEndInForceHas) {
  const int32_t N = kUntouched;
  const std::vector<Case> cases = {
      {"no back-end chosen", [](PropertyValues&, PlugIn*) {}, {-1, 0, 0, 0, N, N, N}},
      {"ASIO, 32-bit driver",
       [](PropertyValues& t, PlugIn* p) { t.selectASIODriver(p, kAlpha); },
       {1, 48000, 256, 1, 2, 256, 512}},
      {"ASIO, 16-bit driver",
       [](PropertyValues& t, PlugIn* p) { t.selectASIODriver(p, kBeta); },
       {1, 44100, 512, 1, 1, 300, 700}},
      // 512 frames at 48000 Hz: blocks of 4608 frames, two of them latency.
      {"DirectSound, 512 frames at 48000 Hz",
       [](PropertyValues& t, PlugIn* p) { t.setDirectSound(p, 48000, 512); },
       {2, 48000, 512, 1, 1, 9216, 9216}},
      // The longest block DirectSound takes: 1,048,576 frames.
      {"DirectSound, the frame size of the longest block",
       [](PropertyValues& t, PlugIn* p) { t.setDirectSound(p, 48000, 1 << 20); },
       {2, 48000, 1 << 20, 1, 1, 1 << 21, 1 << 21}},
  };
  // Mostly neighbours of the ids that mean something, such as 130 after 129, 2047 and 2049 around
  // 2048 and -4 below -3, plus the two ends of the int range.
  const std::vector<int> otherIds = {0, 1, 130, 1024, 1025, 1033, 2047, 2049, -4, INT_MIN, INT_MAX};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlugIn* first = create();
    PlugIn* second = create();
    c.arrange(*this, first);
    const Figures& f = c.figures;
    struct Row { int id; int32_t written; int result; };
    // The result does not tell whether a value was written: the negative ids answer 0 even when
    // they fill the slot, and 2048 answers 1 even when it writes -1 for no back-end.
    const std::vector<Row> rows = {
        {128, f.rate, f.rateAndFramesResult}, {129, f.frames, f.rateAndFramesResult},
        {1032, 0, 1}, {2048, f.kind, 1},
        {-1, f.sampleWidth, 0}, {-2, f.inputLatency, 0}, {-3, f.outputLatency, 0}};
    for (const Row& row : rows) {
      // Preset again for each id, so a value left by the previous row cannot pass for a write.
      int32_t value = kUntouched;
      EXPECT_EQ(first->GetPropertyValue(row.id, &value), row.result) << "id " << row.id;
      EXPECT_EQ(value, row.written) << "id " << row.id;
    }
    int32_t role = kUntouched;
    EXPECT_EQ(second->GetPropertyValue(1032, &role), 1);
    EXPECT_EQ(role, 1) << "the second instance is the card input side";
    for (int id : otherIds) {
      int32_t value = kUntouched;
      EXPECT_EQ(first->GetPropertyValue(id, &value), 0) << "id " << id;
      EXPECT_EQ(value, kUntouched) << "id " << id << " writes nothing";
    }
    // Runs once per case: the next pair must find both roles free and no back-end chosen, or its
    // first instance would not report role 0.
    endInstances();
  }
}

TEST_F(PropertyValues, ABackEndWhoseObjectIsMissingAnswersZeroAndWritesOnlyTheZeros) {
  PlugIn* instance = create();
  struct Missing { const char* what; int32_t kind; };
  for (Missing m : {Missing{"ASIO", driver_kind::kASIO}, Missing{"DirectSound", driver_kind::kDirectSound}}) {
    SCOPED_TRACE(m.what);
    chooseBackEnd(instance, m.kind);
    // The kind must be in force before the pointers go null, otherwise the zeros below could come
    // from having no back-end chosen.
    ASSERT_EQ(activeDriverKind.load(), m.kind);
    // Both pointers are emptied in each round, so the other back-end cannot supply the figures.
    // The guards put them back at the end of the round, before the next back-end is chosen.
    MissingBackEnd<ASIODriver> noASIO(sharedASIODriver);
    MissingBackEnd<DSDriver> noDirectSound(sharedDSDriver);
    for (int id : {128, 129}) {
      int32_t value = kUntouched;
      EXPECT_EQ(instance->GetPropertyValue(id, &value), 0) << "id " << id;
      EXPECT_EQ(value, 0) << "id " << id;
    }
    for (int id : {-1, -2, -3}) {
      int32_t value = kUntouched;
      EXPECT_EQ(instance->GetPropertyValue(id, &value), 0) << "id " << id;
      EXPECT_EQ(value, kUntouched) << "id " << id;
    }
    int32_t kind = kUntouched;
    // The kind is still reported as chosen, with result 1, though its object is gone.
    EXPECT_EQ(instance->GetPropertyValue(2048, &kind), 1);
    EXPECT_EQ(kind, m.kind);
  }
}

TEST_F(PropertyValues, ANullValuePointerIsAnsweredZeroForEveryId) {
  PlugIn* instance = create();
  // With a back-end in force, 1032 and 2048 would answer 1 given a valid pointer, so the 0 here
  // comes from the null one. Id 7 stands for the ids without a meaning.
  chooseBackEnd(instance, driver_kind::kDirectSound);
  for (int id : {128, 129, 1032, 2048, -1, -2, -3, 7}) {
    EXPECT_EQ(instance->GetPropertyValue(id, nullptr), 0) << "id " << id;
  }
}

}  // namespace

// LoadSettings reads the record as outside input: eight pieces, each into a
// zeroed buffer; a host that answers short leaves zeros, not leftovers; a
// kind nothing else accepts, or any change of kind while the back-end
// streams, is not applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "tests/settings/record_bytes.h"
#include "tests/settings/settings_fixture.h"

namespace {

namespace rb = record_bytes;

// Feeds LoadSettings whole, empty, cut, shifted and overfilled answers, and kinds it must refuse.
// Where nothing may change, an Observed snapshot taken before the load is compared with one taken
// after it, and the message log shows whether anything was sent beyond the eight reads. The host
// double normally hands out the record's bytes in sequence; answerOverride and loadAnswerLimit
// change how it answers, and the tests reset them after the load.
bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What a load may change, to compare before and after.
struct Observed {
  int32_t kind, frames, rate, role, roleMask, asioIndex;
  GUID capture, playback;
  // Compares every field, so a value added to the struct has to be added here and in observe()
  // too, or a change to it goes unnoticed.
  bool operator==(const Observed& o) const {
    return kind == o.kind && frames == o.frames && rate == o.rate && role == o.role &&
           roleMask == o.roleMask && asioIndex == o.asioIndex && sameGuid(capture, o.capture) &&
           sameGuid(playback, o.playback);
  }
};

class SettingsRecordLoad : public SettingsTest {
 protected:
  // The values are matched to the fields by position. Six of them are int32_t, so two in the wrong
  // order would still compile.
  Observed observe(PlugIn* instance) {
    return Observed{activeDriverKind.load(),         sharedDSDriver->getFrameSize(),
                    sharedDSDriver->getSampleRate(), instance->role,
                    RoleMask.load(),                 sharedASIODriver->driverIndex,
                    sharedDSDriver->captureDevice,   sharedDSDriver->playbackDevice};
  }
  // Frame size 512, rate 48000 and role 1 all differ from the 8192, 44100 and 0 that a first
  // instance starts with, so a field applied by mistake can be seen.
  rb::Fields directSoundRecord() {
    rb::Fields saved;
    saved.kind = driver_kind::kDirectSound;
    saved.frames = 512;
    saved.rate = 48000;
    saved.role = 1;
    saved.capture = kCaptureId;
    saved.playback = kPlaybackId;
    saved.name = kBeta;
    return saved;
  }
};

TEST_F(SettingsRecordLoad, EightPiecesOfTheirSizesEachReadIntoAZeroedBuffer) {
  PlugIn* instance = create();
  std::vector<int32_t> sizes;
  std::vector<bool> zeroed;
  // The buffer is examined inside the callback because that is the moment before the double writes
  // the piece; after the load it would show the record's data.
  host.answerOverride = [&](const HostMessage& m, int32_t&) {
    if (m.code == host_message::kLoadSettings) {
      sizes.push_back(m.arg);
      const auto* buffer = reinterpret_cast<const uint8_t*>(m.value);
      zeroed.push_back(std::all_of(buffer, buffer + m.arg, [](uint8_t b) { return b == 0; }));
    }
    return false;  // the host double fills the piece
  };
  load(instance, rb::encode(directSoundRecord()));
  // The callback refers to local vectors, so it is removed before they go out of scope.
  host.answerOverride = nullptr;

  // The sizes add up to the 180 bytes of the record: four words, two GUIDs, the 128-byte name and
  // the last word.
  EXPECT_EQ(sizes, (std::vector<int32_t>{4, 4, 4, 4, 16, 16, 128, 4}));
  EXPECT_EQ(zeroed, std::vector<bool>(8, true));
  for (const HostMessage& m : sentBy(instance, host_message::kLoadSettings)) EXPECT_NE(m.value, 0);
}

TEST_F(SettingsRecordLoad, AShortAnswerLeavesTheUnfilledBytesZero) {
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kASIO);
  const std::vector<uint8_t> full = rb::encode(directSoundRecord());

  // Nothing at all: every field reads zero, and kind 0 is no back-end.
  const Observed before = observe(instance);
  host.clearMessages();
  load(instance, {});
  EXPECT_EQ(observe(instance), before);
  // A refused kind must not reach the other instances either, as they would refresh for a change
  // that did not happen.
  EXPECT_TRUE(sentBy(instance, host_message::kControlMessage).empty());

  // An older, shorter record: the four words only. The devices read as the
  // default ones, not as what the buffer held before.
  sharedDSDriver->captureDevice = kCaptureId;
  sharedDSDriver->playbackDevice = kPlaybackId;
  // Sixteen bytes cover kind, frame size, rate and role. The reads of both devices, the name and
  // the last word then get nothing.
  load(instance, std::vector<uint8_t>(full.begin(), full.begin() + 16));
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound);
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 512);
  EXPECT_EQ(sharedDSDriver->getSampleRate(), 48000);
  EXPECT_EQ(instance->role, 1);
  EXPECT_TRUE(sameGuid(sharedDSDriver->captureDevice, GUID{}));
  EXPECT_TRUE(sameGuid(sharedDSDriver->playbackDevice, GUID{}));

  // Two bytes for every piece: each piece holds the stream's next two bytes
  // and zeros. The capture piece gets the low half of the saved 48000.
  host.loadAnswerLimit = 2;
  // The pieces take bytes 0-1, 2-3, 4-5 and so on. The frame size thus reads the zero upper half
  // of the kind, the rate reads the low half of 512, and the role reads its zero upper half.
  // Capture gets bytes 8 and 9, the low half of 48000: 0xBB80, stored as 80 BB.
  load(instance, full);
  host.loadAnswerLimit = -1;
  uint8_t expectedCapture[16] = {0x80, 0xBB};
  EXPECT_EQ(std::memcmp(&sharedDSDriver->captureDevice, expectedCapture, 16), 0);
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 512) << "frame size 0 in the shifted stream: refused";
  EXPECT_EQ(instance->role, 0) << "the shifted stream's role 0 is free";
}

TEST_F(SettingsRecordLoad, ANameFieldFilledToItsLastByteIsCutThereAndMatchesNoDriver) {
  // A host that writes every byte of every piece, the name without a
  // terminator.
  PlugIn* instance = create();
  host.answerOverride = [](const HostMessage& m, int32_t& answer) {
    if (m.code != host_message::kLoadSettings) return false;
    auto* buffer = reinterpret_cast<uint8_t*>(m.value);
    // Every word piece gets the ASIO kind, frame size, rate and role included. That does no harm
    // to the test, since an ASIO record applies none of those.
    if (m.arg == 4) {
      int32_t kind = driver_kind::kASIO;
      std::memcpy(buffer, &kind, 4);
    } else {
      std::memset(buffer, 'B', static_cast<size_t>(m.arg));
    }
    answer = 0;
    // True tells the double that the message has been answered, so it does not fill the piece from
    // the empty record.
    return true;
  };
  // Starting on kBeta makes the fall back to index 0 visible.
  sharedASIODriver->selectDriver(driverPosition(kBeta));
  load(instance, {});
  host.answerOverride = nullptr;
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kASIO);
  EXPECT_EQ(sharedASIODriver->driverIndex, 0);
}

// All other fields hold values that would be accepted, so the kind alone has to stop the load.
// Eight messages in total means that no report, pin count or control message followed the reads.
TEST_F(SettingsRecordLoad, AKindOtherThanASIODirectSoundWASAPIOrNoneChangesNothing) {
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kDirectSound);
  for (int32_t kind : {0, 4, 255, 0x102, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(kind);
    rb::Fields saved = directSoundRecord();
    saved.kind = kind;
    const Observed before = observe(instance);
    host.clearMessages();
    load(instance, rb::encode(saved));
    EXPECT_EQ(observe(instance), before);
    EXPECT_EQ(host.messages().size(), 8u) << "the eight pieces and nothing more";
  }
}

// Unlike an unknown kind, this one does replace the kind in force, but the load ends there: the
// host hears nothing, and the saved role 1 and frame size 512 are left unapplied.
TEST_F(SettingsRecordLoad, KindNoneIsTakenAndNothingMoreIsDone) {
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kDirectSound);
  rb::Fields saved = directSoundRecord();
  saved.kind = driver_kind::kNone;
  host.clearMessages();
  load(instance, rb::encode(saved));
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kNone);
  EXPECT_EQ(host.messages().size(), 8u);
  EXPECT_EQ(instance->role, 0);
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 8192);
  // Starts at 0, which differs from kNone, so a call that wrote nothing would fail the check.
  int32_t kind = 0;
  instance->GetPropertyValue(control_code::kBackEnd, &kind);
  EXPECT_EQ(kind, driver_kind::kNone);
}

// The last case saves the same kind that streams, so no change of kind is asked for, and the 1024
// and 96000 must still be refused because the driver is running.
TEST_F(SettingsRecordLoad, WhileTheBackEndStreamsTheKindStaysAndTheBlockIsNotReported) {
  struct Case {
    const char* what;
    int32_t streaming;
    int32_t savedKind;
  };
  for (Case c : {Case{"DirectSound streams, ASIO saved", driver_kind::kDirectSound, driver_kind::kASIO},
                 Case{"DirectSound streams, none saved", driver_kind::kDirectSound, driver_kind::kNone},
                 Case{"ASIO streams, DirectSound saved", driver_kind::kASIO, driver_kind::kDirectSound},
                 Case{"DirectSound streams, DirectSound saved", driver_kind::kDirectSound,
                      driver_kind::kDirectSound}}) {
    SCOPED_TRACE(c.what);
    PlugIn* instance = create();
    chooseBackEnd(instance, c.streaming);
    // The record names kBeta, so starting on kAlpha shows whether the name was applied in spite of
    // the refused kind.
    sharedASIODriver->selectDriver(driverPosition(kAlpha));
    host.answers.processing = 1;
    instance->StartProcessing();
    // Both arms are cast to the base class because the conditional operator needs one common type
    // for the two driver pointers.
    GenericDriver* running = c.streaming == driver_kind::kASIO
                                 ? static_cast<GenericDriver*>(sharedASIODriver)
                                 : static_cast<GenericDriver*>(sharedDSDriver);
    // If the driver did not start, the load would be an ordinary one and the checks below would
    // say nothing about streaming.
    ASSERT_TRUE(running->isRunning());

    rb::Fields saved = directSoundRecord();
    saved.kind = c.savedKind;
    saved.frames = 1024;
    saved.rate = 96000;
    host.clearMessages();
    load(instance, rb::encode(saved));

    EXPECT_EQ(activeDriverKind.load(), c.streaming);
    EXPECT_EQ(sharedDSDriver->getFrameSize(), 8192);
    EXPECT_EQ(sharedDSDriver->getSampleRate(), 44100);
    EXPECT_EQ(sharedASIODriver->driverIndex, driverPosition(kAlpha));
    // Looks at the values instead of demanding an empty list, because a report of figures really
    // in force is allowed; only the refused ones must not appear.
    for (const HostMessage& m : sentBy(instance, host_message::kFrameSizeReport)) {
      EXPECT_NE(m.pointee, 1024) << "a refused frame size is not reported";
    }
    for (const HostMessage& m : sentBy(instance, host_message::kSampleRateReport)) {
      EXPECT_NE(m.pointee, 96000) << "a refused rate is not reported";
    }

    // The kind in force is the one that streams, so the host's stop ends it.
    host.answers.processing = 0;
    instance->StopProcessing();
    EXPECT_FALSE(running->isRunning());
    endInstances();
  }
}

}  // namespace

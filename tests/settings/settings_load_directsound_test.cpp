// LoadSettings of a DirectSound record: the block, the reports to the host,
// the role when it is free, the pins of the role in force and the devices.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "drivers/back_end_lock.h"
#include "drivers/directsound/ds_driver.h"
#include "resources/resource_ids.h"
#include "tests/settings/record_bytes.h"
#include "tests/settings/settings_fixture.h"
#include "tests/hang_bound.h"

namespace {

namespace rb = record_bytes;

// Restores DirectSound records and checks the shared driver, the role bits, the pins, the dialog
// and the order of the host messages. The frame size and rate are accepted or refused as a pair,
// the role is judged apart from them, and the pins follow whichever role ends up in force. Since
// driver, kind and role mask outlive a single load, the table-driven tests put back a known state
// for every case. The last test adds a second thread to show that a load waits for the
// process-wide lock.
bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Index of the last message of `code` in the log, -1 when there is none.
int lastIndexOf(const std::vector<HostMessage>& log, int32_t code) {
  // Searches from the end because one load can send the same code more than once:
  // SyncHostWithDriver may report figures and pins before the restore sends its own.
  for (int k = static_cast<int>(log.size()) - 1; k >= 0; --k) {
    if (log[k].code == code) return k;
  }
  return -1;
}

class DirectSoundSettingsLoad : public SettingsTest {
 protected:
  // The driver name is filled in although DirectSound has no use for it, so that a test can show
  // it leaves the ASIO selection alone.
  rb::Fields record(int32_t frames, int32_t rate, int32_t role) {
    rb::Fields saved;
    saved.kind = driver_kind::kDirectSound;
    saved.frames = frames;
    saved.rate = rate;
    saved.role = role;
    saved.capture = kCaptureId;
    saved.playback = kPlaybackId;
    saved.name = kBeta;
    return saved;
  }
};

TEST_F(DirectSoundSettingsLoad, RestoresBlockRoleAndDevicesAndReportsTheSavedFigures) {
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kASIO);
  // The first ASIO driver has two outputs, which the card output side shows as two inputs. The
  // load has to turn this into no inputs and two outputs.
  ASSERT_EQ(host.inputPins(instance), 2);

  host.clearMessages();
  load(instance, rb::encode(record(512, 48000, 1)));

  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound);
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 512);
  EXPECT_EQ(sharedDSDriver->getSampleRate(), 48000);
  EXPECT_EQ(sharedDSDriver->getBlockLength(), 4608);
  EXPECT_EQ(instance->role, 1);
  // The mask holds one bit per role, 1 << role. Moving the only instance from role 0 to role 1
  // must clear bit 0 as well as set bit 1, giving 2 and not 3.
  EXPECT_EQ(RoleMask.load(), 2);
  EXPECT_TRUE(sameGuid(sharedDSDriver->captureDevice, kCaptureId));
  EXPECT_TRUE(sameGuid(sharedDSDriver->playbackDevice, kPlaybackId));
  EXPECT_NE(sharedASIODriver->driverIndex, driverPosition(kBeta)) << "the ASIO name is not applied";

  const std::vector<HostMessage> log = host.messages();
  const int told = lastIndexOf(log, host_message::kControlMessage);
  // The eight pieces read take up indexes 0 to 7, so the message to the other instances cannot
  // come before 8. This also rules out the -1 of a missing message.
  ASSERT_GE(told, 8);
  EXPECT_EQ(log[told].arg, control_code::kBackEndChanged);
  EXPECT_EQ(log[told].pointee, driver_kind::kDirectSound);
  // After the other instances were told: the saved frame size, then the
  // saved rate, then the pins of the card input side.
  const int frame = lastIndexOf(log, host_message::kFrameSizeReport);
  const int rate = lastIndexOf(log, host_message::kSampleRateReport);
  const int inputs = lastIndexOf(log, host_message::kSetInputPinCount);
  const int outputs = lastIndexOf(log, host_message::kSetOutputPinCount);
  // Each link of this chain also proves that its message was sent: told is at least 8, so an index
  // of -1 would break the order.
  EXPECT_LT(told, frame);
  EXPECT_LT(frame, rate);
  EXPECT_LT(rate, inputs);
  EXPECT_LT(inputs, outputs);
  EXPECT_EQ(log[frame].pointee, 512);
  EXPECT_EQ(log[rate].pointee, 48000);
  EXPECT_EQ(host.inputPins(instance), 0);
  EXPECT_EQ(host.outputPins(instance), 2);

  EXPECT_FALSE(checked(instance, IDC_ASIO));
  EXPECT_TRUE(checked(instance, IDC_DIRECTSOUND));
  EXPECT_EQ(text(instance, IDC_FRAMESIZE), "512");
  EXPECT_EQ(selectedText(instance, IDC_ROLE), "Input  SoundCard");
  EXPECT_EQ(selectedText(instance, IDC_DRIVER), "In: fake 0") << "the card input side's device";
}

// One bad word refuses the pair. With frame size 0 and rate 44100 the driver stays at 512 and
// 48000, although 44100 alone would be accepted, and neither figure is reported. A value equal to
// the one in force is not reported either.
TEST_F(DirectSoundSettingsLoad, FrameSizeAndRateAreReportedOnlyWhenTakenAndDifferent) {
  struct Case {
    const char* what;
    int32_t frames, rate;
    int32_t expectFrames, expectRate;
    bool frameReport, rateReport;
  };
  const std::vector<Case> cases = {
      {"both as in force", 512, 48000, 512, 48000, false, false},
      {"a new frame size", 1024, 48000, 1024, 48000, true, false},
      {"a new rate", 512, 44100, 512, 44100, false, true},
      {"both new", 1024, 44100, 1024, 44100, true, true},
      {"frame size zero", 0, 44100, 512, 48000, false, false},
      {"negative rate", 1024, -48000, 512, 48000, false, false},
      {"both at the int32 minimum", INT_MIN, INT_MIN, 512, 48000, false, false},
      // A block of 1,048,576 frames is the longest a run makes stores for.
      {"the frame size of the longest block", 1 << 20, 48000, 1 << 20, 48000, true, false},
      {"a frame size of 16777216", 1 << 24, 48000, 512, 48000, false, false},
      {"the largest frame size", INT_MAX, 48000, 512, 48000, false, false},
  };
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kDirectSound);
  // The host processes, so SyncHostWithDriver reports nothing: every
  // report seen is the restore's own.
  host.answers.syncQuery = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The driver is shared and keeps what the previous case set, so each case starts again from
    // 512 and 48000, the values the expectations are written against.
    sharedDSDriver->setFrameSizeAndRate(512, 48000);
    host.clearMessages();
    // Role 0 is the one the instance already has, so no case here depends on a change of role.
    load(instance, rb::encode(record(c.frames, c.rate, 0)));
    EXPECT_EQ(sharedDSDriver->getFrameSize(), c.expectFrames);
    EXPECT_EQ(sharedDSDriver->getSampleRate(), c.expectRate);
    // The edit shows the size in force, so a refused figure must not be left standing in the
    // dialog.
    EXPECT_EQ(text(instance, IDC_FRAMESIZE), std::to_string(c.expectFrames));
    const std::vector<HostMessage> frames = sentBy(instance, host_message::kFrameSizeReport);
    const std::vector<HostMessage> rates = sentBy(instance, host_message::kSampleRateReport);
    // Asserted, not expected, because the reports are indexed with [0] right after.
    ASSERT_EQ(frames.size(), c.frameReport ? 1u : 0u);
    ASSERT_EQ(rates.size(), c.rateReport ? 1u : 0u);
    if (c.frameReport) {
      EXPECT_EQ(frames[0].pointee, c.frames);
    }
    if (c.rateReport) {
      EXPECT_EQ(rates[0].pointee, c.rate);
    }
  }
}

// A role is taken when it is 0 or 1 and no other instance holds it; otherwise the instance keeps
// its own. In the third case the second instance holds role 1 and asks for 0, which the first one
// has, so it stays on 1. The value 257 has 1 in its low byte and is still refused, so the whole
// word counts.
TEST_F(DirectSoundSettingsLoad, ASavedRoleIsTakenOnlyWhenFreeAndThePinsFollowTheRoleInForce) {
  struct Case {
    const char* what;
    int instances;      // live instances, created in turn
    int loadInto;       // the one that loads
    int32_t savedRole;
    int32_t expectRole;
  };
  const std::vector<Case> cases = {
      {"alone, the other side", 1, 0, 1, 1},
      {"alone, its own side", 1, 0, 0, 0},
      {"second instance, role 0 held by the first", 2, 1, 0, 1},
      {"first instance, role 1 held by the second", 2, 0, 1, 0},
      {"role 2", 1, 0, 2, 0},
      {"role -1", 1, 0, -1, 0},
      {"role 257", 1, 0, 257, 0},
      {"role at the int32 minimum", 1, 0, INT_MIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PlugIn*> live;
    for (int k = 0; k < c.instances; ++k) live.push_back(create());
    PlugIn* instance = live[c.loadInto];
    // Under ASIO the first driver's two inputs and two outputs make pins
    // that DirectSound's two channels must replace.
    chooseBackEnd(instance, driver_kind::kASIO);
    // Five and five match neither role, so a load that set just one of the two counts would leave
    // a 5 behind.
    host.setPins(instance, 5, 5);

    load(instance, rb::encode(record(512, 48000, c.savedRole)));

    EXPECT_EQ(instance->role, c.expectRole);
    // Two live instances hold both bits, 1 | 2 = 3, whatever was asked. A single one holds just
    // the bit of its role.
    const int32_t expectMask = c.instances == 2 ? 3 : 1 << c.expectRole;
    EXPECT_EQ(RoleMask.load(), expectMask);
    EXPECT_EQ(host.inputPins(instance), c.expectRole == 0 ? 2 : 0);
    EXPECT_EQ(host.outputPins(instance), c.expectRole == 0 ? 0 : 2);
    EXPECT_EQ(selectedText(instance, IDC_ROLE),
              c.expectRole == 0 ? "Output SoundCard" : "Input  SoundCard");
    EXPECT_EQ(selectedText(instance, IDC_DRIVER), c.expectRole == 0 ? "Out: fake 0" : "In: fake 0");
    // -7 is no role, so a call that left the value unwritten would be noticed.
    int32_t property = -7;
    EXPECT_EQ(instance->GetPropertyValue(control_code::kRole, &property), 1);
    EXPECT_EQ(property, c.expectRole);
    // Frees the roles before the next case, which counts on its first instance getting role 0.
    endInstances();
  }
}

// Loading role 1 has to give back role 0 and not merely claim the new bit, or the second instance
// would find no free output side.
TEST_F(DirectSoundSettingsLoad, ARestoredCardInputSideMayBeJoinedByACardOutputSide) {
  PlugIn* first = create();
  load(first, rb::encode(record(512, 48000, 1)));
  ASSERT_EQ(first->role, 1);
  PlugIn* second = create();
  EXPECT_EQ(second->role, 0) << "the role the first one left";
  EXPECT_EQ(RoleMask.load(), 3);
  destroy(first);
  EXPECT_EQ(RoleMask.load(), 1) << "the restored role is released with its instance";
}

// An all-zero GUID in the record is a choice of its own, the default device. Treating it as
// "nothing saved" would leave the earlier devices in place.
TEST_F(DirectSoundSettingsLoad, DefaultDevicesInTheRecordReplaceChosenOnes) {
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kDirectSound);
  sharedDSDriver->captureDevice = kCaptureId;
  sharedDSDriver->playbackDevice = kPlaybackId;
  rb::Fields saved = record(512, 48000, 0);
  saved.capture = GUID{};
  saved.playback = GUID{};
  load(instance, rb::encode(saved));
  EXPECT_TRUE(sameGuid(sharedDSDriver->captureDevice, GUID{}));
  EXPECT_TRUE(sameGuid(sharedDSDriver->playbackDevice, GUID{}));
  EXPECT_EQ(selectedText(instance, IDC_DRIVER), "Primary Sound Driver");
}

// Another host thread starting, stopping or making an instance holds the
// process-wide lock for a moment: a restore made meanwhile waits for it and
// is applied, not dropped.
struct LockHolder {
  // A manual-reset event that starts unsignalled. The holder sets it once the lock is taken.
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD holdMs = 300;
  // Static because CreateThread takes a plain function pointer; the object arrives through the
  // void pointer. The lock is taken before the event is set and is held through the sleep until
  // the function returns.
  static DWORD WINAPI main(void* self) {
    LockHolder& h = *static_cast<LockHolder*>(self);
    BackEndLock lock;
    SetEvent(h.taken);
    Sleep(h.holdMs);
    return 0;
  }
};

TEST_F(DirectSoundSettingsLoad, ARestoreWhileAnotherThreadHoldsTheLockWaitsAndIsApplied) {
  PlugIn* instance = create();
  chooseBackEnd(instance, driver_kind::kASIO);
  LockHolder holder;
  ASSERT_NE(holder.taken, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, &LockHolder::main, &holder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Without this wait the load could run before the thread has the lock, and the test would pass
  // without any contention.
  ASSERT_EQ(WaitForSingleObject(holder.taken, 10000), WAIT_OBJECT_0);
  {
    HangBound bound("a restore beside another thread's hold of the lock", 20000);
    load(instance, rb::encode(record(512, 48000, 1)));
  }
  EXPECT_EQ(activeDriverKind.load(), driver_kind::kDirectSound) << "the restore was applied";
  EXPECT_EQ(sharedDSDriver->getFrameSize(), 512);
  // The thread works on holder, which lives on this stack frame, so it has to finish before the
  // test returns. Its handles are closed after that.
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(holder.taken);
}

}  // namespace

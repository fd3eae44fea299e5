// DSDriver's parameters, its announcement of the block, the capability probe
// and the list of rates.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/back_end_lock.h"
#include "tests/directsound/fake_driver_fixture.h"

namespace {

// The same GUID serves two cases: left unregistered in the fake world it stands for a device that
// has gone, and after addPlaybackDevice it is one that can be opened.
constexpr GUID kChosenDevice = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

std::vector<int32_t> framesPerBlockAnnounced(RecordingCardClient& client) {
  return client.blockShapes();
}

using DSDriverSettings = FakeDriverTest;

// The fixture's driver is checked as constructed, before a setter or start. With a frame size and
// a block length of 8192, framesPerBlock is 8192 / 8192 = 1, and that 1 is the constructor's
// single announcement to the client.
TEST_F(DSDriverSettings, ANewDriverHasItsDefaultsAndAnnouncesOneFramePerBlock) {
  EXPECT_EQ(driver->getKind(), 2);
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_EQ(driver->getSampleRate(), 44100);
  EXPECT_EQ(driver->getFrameSize(), 8192);
  EXPECT_EQ(driver->getBlockLength(), 8192);
  EXPECT_EQ(driver->framesPerBlock, 1);
  EXPECT_EQ(driver->blockCount, 2);
  EXPECT_EQ(driver->getChannelCount(), 2);
  EXPECT_EQ(driver->hostWindow, hostWindow);
  EXPECT_EQ(framesPerBlockAnnounced(client), std::vector<int32_t>{1});
  EXPECT_TRUE(isDefaultDevice(driver->playbackDevice));
  EXPECT_TRUE(isDefaultDevice(driver->captureDevice));
  EXPECT_TRUE(world.calls().empty()) << "construction touches no DirectSound";
}

// One setter call on a fresh driver and the state expected after it. Where the call is refused or
// changes nothing, the expected fields are the defaults 8192, 44100 and 8192, and announced is
// empty.
struct SetterCase {
  const char* what;
  std::function<int(DSDriver&)> call;
  int32_t result;  // -1: no result to check
  int32_t frameSize;
  int32_t sampleRate;
  int32_t blockLength;
  std::vector<int32_t> announced;  // after the constructor's 1
};

// An accepted change announces the number of frames per block, even when that number stays the
// same: rate 100 keeps the block at 8192 and still announces 1. Refused and unchanged values
// announce nothing. The two-value setter takes both values or neither, so 512 with rate -1 leaves
// 8192 in place, and it announces once for the pair. The block is a whole number of frames: 9 x
// 512 = 4608, or 18 x 256 = 4608 at 48000.
TEST_F(DSDriverSettings, SettersApplyPositiveNewValuesAndAnnounceTheNewBlock) {
  const SetterCase cases[] = {
      {"frame size 512", [](DSDriver& d) { return d.setFrameSize(512); }, 512, 512, 44100, 4608, {9}},
      {"frame size 0", [](DSDriver& d) { return d.setFrameSize(0); }, 8192, 8192, 44100, 8192, {}},
      {"frame size -5", [](DSDriver& d) { return d.setFrameSize(-5); }, 8192, 8192, 44100, 8192, {}},
      {"frame size unchanged", [](DSDriver& d) { return d.setFrameSize(8192); }, 8192, 8192, 44100, 8192, {}},
      {"rate 96000", [](DSDriver& d) { return d.setSampleRate(96000); }, 96000, 8192, 96000, 16384, {2}},
      {"rate 0", [](DSDriver& d) { return d.setSampleRate(0); }, 44100, 8192, 44100, 8192, {}},
      {"rate unchanged", [](DSDriver& d) { return d.setSampleRate(44100); }, 44100, 8192, 44100, 8192, {}},
      {"both, new frame size only",
       [](DSDriver& d) { d.setFrameSizeAndRate(256, 44100); return -1; }, -1, 256, 44100, 4352, {17}},
      {"both, new values",
       [](DSDriver& d) { d.setFrameSizeAndRate(256, 48000); return -1; }, -1, 256, 48000, 4608, {18}},
      {"both, unchanged",
       [](DSDriver& d) { d.setFrameSizeAndRate(8192, 44100); return -1; }, -1, 8192, 44100, 8192, {}},
      {"both, frame size 0",
       [](DSDriver& d) { d.setFrameSizeAndRate(0, 48000); return -1; }, -1, 8192, 44100, 8192, {}},
      {"both, rate -1",
       [](DSDriver& d) { d.setFrameSizeAndRate(512, -1); return -1; }, -1, 8192, 44100, 8192, {}},
      // A block of 1,048,576 frames is the longest a run makes stores for.
      {"frame size at the bound",
       [](DSDriver& d) { return d.setFrameSize(1 << 20); }, 1 << 20, 1 << 20, 44100, 1 << 20, {1}},
      {"frame size one past the bound",
       [](DSDriver& d) { return d.setFrameSize((1 << 20) + 1); }, 8192, 8192, 44100, 8192, {}},
      {"frame size 16777216", [](DSDriver& d) { return d.setFrameSize(1 << 24); }, 8192, 8192, 44100, 8192, {}},
      {"frame size 2147483647",
       [](DSDriver& d) { return d.setFrameSize(INT32_MAX); }, 8192, 8192, 44100, 8192, {}},
      {"rate whose block passes the bound",
       [](DSDriver& d) { return d.setSampleRate(INT32_MAX); }, 44100, 8192, 44100, 8192, {}},
      {"both, frame size 16777216",
       [](DSDriver& d) { d.setFrameSizeAndRate(1 << 24, 48000); return -1; }, -1, 8192, 44100, 8192, {}},
      // DirectSound's range for a buffer's frequency: 100 to 200,000 Hz.
      {"rate 100", [](DSDriver& d) { return d.setSampleRate(100); }, 100, 8192, 100, 8192, {1}},
      {"rate 200000", [](DSDriver& d) { return d.setSampleRate(200000); }, 200000, 8192, 200000, 24576, {3}},
      {"rate 99", [](DSDriver& d) { return d.setSampleRate(99); }, 44100, 8192, 44100, 8192, {}},
      {"rate 1", [](DSDriver& d) { return d.setSampleRate(1); }, 44100, 8192, 44100, 8192, {}},
      {"rate 200001", [](DSDriver& d) { return d.setSampleRate(200001); }, 44100, 8192, 44100, 8192, {}},
      {"rate 1000000", [](DSDriver& d) { return d.setSampleRate(1000000); }, 44100, 8192, 44100, 8192, {}},
      {"rate 8000000", [](DSDriver& d) { return d.setSampleRate(8000000); }, 44100, 8192, 44100, 8192, {}},
      {"both, rate 100",
       [](DSDriver& d) { d.setFrameSizeAndRate(256, 100); return -1; }, -1, 256, 100, 256, {1}},
      {"both, rate 8000000",
       [](DSDriver& d) { d.setFrameSizeAndRate(512, 8000000); return -1; }, -1, 8192, 44100, 8192, {}},
      {"both, rate 1",
       [](DSDriver& d) { d.setFrameSizeAndRate(512, 1); return -1; }, -1, 8192, 44100, 8192, {}},
  };
  for (const SetterCase& c : cases) {
    // A new driver for each case keeps an accepted value from becoming the starting point of the
    // next one, which matters for the "unchanged" rows that rely on the defaults.
    DSDriver fresh(nullptr, client);
    // Constructing the driver has just announced a 1 to this shared client. Clearing here leaves
    // only what the setter under test announces.
    client.clear();
    const int result = c.call(fresh);
    // The two-value setter returns nothing, so its rows carry -1. The single setters return the
    // value in force after the call, which for a refused value is the old one.
    if (c.result >= 0) {
      EXPECT_EQ(result, c.result) << c.what;
    }
    EXPECT_EQ(fresh.getFrameSize(), c.frameSize) << c.what;
    EXPECT_EQ(fresh.getSampleRate(), c.sampleRate) << c.what;
    EXPECT_EQ(fresh.getBlockLength(), c.blockLength) << c.what;
    // Ties the public field to the other two results: for frame size 512 it must be 4608 / 512 =
    // 9, the same number the client was told.
    EXPECT_EQ(fresh.framesPerBlock, c.blockLength / c.frameSize) << c.what;
    EXPECT_EQ(framesPerBlockAnnounced(client), c.announced) << c.what;
  }
}

// While a run is on, the setters leave the values alone and return the ones in force, and a second
// start answers 1 without opening or announcing anything. Only the start that opens the run
// announces the block, here 4608 / 512 = 9, although the setter had already announced the same
// number.
TEST_F(DSDriverSettings, NothingChangesWhileRunningAndEveryStartAnnouncesTheBlock) {
  driver->setFrameSize(512);
  client.clear();
  EXPECT_EQ(driver->start(), 1);
  EXPECT_EQ(driver->isRunning(), 1);
  EXPECT_EQ(framesPerBlockAnnounced(client), std::vector<int32_t>{9});

  client.clear();
  // 1024 would be accepted on a stopped driver, so the returned 512 shows that the running state
  // alone refuses it.
  EXPECT_EQ(driver->setFrameSize(1024), 512);
  EXPECT_EQ(driver->setSampleRate(48000), 44100);
  driver->setFrameSizeAndRate(1024, 48000);
  EXPECT_EQ(driver->getBlockLength(), 4608);
  EXPECT_EQ(driver->getFrameSize(), 512);
  EXPECT_EQ(driver->getSampleRate(), 44100);
  EXPECT_EQ(driver->start(), 1) << "a second start";
  EXPECT_EQ(world.count("DirectSoundCreate8"), 1) << "a second start opens nothing";
  EXPECT_TRUE(framesPerBlockAnnounced(client).empty());

  EXPECT_EQ(driver->stop(), 1);
  EXPECT_EQ(driver->isRunning(), 0);
  EXPECT_EQ(driver->stop(), 1) << "stop when not running";
  // The count covers both stops: the first releases the device and the second must find nothing
  // left to release.
  EXPECT_EQ(world.count("DirectSound8::Release"), 1) << "a second stop closes nothing";
}

// The probe opens the playback device for the question alone: it creates the object, sets the
// cooperative level, reads the capabilities and releases it. The result goes both to the caller
// and to capsCache, from which later probes answer during a run.
TEST_F(DSDriverSettings, ProbeReadsThePlaybackDeviceCapsAndReleasesIt) {
  world.caps.dwMaxSecondarySampleRate = 48000;
  world.caps.dwFlags = DSCAPS_PRIMARYSTEREO;
  DSCAPS caps;
  // The non-zero fill makes a field the probe fails to write show up as 0x5A bytes instead of
  // passing by luck.
  std::memset(&caps, 0x5A, sizeof caps);
  ASSERT_EQ(driver->probeCaps(&caps), 1);
  EXPECT_EQ(caps.dwSize, 96u);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 48000u);
  EXPECT_EQ(caps.dwFlags, static_cast<DWORD>(DSCAPS_PRIMARYSTEREO));
  EXPECT_EQ(std::memcmp(&driver->capsCache, &caps, sizeof caps), 0);

  // Comparing the whole list, not single counts, also proves that the probe creates no buffers and
  // keeps the order of the steps.
  EXPECT_EQ(world.callNames(),
            (std::vector<std::string>{"DirectSoundCreate8", "DirectSound8::SetCooperativeLevel",
                                      "DirectSound8::GetCaps", "DirectSound8::Release"}));
  EXPECT_EQ(world.callsNamed("DirectSoundCreate8")[0].args, std::vector<uintptr_t>{0})
      << "the default device";
  EXPECT_EQ(world.callsNamed("DirectSound8::SetCooperativeLevel")[0].args,
            (std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(hostWindow), DSSCL_PRIORITY}));
  EXPECT_EQ(world.callsNamed("DirectSound8::GetCaps")[0].args, std::vector<uintptr_t>{96});
  EXPECT_TRUE(world.everythingReleased());
}

// Each step of the probe fails in turn. Whichever it is, the answer is 0, the caller's struct and
// the cache are both zeroed, and an object already created is still released.
TEST_F(DSDriverSettings, AFailedProbeAnswersZeroWithZeroedCaps) {
  const char* steps[] = {"DirectSoundCreate8", "DirectSound8::SetCooperativeLevel",
                         "DirectSound8::GetCaps"};
  for (const char* failing : steps) {
    fake_dsound::World local;
    // With this maximum a successful probe would list all twelve rates, so the 0 expected below
    // can come only from the failure.
    local.caps.dwMaxSecondarySampleRate = 96000;
    local.fail(failing, DSERR_GENERIC);
    DSDriver fresh(nullptr, client);
    DSCAPS caps;
    std::memset(&caps, 0x5A, sizeof caps);
    EXPECT_EQ(fresh.probeCaps(&caps), 0) << failing;
    const DSCAPS zero{};
    EXPECT_EQ(std::memcmp(&caps, &zero, sizeof caps), 0) << failing;
    EXPECT_EQ(std::memcmp(&fresh.capsCache, &zero, sizeof caps), 0) << failing;
    EXPECT_EQ(fresh.getSupportedSampleRates(nullptr), 0) << failing;
    EXPECT_TRUE(local.everythingReleased()) << failing;
  }
}

// The first creation names the chosen device and fails. The probe then resets playbackDevice to
// the default and creates again, so a probe can change the driver's setting and not just read it.
TEST_F(DSDriverSettings, AVanishedPlaybackDeviceIsForgottenAndTheDefaultProbed) {
  driver->playbackDevice = kChosenDevice;  // not among the fake's devices
  DSCAPS caps;
  EXPECT_EQ(driver->probeCaps(&caps), 1);
  EXPECT_TRUE(isDefaultDevice(driver->playbackDevice));
  const std::vector<fake_dsound::Call> creations = world.callsNamed("DirectSoundCreate8");
  ASSERT_EQ(creations.size(), 2u);
  // The fake records 1 when a device GUID was passed and 0 when the default was asked for; the
  // GUID itself is in the call's device field.
  EXPECT_EQ(creations[0].args, std::vector<uintptr_t>{1});
  EXPECT_TRUE(creations[0].device == kChosenDevice);
  EXPECT_EQ(creations[1].args, std::vector<uintptr_t>{0});

  // A later start therefore opens the default device.
  world.clearCalls();
  driver->start();
  EXPECT_EQ(world.callsNamed("DirectSoundCreate8")[0].args, std::vector<uintptr_t>{0});
  EXPECT_EQ(world.count("PlaybackBuffer::Play"), 1);
}

// The counterpart of the vanished device: one creation is enough, and the choice survives the
// probe.
TEST_F(DSDriverSettings, AnExistingChosenPlaybackDeviceIsProbedAndKept) {
  world.addPlaybackDevice(kChosenDevice);
  driver->playbackDevice = kChosenDevice;
  DSCAPS caps;
  EXPECT_EQ(driver->probeCaps(&caps), 1);
  EXPECT_TRUE(driver->playbackDevice == kChosenDevice);
  ASSERT_EQ(world.count("DirectSoundCreate8"), 1);
  EXPECT_TRUE(world.callsNamed("DirectSoundCreate8")[0].device == kChosenDevice);
}

// The device is made to report 8000 after the start, which would list 3 rates. The 48000 and the 9
// rates still returned can therefore come only from the capabilities cached before the run.
TEST_F(DSDriverSettings, WhileRunningTheProbeAnswersFromTheCacheWithoutADevice) {
  world.caps.dwMaxSecondarySampleRate = 48000;
  DSCAPS caps;
  ASSERT_EQ(driver->probeCaps(&caps), 1);
  driver->start();
  world.caps.dwMaxSecondarySampleRate = 8000;
  world.clearCalls();
  DSCAPS whileRunning;
  EXPECT_EQ(driver->probeCaps(&whileRunning), 1);
  EXPECT_EQ(whileRunning.dwMaxSecondarySampleRate, 48000u);
  EXPECT_EQ(driver->getSupportedSampleRates(nullptr), 9);
  EXPECT_TRUE(world.calls().empty());
}

// Wine's DirectSound does not survive two threads making and releasing its
// objects at once: a probe (the dialog's rate list, a restore, a back-end
// change) makes none while another thread starts or stops, and never waits
// for it either.
TEST_F(DSDriverSettings, WhileAnotherThreadStartsOrStopsTheProbeMakesNoDeviceAndAnswersTheLastCaps) {
  world.caps.dwMaxSecondarySampleRate = 48000;
  DSCAPS caps;
  ASSERT_EQ(driver->probeCaps(&caps), 1);
  // The new maximum separates the two sources: the cached 48000 gives 9 rates, a fresh probe gives
  // 3 (4000, 5512 and 8000).
  world.caps.dwMaxSecondarySampleRate = 8000;
  world.clearCalls();

  // Holds the back-end lock on a second thread between two events: taken tells the test that the
  // lock is held, release lets the thread go. The lock is given up when run returns.
  struct Holder {
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static DWORD WINAPI run(void* self) {
      Holder& h = *static_cast<Holder*>(self);
      BackEndLock lock;  // as a start or stop holds it
      SetEvent(h.taken);
      WaitForSingleObject(h.release, 30000);
      return 0;
    }
  } holder;
  HANDLE thread = CreateThread(nullptr, 0, &Holder::run, &holder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(holder.taken, 10000), WAIT_OBJECT_0);
  DSCAPS beside;
  const int probed = driver->probeCaps(&beside);
  const int listed = driver->getSupportedSampleRates(nullptr);
  // Read before the lock is released, so that it counts only what the two calls above created.
  const int created = world.count("DirectSoundCreate8");
  SetEvent(holder.release);
  // The thread's end means its lock is gone, which the final probe below needs in order to reach
  // the device.
  WaitForSingleObject(thread, 30000);
  CloseHandle(thread);
  CloseHandle(holder.taken);
  CloseHandle(holder.release);

  EXPECT_EQ(created, 0) << "a DirectSound object made beside a start or stop";
  EXPECT_EQ(probed, 1);
  EXPECT_EQ(beside.dwMaxSecondarySampleRate, 48000u) << "the capabilities last probed";
  EXPECT_EQ(listed, 9);

  // The lock free again, the probe asks the device.
  EXPECT_EQ(driver->getSupportedSampleRates(nullptr), 3);
  // Calls were cleared before the lock was taken, so this one creation belongs to the probe made
  // after it was freed.
  EXPECT_EQ(world.count("DirectSoundCreate8"), 1);
}

// A probe during a run counts as answered, with 1, even when the cache was never filled. This
// differs from a failed probe, which gives the same zeroed capabilities but answers 0. A maximum
// of 0 then admits no rate.
TEST_F(DSDriverSettings, RunningBeforeAnyProbeAnswersAllZeroCapsAndNoRates) {
  driver->start();
  world.clearCalls();
  DSCAPS caps;
  EXPECT_EQ(driver->probeCaps(&caps), 1);
  const DSCAPS zero{};
  EXPECT_EQ(std::memcmp(&caps, &zero, sizeof caps), 0);
  EXPECT_EQ(driver->getSupportedSampleRates(nullptr), 0);
  EXPECT_TRUE(world.calls().empty());
}

// The limit is inclusive: a maximum of 5512 lists 4000 and 5512. The driver is not running here,
// so each call asks the device again and sees the maximum just set.
TEST_F(DSDriverSettings, RatesUpToTheMaximumSecondaryRateAreListedInTableOrder) {
  struct {
    DWORD maximum;
    std::vector<double> rates;
  } const cases[] = {
      {48000, {4000, 5512, 8000, 11025, 16000, 22050, 32000, 44100, 48000}},
      {0, {}},
      {5512, {4000, 5512}},
      {200000, {4000, 5512, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000}},
      {0xFFFFFFFFu,  // read unsigned: every rate counts
       {4000, 5512, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000}},
  };
  for (const auto& c : cases) {
    world.caps.dwMaxSecondarySampleRate = c.maximum;
    // A null pointer asks for the count alone; the second call with an array must return the same
    // count and fill in the rates.
    const int count = driver->getSupportedSampleRates(nullptr);
    EXPECT_EQ(count, static_cast<int>(c.rates.size())) << c.maximum;
    // Twelve is the length of the full list, so the array has room for the largest answer. The
    // -1.0 fill exposes an entry that was counted but not written.
    std::vector<double> rates(12, -1.0);
    EXPECT_EQ(driver->getSupportedSampleRates(rates.data()), count) << c.maximum;
    rates.resize(count);
    EXPECT_EQ(rates, c.rates) << c.maximum;
  }
}

}  // namespace

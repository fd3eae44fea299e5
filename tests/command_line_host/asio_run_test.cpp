// sonbridge-host on the project's test ASIO driver, registered in Wine's
// registry as a vendor's driver registers itself: the plug-in's own registry
// walk and COM activation find it, and the test scripts it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/asio/asio_test_support.h"
#include "tests/command_line_host/in_process_tool.h"
#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/wav_file.h"

namespace {

using namespace sonbridge_host;

// A plain search that heeds case and spacing, so the expected texts below also pin the column
// layout of the tool's output.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test starts with one driver, "Test ASIO A" in slot 0, and scripts it through behaviour(0)
// before it runs the tool in this process. A second driver takes another slot and its own
// behaviour.
class ASIORun : public ASIOTest {
 protected:
  // A test that calls control()->reset() and then needs a running stream has to set threadSwitches
  // again, as the loops below do.
  void SetUp() override {
    ASIOTest::SetUp();
    registerDriver("Test ASIO A", 0);
    // Streams as soon as it is started, one buffer a millisecond, until stopped.
    behaviour(0).threadSwitches = 1000000;
    behaviour(0).periodMs = 1;
  }

  // A failed read is noted as a test failure but does not end the test, so the caller's own checks
  // still run on whatever audio was filled in. The count of clipped samples is not looked at.
  WavAudio readRecording(const std::string& path) {
    WavAudio audio;
    int64_t clipped = 0;
    std::string error;
    EXPECT_TRUE(readWavFile(path, audio, clipped, error)) << error;
    return audio;
  }
};

// 0.1 s at 48000 Hz is 4800 frames, which is 18 buffers of 256 and 192 frames more, so the last
// buffer must be cut for the count to be exact. The driver is asked for in lower case and shown
// under its registered name, so the match ignores case.
TEST_F(ASIORun, RecordsExactlyTheFramesAskedForInTheCardsWidthAndStopsTheDriver) {
  struct Case {
    int32_t type;
    WavEncoding encoding;
    const char* width;
  };
  for (const Case& c : {Case{asio_sample_type::kInt32LSB, WavEncoding::kPcm32, "32-bit"},
                        Case{asio_sample_type::kInt16LSB, WavEncoding::kPcm16, "16-bit"}}) {
    behaviour(0).setAllTypes(c.type);
    // The order check below takes the first entry of each call, so the log must not still hold the
    // calls of the previous case.
    clearCalls();
    const std::string recording = scratchPath(std::string("asio-") + c.width + ".wav");
    const InProcessRun run = runToolInProcess({"--driver", "test asio a", "--tone", "1000",
                                               "--record", recording, "--seconds", "0.1"});
    ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
    for (const std::string& shown :
         {std::string("driver            \"Test ASIO A\""), std::string("rate              48000 Hz"),
          std::string("frame size        256 frames"), std::string("frames/trigger    1 host frame\n"),
          std::string("sample width      ") + c.width, std::string("input latency     256 frames"),
          std::string("output latency    512 frames"), std::string("none clipped or wrapped"),
          std::string("completed after")}) {
      EXPECT_TRUE(has(run.out, shown)) << shown << "\n" << run.out;
    }

    // The test driver's inputs hold silence: 4800 frames of it, no more.
    const WavAudio audio = readRecording(recording);
    EXPECT_EQ(audio.encoding, c.encoding);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.frames(), 4800);
    // The count of zeros equals the count of samples only if every one of them is zero.
    EXPECT_EQ(std::count(audio.samples.begin(), audio.samples.end(), 0),
              static_cast<long>(audio.samples.size()));

    const std::vector<std::string> log = calls(0);
    // Gives the place of a call's first entry, or the log's size when the call is absent, which
    // lies after every real entry. A missing createBuffers or stop therefore fails its comparison
    // below instead of passing unnoticed.
    const auto at = [&log](const std::string& call) {
      return std::find(log.begin(), log.end(), call) - log.begin();
    };
    ASSERT_LT(at("start"), static_cast<long>(log.size())) << "the driver was never started";
    EXPECT_LT(at("createBuffers 4 256"), at("start"));
    EXPECT_LT(at("start"), at("stop"));
    EXPECT_LT(at("stop"), at("disposeBuffers"));
    EXPECT_EQ(liveDrivers(), 0) << "the driver is released when the tool ends";
  }
}

// The run is asked for 30 s, but the driver delivers no buffer or just three, so the tool has to
// notice the silence itself. Three buffers leave 3 * 256 = 768 frames, which are still written
// although the run counts as failed.
TEST_F(ASIORun, AStreamThatNeverStartsOrStopsEndsTheRunWithItsReasonAndTheRecording) {
  struct Case {
    int32_t switches;
    const char* message;
  };
  for (const Case& c : {Case{0, "no trigger arrived within"},
                        Case{3, "the triggers stopped after 3"}}) {
    behaviour(0).threadSwitches = c.switches;
    const std::string recording = scratchPath("asio-stalled.wav");
    // Both cases use one path and an earlier test run may have left a file there. Only with the
    // file gone does its absence afterwards show that nothing was written.
    DeleteFileA(recording.c_str());
    const InProcessRun run =
        runToolInProcess({"--driver", "Test ASIO A", "--record", recording, "--seconds", "30"});
    EXPECT_EQ(run.exitCode, exit_code::kStreamFailed) << run.out << run.err;
    EXPECT_TRUE(has(run.err, c.message)) << run.err;
    if (c.switches > 0) {
      EXPECT_EQ(readRecording(recording).frames(), 256 * c.switches) << "what came is kept";
    } else {
      EXPECT_EQ(GetFileAttributesA(recording.c_str()), INVALID_FILE_ATTRIBUTES)
          << "a recording of nothing is not written";
      EXPECT_TRUE(has(run.err, "nothing was recorded: " + recording + " is left as it was"))
          << run.err;
    }
    EXPECT_EQ(liveDrivers(), 0);
  }
}

TEST_F(ASIORun, ADriverThatChangesUnderTheRunIsShownAndTheRunGoesOn) {
  // A newSize or newRate of 0 means that this figure stays as it is. The rate case sends no
  // selector: its change shows through the rate alone.
  struct Case {
    long selector;
    int32_t newSize;
    double newRate;
    const char* shown;
  };
  for (const Case& c :
       {Case{asio_selector::kResetRequest, 128, 0, "buffer 256 -> 128 frames"},
        Case{asio_selector::kBufferSizeChange, 512, 0, "buffer 256 -> 512 frames"},
        Case{0, 0, 44100, "rate 48000 -> 44100 Hz"}}) {
    SCOPED_TRACE(c.shown);
    // Clears the previous case's script and event, so that each case begins at 256 frames and
    // 48000 Hz. The streaming set up by the fixture has to be put back with it.
    driverModule().control()->reset();
    behaviour(0).threadSwitches = 1000000;
    behaviour(0).periodMs = 1;
    // Twenty buffers of 256 are 5120 of the run's 9600 frames, so the change falls inside the run
    // and both the old and the new figure are in force for part of it.
    behaviour(0).eventAfterSwitch = 20;
    behaviour(0).eventSelector = c.selector;
    behaviour(0).changeSizeTo = c.newSize;
    behaviour(0).changeRateTo = c.newRate;
    const std::string recording = scratchPath("asio-changed.wav");
    const InProcessRun run = runToolInProcess(
        {"--driver", "Test ASIO A", "--loopback", "--record", recording, "--seconds", "0.2"});
    EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
    EXPECT_TRUE(has(run.out, std::string("driver reset at 0.")) && has(run.out, c.shown))
        << run.out;
    EXPECT_TRUE(has(run.out, std::string("driver changes    driver reset at"))) << run.out;
    EXPECT_TRUE(has(run.out, "dropouts          none")) << run.out;
    EXPECT_TRUE(has(run.out, "completed after")) << run.out;
    // The time of the change is not fixed to the digit, so the texts stop after "0." and check
    // only that the old figure starts at 0.0 and that the new one has a span of its own.
    if (c.newSize != 0) {
      EXPECT_TRUE(has(run.out, "frame size        256 frames (0.0 to 0.") &&
                  has(run.out, std::to_string(c.newSize) + " frames (0."))
          << "each size in force with its time span\n" << run.out;
    } else {
      EXPECT_TRUE(has(run.out, "rate              48000 Hz (0.0 to 0.") &&
                  has(run.out, "44100 Hz (0."))
          << run.out;
    }
    // 0.2 s at the starting 48000 Hz. The goal stays at 9600 frames in the rate case too; it is
    // not worked out again for 44100 Hz.
    EXPECT_EQ(readRecording(recording).frames(), 9600) << "the run's frames, at either size";
      EXPECT_EQ(liveDrivers(), 0);
  }
}

// Two position jumps of 256 frames, after switches 5 and 9, and one resync request after switch 12
// add up to three dropouts. The run of 9600 frames spans 37.5 buffers, so all three fall inside
// it. Dropouts are reported, but the exit code remains kDone.
TEST_F(ASIORun, DropoutsAreCountedAndTheRunSaysSamplesWereLost) {
  behaviour(0).positionJumpFrames = 256;
  behaviour(0).positionJumpAfter[0] = 5;
  behaviour(0).positionJumpAfter[1] = 9;
  behaviour(0).eventAfterSwitch = 12;
  behaviour(0).eventSelector = asio_selector::kResyncRequest;
  const InProcessRun run =
      runToolInProcess({"--driver", "Test ASIO A", "--tone", "440", "--seconds", "0.2"});
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "dropouts 3")) << "in the progress line\n" << run.out;
  EXPECT_TRUE(has(run.out,
                  "dropouts          3: samples were lost (2 buffer switches whose sample position "
                  "jumped by more than a buffer, 1 resync request from the driver)"))
      << run.out;
  EXPECT_FALSE(has(run.out, "driver changes")) << "a resync reloads nothing";
}

TEST_F(ASIORun, CtrlCStopsCleanlyAndStillWritesTheRecording) {
  std::atomic<bool> stop{false};
  test_driver::Control* control = driverModule().control();
  // Ctrl+C once a few buffers have come, as a user would press it mid-run.
  std::thread presser([&stop, control] {
    // The wait has an upper bound, and stop is set even when it runs out. A driver that never
    // delivers thus ends in a failed check and not in a run of 600 s.
    for (int k = 0; k < 60000 && control->switchesDelivered.load() < 5; ++k) Sleep(1);
    stop = true;
  });
  const std::string recording = scratchPath("asio-interrupted.wav");
  const InProcessRun run =
      runToolInProcess({"--driver", "Test ASIO A", "--record", recording, "--seconds", "600"}, stop);
  // The thread uses stop and control from this scope, so it must have ended before the test leaves
  // it.
  presser.join();
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "stopped by Ctrl+C")) << run.out;
  const WavAudio audio = readRecording(recording);
  // The press came after the fifth buffer had been counted, so at least 1280 frames must be there.
  // Unlike a run that reaches its --seconds, an interrupted one is not cut inside a buffer.
  EXPECT_GE(audio.frames(), 5 * 256);
  EXPECT_EQ(audio.frames() % 256, 0) << "whole buffers";
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIORun, DriverErrorsEndWithTheirCodeAndSayWhatIsInForce) {
  // A second driver makes the message for an unknown name show that it lists all the installed
  // ones, not just the first.
  registerDriver("Test ASIO B", 1);
  // A null script leaves the driver at its defaults, where the command line alone causes the
  // error. The scripts capture nothing, which is what lets them be stored as plain function
  // pointers.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*script)(test_driver::Behaviour&);
    DWORD exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"unknown driver", {"--driver", "Other Card"}, nullptr, exit_code::kNotInstalled,
       "ASIO driver \"Other Card\" is not installed; installed: \"Test ASIO A\", \"Test ASIO B\""},
      {"driver refuses to start up", {"--driver", "Test ASIO A"},
       [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kInit; },
       exit_code::kCannotOpen, "ASIO driver \"Test ASIO A\" cannot be opened"},
      {"frame size", {"--driver", "Test ASIO A", "--frame-size", "512"}, nullptr,
       exit_code::kRefused, "\"Test ASIO A\" uses 256 frames, not 512; change it in the driver's "
                            "control panel: run with --driver \"Test ASIO A\" --dialog and press Set"},
      {"rate not offered", {"--driver", "Test ASIO A", "--rate", "96000"},
       [](test_driver::Behaviour& b) { b.listRates({96000}, asio_error::kNoClock); },
       exit_code::kRefused, "does not offer 96000 Hz"},
      {"rate not taken", {"--driver", "Test ASIO A", "--rate", "44100"},
       [](test_driver::Behaviour& b) { b.keepsRate = 1; }, exit_code::kRefused,
       "the ASIO back-end refused 44100 Hz; in force: 48000 Hz"},
      {"no inputs to record", {"--driver", "Test ASIO A", "--record", scratchPath("none.wav")},
       [](test_driver::Behaviour& b) { b.inputChannels = 0; }, exit_code::kCannotOpen,
       "the card input side has no pins"},
  };
  for (const Case& c : cases) {
    // Without the reset a script would carry over: after the kInit case the driver would go on
    // refusing init, and the later cases would end with the wrong message. Streaming is not
    // switched on again, as each of these runs is to end with an error before it needs a buffer.
    driverModule().control()->reset();
    if (c.script) c.script(behaviour(0));
    const InProcessRun run = runToolInProcess(c.args);
    EXPECT_EQ(run.exitCode, static_cast<int>(c.exitCode)) << c.what << "\n" << run.out << run.err;
    EXPECT_TRUE(has(run.err, c.message)) << c.what << ": " << run.err;
    EXPECT_EQ(liveDrivers(), 0) << c.what;
  }
}

// Each driver fault named: which call failed, with the driver's own text
// (the test driver's getErrorMessage names the call it last refused). The
// faults that let the plug-in read its figures end the run without a
// trigger; the driver, asked then, says why.
TEST_F(ASIORun, EachDriverFaultIsNamedWithTheDriversOwnText) {
  // The script makes one thing fail and the message is the part that follows the common "cannot be
  // opened" prefix. The first one stops at "(0x" because the system's error code is not pinned.
  struct Case {
    const char* what;
    void (*script)(test_driver::Behaviour&);
    const char* message;
  };
  const Case cases[] = {
      {"class not created", [](test_driver::Behaviour& b) { b.failCreate = 1; },
       "its COM class {5B0A9C10-7E21-4C4B-9A51-00000000C000} cannot be created (0x"},
      {"init", [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kInit; },
       "init failed: \"init refused\""},
      {"getChannels", [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kGetChannels; },
       "getChannels failed (-999, hardware malfunction): \"getChannels refused\""},
      {"no channels",
       [](test_driver::Behaviour& b) {
         // No call is refused here: getChannels succeeds and reports zero on both sides. The
         // expected message therefore has neither an error code nor a text from the driver.
         b.inputChannels = 0;
         b.outputChannels = 0;
       },
       "it reports no input and no output channel"},
      {"getBufferSize",
       [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kGetBufferSize; },
       "getBufferSize failed (-999, hardware malfunction): \"getBufferSize refused\""},
      {"getSampleRate",
       [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kGetSampleRate; },
       "getSampleRate failed (-999, hardware malfunction): \"getSampleRate refused\""},
      {"getChannelInfo",
       [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kGetChannelInfo; },
       "getChannelInfo failed (-999, hardware malfunction): \"getChannelInfo refused\""},
      {"createBuffers",
       [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kCreateBuffers; },
       "createBuffers failed (-999, hardware malfunction): \"createBuffers refused\""},
      {"start", [](test_driver::Behaviour& b) { b.failingCalls = test_driver::kStart; },
       "start failed (-999, hardware malfunction): \"start refused\""},
      {"sample type", [](test_driver::Behaviour& b) { b.setAllTypes(2); },
       "no channel has a sample type the plug-in can move (in 2 x Int32MSB; out 2 x Int32MSB;"},
  };
  for (const Case& c : cases) {
    driverModule().control()->reset();
    // Set before the script runs, so that the script has the last word. With the stream able to
    // run, a failure comes from the scripted fault and not from a driver that was never told to
    // deliver buffers.
    behaviour(0).threadSwitches = 1000000;
    c.script(behaviour(0));
    const InProcessRun run =
        runToolInProcess({"--driver", "Test ASIO A", "--tone", "440", "--seconds", "0.1"});
    EXPECT_EQ(run.exitCode, exit_code::kCannotOpen) << c.what << "\n" << run.out << run.err;
    EXPECT_TRUE(has(run.err, std::string("ASIO driver \"Test ASIO A\" cannot be opened: ") + c.message))
        << c.what << ": " << run.err;
    EXPECT_EQ(liveDrivers(), 0) << c.what << ": the walk releases the driver";
  }

  // The list names the fault too.
  driverModule().control()->reset();
  // The list opens each driver only to ask for its figures, so no streaming is set up here. A
  // driver that cannot be opened is a line in the list and not a failure of the command, hence
  // kDone.
  behaviour(0).failingCalls = test_driver::kGetBufferSize;
  const InProcessRun list = runToolInProcess({"--list", "--backend", "asio"});
  EXPECT_EQ(list.exitCode, exit_code::kDone) << list.err;
  EXPECT_TRUE(has(list.out, "      cannot be opened: getBufferSize failed (-999, hardware "
                            "malfunction): \"getBufferSize refused\"\n"))
      << list.out;
}

TEST_F(ASIORun, WithoutAnyDriverASIOIsRefusedAndTheListSaysSo) {
  // Takes out the driver that the fixture registered too. Asking to run on ASIO is then an error,
  // while asking for the list is answered normally, with a line that says none is installed.
  registry.removeEverything();
  const InProcessRun run = runToolInProcess({"--backend", "asio"});
  EXPECT_EQ(run.exitCode, exit_code::kNotInstalled);
  EXPECT_TRUE(has(run.err, "no ASIO driver is installed")) << run.err;
  const InProcessRun list = runToolInProcess({"--list", "--backend", "asio"});
  EXPECT_EQ(list.exitCode, exit_code::kDone);
  EXPECT_TRUE(has(list.out, "ASIO drivers: none installed")) << list.out;
}

TEST_F(ASIORun, ListShowsEachDriverWithItsRatesBufferWidthAndLatencies) {
  registerDriver("Test ASIO B", 1);
  // The two rates answer OK and rateAnswer makes the others answer kNoClock, so the list must show
  // exactly 44100 and 48000.
  behaviour(0).listRates({44100, 48000}, asio_error::kOK);
  behaviour(0).rateAnswer = asio_error::kNoClock;
  behaviour(1).preferredSize = 128;
  behaviour(1).setAllTypes(asio_sample_type::kInt16LSB);
  // At 48000 Hz 100 frames are 2.08 ms and 300 frames are 6.25 ms. The expected text shows the
  // latter as 6.2; a change to rounding halves up would print 6.3 and fail here.
  behaviour(1).inputLatency = 100;
  behaviour(1).outputLatency = 300;
  const InProcessRun run = runToolInProcess({"--list", "--backend", "asio"});
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.err;
  EXPECT_TRUE(has(run.out, "ASIO drivers (2):\n  \"Test ASIO A\"\n"
                           "      sample types: in 2 x Int32LSB; out 2 x Int32LSB\n"
                           "      rates 44100, 48000 Hz; in force 48000 Hz\n"
                           "      buffer 256 frames in force; min 64, max 2048, preferred 256, steps of 64\n"
                           "      32-bit samples; latency in 256 frames (5.3 ms), out 512 frames (10.7 ms)\n"
                           "      inputs: \"In 0\", \"In 1\"\n"
                           "      outputs: \"Out 0\", \"Out 1\"\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, "\"Test ASIO B\"\n      sample types: in 2 x Int16LSB; out 2 x Int16LSB\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, "buffer 128 frames in force; min 64, max 2048, preferred 128, steps of 64\n"
                           "      16-bit samples; latency in 100 frames (2.1 ms), out 300 frames (6.2 ms)"))
      << run.out;
  EXPECT_FALSE(has(run.out, "DirectSound")) << "only the back-end asked for";
}

// Channels are counted by type on each side, not shown in channel order: input 0 is Float32LSB,
// yet Int24LSB comes first. A driver whose types cannot be moved is still listed, with the reason
// it will not start.
TEST_F(ASIORun, ListShowsMixedAndUnmovableSampleTypes) {
  behaviour(0).setAllTypes(asio_sample_type::kFloat32LSB);
  behaviour(0).inputTypes[1] = asio_sample_type::kInt24LSB;
  registerDriver("Big Endian Card", 1);
  behaviour(1).setAllTypes(2);  // Int32MSB
  const InProcessRun run = runToolInProcess({"--list", "--backend", "asio"});
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.err;
  EXPECT_TRUE(has(run.out, "sample types: in 1 x Int24LSB, 1 x Float32LSB; out 2 x Float32LSB\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, "sample types: in 2 x Int32MSB; out 2 x Int32MSB (none the plug-in can "
                           "move: it will not start)"))
      << run.out;
}

TEST_F(ASIORun, ADriversLongBufferRunsAndOneTheToolCannotHoldIsRefused) {
  // Raises the driver's upper limit so that both preferred sizes used below lie within its range.
  behaviour(0).maxSize = 1 << 26;
  behaviour(0).preferredSize = 262144;
  const std::string recording = scratchPath("asio-long-buffer.wav");
  const InProcessRun run =
      runToolInProcess({"--driver", "Test ASIO A", "--record", recording, "--seconds", "0.1"});
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "frame size        262144 frames")) << run.out;
  // A single buffer of 262144 frames is far longer than the run, so only its first 4800 frames may
  // reach the file.
  EXPECT_EQ(readRecording(recording).frames(), 4800);

  // 2 pins of 2^24 doubles and the recording's ring: far beyond 256 MiB.
  behaviour(0).preferredSize = 1 << 24;
  // The first run has logged a "start". Without clearing it, the check that the refused run never
  // started the driver would find the old entry.
  clearCalls();
  const InProcessRun refused =
      runToolInProcess({"--driver", "Test ASIO A", "--record", recording, "--seconds", "0.1"});
  EXPECT_EQ(refused.exitCode, exit_code::kRefused) << refused.out << refused.err;
  // The pins' share is 2 * 2^24 * 8 bytes = 256 MiB of the 768 MiB; the recording accounts for the
  // rest.
  EXPECT_TRUE(has(refused.err, "a frame size of 16777216 frames needs 768 MiB of buffers for its 2 pins"))
      << refused.err;
  EXPECT_TRUE(has(refused.err, "more than the 256 MiB sonbridge-host holds")) << refused.err;
  const std::vector<std::string> log = calls(0);
  EXPECT_EQ(std::find(log.begin(), log.end(), "start"), log.end()) << "refused before the run";
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIORun, FileChannelsBeyondTheCardsOutputsAreNotedInTheSummary) {
  // The card has two outputs. Only a file with more channels than that gets the note; a mono file
  // has fewer and must not be remarked on.
  struct Case {
    int channels;
    const char* note;  // empty: no note
  };
  for (const Case& c : {Case{4, "file channels     4 in the file, 2 played: channels 3 to 4 have "
                                "no card output to go to"},
                        Case{2, ""}, Case{1, ""}}) {
    WavAudio audio;
    audio.channels = c.channels;
    audio.sampleRate = 48000;
    // 2400 frames for each channel, 0.05 s at 48000 Hz. All samples are equal, so it does not
    // matter which channel a sample belongs to. No --seconds is given: the file's end ends the
    // run.
    audio.samples.assign(static_cast<size_t>(c.channels) * 2400, 1 << 20);
    const std::string file = scratchPath("channels-" + std::to_string(c.channels) + ".wav");
    std::string error;
    ASSERT_TRUE(writeWavFile(file, audio, error)) << error;
    const InProcessRun run = runToolInProcess({"--driver", "Test ASIO A", "--play", file});
    ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
    if (*c.note) {
      EXPECT_TRUE(has(run.out, c.note)) << run.out;
    } else {
      EXPECT_FALSE(has(run.out, "file channels")) << run.out;
    }
  }
}

// Uses the second driver on purpose: the loading run names neither a back-end nor a driver, so a
// tool that ignored the file and took the first driver would show "Test ASIO A" and fail.
TEST_F(ASIORun, SavedSettingsBringBackTheDriver) {
  registerDriver("Test ASIO B", 1);
  const std::string settings = scratchPath("asio-settings.txt");
  const InProcessRun saved =
      runToolInProcess({"--driver", "Test ASIO B", "--seconds", "0", "--save", settings});
  ASSERT_EQ(saved.exitCode, exit_code::kDone) << saved.err;
  const InProcessRun loaded = runToolInProcess({"--load", settings, "--seconds", "0"});
  ASSERT_EQ(loaded.exitCode, exit_code::kDone) << loaded.err;
  EXPECT_TRUE(has(loaded.out, "back-end          ASIO")) << loaded.out;
  EXPECT_TRUE(has(loaded.out, "driver            \"Test ASIO B\"")) << loaded.out;
}

}  // namespace

namespace {

using namespace sonbridge_host;

// The tool's diagnosis reads the registrations as the plug-in does: a
// driver whose clsid and server path are stored as REG_EXPAND_SZ is the
// one the plug-in lists, a registration whose DLL is gone is named with
// its reason, and of two drivers of one name the one the plug-in loads is
// the one asked.
// The test driver's inputs hear nothing of its outputs: no impulse comes
// back, and the user is told how to loop the card.
TEST_F(ASIORun, LatencyWithoutALoopbackSaysWhatToConnect) {
  const InProcessRun run =
      runToolInProcess({"--driver", "Test ASIO A", "--latency", "--seconds", "0.5"});
  // Nothing measured is a failure a script sees.
  ASSERT_EQ(run.exitCode, exit_code::kMeasurement) << run.out << run.err;
  EXPECT_TRUE(has(run.err, "none of the impulses came back: no round trip")) << run.err;
  EXPECT_TRUE(has(run.out, "Round trip (--latency)\n  measured          nothing: none of the "
                           "impulses came back on input 1"))
      << run.out;
  // The driver's own figures are printed even when nothing could be measured: 768 frames at 48000
  // Hz are 16.0 ms.
  EXPECT_TRUE(has(run.out, "  reported          input 256 + output 512 = 768 frames (16.0 ms)\n"))
      << run.out;
  EXPECT_EQ(liveDrivers(), 0);
}

// --verify through the test driver's loopback (output k to input k, one
// buffer later), in both widths the plug-in gives the host; then with a
// buffer of silence in the loop, and with a position jump that loses no
// frame of the loop: the counter and the plug-in's count disagree.
TEST_F(ASIORun, VerifyChecksEveryFrameOfTheDriversLoop) {
  // The two failing cases disagree in opposite directions. In one, frames are missing that the
  // plug-in did not report; in the other, the plug-in reports a dropout although every frame came
  // back. Either is enough for kMeasurement.
  struct Case {
    const char* what;
    int32_t type;
    // Numbers of the buffer switch at which the fault happens, or 0 for none. One second holds 187
    // whole buffers, so switch 40 is well inside the run, and one silent buffer accounts for the
    // 256 lost frames.
    int32_t silentSwitch;
    int32_t jumpAfter;
    DWORD exitCode;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"32-bit", asio_sample_type::kInt32LSB, 0, 0, exit_code::kDone,
       {"24-bit code, period 16777213 frames", "result            exact",
        "the plug-in counted none, the counter saw none: they agree", " constant\n"}},
      {"16-bit", asio_sample_type::kInt16LSB, 0, 0, exit_code::kDone,
       {"16-bit code, period 65521 frames", "result            exact", " constant\n"}},
      {"a buffer of silence in the loop", asio_sample_type::kInt32LSB, 40, 0,
       exit_code::kMeasurement,
       {"lost 256 in 1 run, repeated 0, jumped 0, altered 0",
        "the plug-in counted none, the counter saw 1 places where frames went missing or came "
        "twice: they disagree: a loss the plug-in did not report",
        "result            failed: frames were lost, repeated, skipped or altered"}},
      {"a position jump that loses nothing of the loop", asio_sample_type::kInt32LSB, 0, 40,
       exit_code::kMeasurement,
       {"lost 0 in 0 runs, repeated 0, jumped 0, altered 0",
        "the plug-in counted 1, the counter saw none: they disagree: the frames all came back",
        "result            failed: the plug-in's dropouts do not agree with the frames"}},
  };
  for (const Case& c : cases) {
    // There is no reset between the cases, so every field that a case may change is written each
    // time. Otherwise the silent buffer of the third case would still be in the loop in the
    // fourth.
    behaviour(0).setAllTypes(c.type);
    behaviour(0).loopsOutputs = 1;
    behaviour(0).loopSilentSwitch = c.silentSwitch;
    behaviour(0).positionJumpFrames = c.jumpAfter ? 256 : 0;
    behaviour(0).positionJumpAfter[0] = c.jumpAfter;
    const InProcessRun run = runToolInProcess({"--driver", "Test ASIO A", "--verify", "--seconds", "1"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out << run.err;
    for (const std::string& shown : c.shown) {
      EXPECT_TRUE(has(run.out, shown)) << c.what << ": " << shown << "\n" << run.out;
    }
    EXPECT_EQ(liveDrivers(), 0);
  }
}

// A zero is shown as a missing figure, without a time in milliseconds. The output side keeps its
// 512 frames, which shows that each side is judged for itself.
TEST_F(ASIORun, ALatencyOfZeroIsSaidToBeNoneReported) {
  behaviour(0).inputLatency = 0;
  const InProcessRun run = runToolInProcess({"--driver", "Test ASIO A", "--tone", "440",
                                             "--seconds", "0"});
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "input latency     0 (the driver reports none)\n")) << run.out;
  EXPECT_TRUE(has(run.out, "output latency    512 frames (10.7 ms)\n")) << run.out;
}

TEST_F(ASIORun, TheSummaryGivesTheLevelOfEachRecordedChannel) {
  // With signal on the inputs each recorded channel gets its own level and the word "silent" must
  // not appear. The second run records zeros to the same path and must report the silence, with a
  // hint about the card's routing.
  behaviour(0).fillInputs = 1;
  const std::string recording = scratchPath("asio-levels.wav");
  const InProcessRun run =
      runToolInProcess({"--driver", "Test ASIO A", "--record", recording, "--seconds", "0.1"});
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "  levels            channel 1: peak ")) << run.out;
  EXPECT_TRUE(has(run.out, "\n                    channel 2: peak ")) << run.out;
  EXPECT_FALSE(has(run.out, "silent")) << run.out;

  behaviour(0).fillInputs = 0;
  const InProcessRun quiet =
      runToolInProcess({"--driver", "Test ASIO A", "--record", recording, "--seconds", "0.1"});
  ASSERT_EQ(quiet.exitCode, exit_code::kDone) << quiet.out << quiet.err;
  EXPECT_TRUE(has(quiet.out, "the recording is silent: every sample is zero\n")) << quiet.out;
  EXPECT_TRUE(has(quiet.out, "routes them to its ASIO inputs")) << quiet.out;
}

TEST_F(ASIORun, ListAsJsonIsOneObjectWithEachDriversFigures) {
  // The value is not a step in frames: ASIO uses -1 for sizes that are powers of two. The JSON
  // must pass it on as it is, where the text list would put it into words.
  behaviour(0).granularity = -1;
  // Registers a COM class whose DLL does not exist. The name shown comes from the description, not
  // from the registry key, so the quotes are put there to test the escaping.
  registry.addClass(testClassIdText(1), executableFolder() + "uninstalled.dll");
  registry.addDriver("Gone Card", testClassIdText(1), "Gone \"Card\"");
  const InProcessRun run = runToolInProcess({"--list", "--json", "--backend", "asio"});
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.err;
  // The output must begin with the opening brace and end with the closing one, so that a script
  // can parse all of it without skipping other lines.
  EXPECT_EQ(run.out.compare(0, 2, "{\n"), 0) << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n") << run.out;
  EXPECT_TRUE(has(run.out, "\"plugin\": {\"path\": \"")) << run.out;
  EXPECT_TRUE(has(run.out, "\"version\": \"1.")) << run.out;
  EXPECT_TRUE(has(run.out, "{\"name\": \"Test ASIO A\", \"loadable\": true, \"inputs\": [{\"name\": "
                           "\"In 0\", \"sampleType\": \"Int32LSB\"}, {\"name\": \"In 1\", \"sampleType\": "
                           "\"Int32LSB\"}], \"outputs\": ["))
      << run.out;
  EXPECT_TRUE(has(run.out, "\"buffer\": {\"frames\": 256, \"min\": 64, \"max\": 2048, \"preferred\": "
                           "256, \"granularity\": -1}, \"sampleBits\": 32, \"latency\": {\"inputFrames\": "
                           "256, \"outputFrames\": 512, \"inputMs\": 5.333, \"outputMs\": 10.667}}"))
      << run.out;
  EXPECT_TRUE(has(run.out, "{\"name\": \"Gone \\\"Card\\\"\", \"loadable\": false, \"reason\": "
                           "\"registered, but cannot be loaded: the driver's DLL"))
      << "quotes escaped\n" << run.out;
  EXPECT_FALSE(has(run.out, "directsound")) << run.out;
}

TEST_F(ASIORun, TheToolListsTheDriversThePluginListsAndSaysWhyOthersAreLeftOut) {
  // Starts from an empty registry: the fixture's own driver would otherwise be listed beside the
  // ones this test lays out.
  ASIORegistry::removeEverything();
  // The folder ends in a backslash, which is dropped here because the paths below add their own
  // after the variable or the folder.
  std::string folder = executableFolder();
  folder.pop_back();
  // The tool runs in this process and so sees the variable. The server path resolves only if
  // whoever reads the registry expands it.
  SetEnvironmentVariableA("SONBRIDGE_TOOL_DRIVER_FOLDER", folder.c_str());
  registry.addClass(testClassIdText(0),
                    std::string("%SONBRIDGE_TOOL_DRIVER_FOLDER%\\") + test_driver::kFileName,
                    REG_EXPAND_SZ);
  registry.addDriver("Expanded Card", testClassIdText(0), "Expanded Card");
  HKEY key = nullptr;
  // Opens the key just made, to store its clsid again under another value type. The text has
  // nothing to expand; it is the type REG_EXPAND_SZ that a reader accepting only REG_SZ would
  // stumble over. The size passed includes the terminating null.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ASIO\\Expanded Card", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const std::string classId = testClassIdText(0);
  RegSetValueExA(key, "clsid", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(classId.c_str()),
                 static_cast<DWORD>(classId.size() + 1));
  RegCloseKey(key);
  registry.addClass(testClassIdText(1), folder + "\\uninstalled-driver.dll");
  registry.addDriver("Gone Card", testClassIdText(1), "Gone Card");
  // Two of one name: the first in the registry's order has no DLL, so the
  // plug-in lists and loads the second.
  registry.addClass(testClassIdText(2), folder + "\\uninstalled-twin.dll");
  registry.addDriver("A Twin", testClassIdText(2), "Twin Card");
  registerDriver("B Twin", 3);
  // Marks the twin that can be loaded. The list must show "Twin Card" with Int16LSB, which tells
  // that these figures were read from this driver.
  behaviour(3).setAllTypes(asio_sample_type::kInt16LSB);
  // Writes the entry again with the other twin's description, so that two different keys end up
  // with one shown name.
  registry.addDriver("B Twin", testClassIdText(3), "Twin Card");

  const InProcessRun run = runToolInProcess({"--list", "--backend", "asio"});
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.err;
  EXPECT_TRUE(has(run.out, "\"Expanded Card\"\n      sample types: in 2 x Int32LSB; out 2 x Int32LSB\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, "\"Twin Card\"\n      sample types: in 2 x Int16LSB; out 2 x Int16LSB\n"))
      << run.out;
  EXPECT_TRUE(has(run.out, "\"Gone Card\"\n      registered, but cannot be loaded: the driver's DLL, "
                           "which its COM class names, is not there"))
      << run.out;

  // A driver that is registered but has no DLL gives the same exit code as an unknown one, but the
  // message names the cause. The name is matched without regard to case and shown as registered.
  const InProcessRun gone = runToolInProcess({"--driver", "gone card", "--tone", "440"});
  EXPECT_EQ(gone.exitCode, exit_code::kNotInstalled) << gone.out << gone.err;
  EXPECT_TRUE(has(gone.err, "ASIO driver \"Gone Card\" is registered but cannot be loaded: the "
                            "driver's DLL, which its COM class names, is not there"))
      << gone.err;
  EXPECT_EQ(liveDrivers(), 0);
}

}  // namespace

namespace {

using namespace sonbridge_host;

// --dialog alone leaves the plug-in stopped: the dialog's "Set" button is
// live and opens the driver's own control panel, as a user changes an ASIO
// buffer size.
TEST_F(ASIORun, DialogAloneLetsSetOpenTheDriversPanel) {
  std::atomic<bool> stop{false};
  bool setWasLive = false;
  bool panelOpened = false;
  // The tool runs on the test's thread and stays there while the dialogs are open, so a second
  // thread has to play the user.
  std::thread user([&] {
    HWND output = nullptr, input = nullptr;
    // Waits up to 30 s (3000 times 10 ms) for both windows. They are found by their exact titles,
    // so a changed caption shows up here as a dialog that was not found.
    for (int k = 0; k < 3000 && !(output && input); ++k) {
      output = FindWindowW(nullptr, L"Sonbridge \u2014 card output side");
      input = FindWindowW(nullptr, L"Sonbridge \u2014 card input side");
      Sleep(10);
    }
    if (output && input) {
      HWND set = GetDlgItem(output, 1004);
      setWasLive = set && IsWindowEnabled(set);
      // Sends what a click on the button would send. Posting returns at once, so this thread is
      // not held up if the handler stays inside the driver's panel.
      PostMessageW(output, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), reinterpret_cast<LPARAM>(set));
      // The click is handled later on the dialog's thread, so the log is polled until the driver's
      // controlPanel call appears or the 30 s are over.
      for (int k = 0; k < 3000 && !panelOpened; ++k) {
        const std::vector<std::string> log = calls(0);
        panelOpened = std::find(log.begin(), log.end(), "controlPanel") != log.end();
        Sleep(10);
      }
      // Both windows are closed, as the run is to end because the dialogs are gone and not because
      // it was stopped.
      PostMessageW(output, WM_CLOSE, 0, 0);
      PostMessageW(input, WM_CLOSE, 0, 0);
    }
    // Leaves the tool time to notice the closed dialogs. Setting stop straight away could end the
    // run first, and the summary would then give the wrong reason.
    Sleep(3000);
    stop = true;  // the run ends even when the dialogs were not found
  });
  const InProcessRun run = runToolInProcess({"--driver", "Test ASIO A", "--dialog"}, stop);
  // setWasLive and panelOpened are plain bools written by the other thread, so they may only be
  // read once it has been joined.
  user.join();
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(setWasLive) << "Set is live while the plug-in is stopped";
  EXPECT_TRUE(panelOpened) << "Set opened the driver's panel";
  EXPECT_TRUE(has(run.out, "the settings dialogs were closed")) << run.out;
  const std::vector<std::string> log = calls(0);
  EXPECT_EQ(std::find(log.begin(), log.end(), "start"), log.end()) << "nothing streamed";
  EXPECT_EQ(liveDrivers(), 0);
}

}  // namespace

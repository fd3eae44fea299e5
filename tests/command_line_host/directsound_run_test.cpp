// sonbridge-host.exe on Wine's real DirectSound, as the demonstration runs
// it: the ALSA file device behind Wine's default device receives Wine's mix,
// in which a 48000 Hz stream arrives sample for sample (each 16-bit sample s
// as the float s / 32768), so the tone can be checked exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/signal_source.h"
#include "tools/sonbridge-host/wav_file.h"

namespace {

using namespace sonbridge_host;

// Where the ALSA file device writes, as this Windows process reaches it.
std::string playbackFile() {
  const char* unixPath = std::getenv("SONBRIDGE_PLAYBACK_FILE");
  // An unset variable gives an empty path, which the fixture's SetUp turns into a failure with a
  // hint.
  if (!unixPath) return std::string();
  // Wine maps drive Z: to the Unix root by default, so /tmp/out.raw becomes Z:\tmp\out.raw once
  // the slashes are turned.
  std::string path = std::string("Z:") + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Left and right 16-bit samples of the card's output, from Wine's mix.
std::vector<int32_t> cardOutput(const std::string& path) {
  const std::string raw = readText(path);
  // The file is raw 4-byte floats without a header, left and right in turn. The division drops an
  // incomplete float at the end.
  std::vector<int32_t> samples(raw.size() / 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    float x;
    // Copied bytewise because the text buffer promises no alignment for a float.
    std::memcpy(&x, raw.data() + 4 * i, 4);
    // Undoes the division by 32768: a float of 0.5 becomes 16384 again. Rounding keeps a tiny
    // conversion error from moving a sample by one.
    samples[i] = static_cast<int32_t>(std::lround(x * 32768.0));
  }
  return samples;
}

// The tone as the plug-in writes it to a 16-bit card: truncated toward zero.
std::vector<int32_t> expectedTone(int64_t frames) {
  const PlaySource tone = PlaySource::tone(1000, 48000, CardScale::k16Bit, frames);
  std::vector<int32_t> samples(static_cast<size_t>(frames));
  // Truncation has to match the plug-in's, as the comparison allows no tolerance: 1.7 becomes 1
  // and -1.7 becomes -1, where rounding would give 2 and -2.
  for (int64_t n = 0; n < frames; ++n) samples[n] = static_cast<int32_t>(std::trunc(tone.sample(0, n)));
  return samples;
}

// Whether the whole tone appears in both channels as one contiguous run;
// Wine starts with silent blocks, so the run is found by its first sound.
::testing::AssertionResult holdsWholeTone(const std::vector<int32_t>& stereo, int64_t frames) {
  const std::vector<int32_t> tone = expectedTone(frames);
  // Counts single samples, not frames. If the first sound is at index 9602, that is frame 4801,
  // and the tone is taken to start one frame earlier, at 4800.
  size_t first = 0;
  while (first < stereo.size() && stereo[first] == 0) ++first;
  if (first == stereo.size()) return ::testing::AssertionFailure() << "the card's output is silent";
  // The tone's first sample is 0: its second is the first sound.
  const size_t start = first / 2 - 1;
  for (int64_t n = 0; n < frames; ++n) {
    const size_t at = 2 * (start + static_cast<size_t>(n));
    // Tests the right sample's index, the higher of the two, so a file that stops in the middle of
    // a frame is reported as ended and not read past its end.
    if (at + 1 >= stereo.size()) {
      return ::testing::AssertionFailure() << "the output ends after " << n << " of " << frames
                                           << " frames of the tone";
    }
    // The same mono tone is expected on left and right, so one expected value serves both; the
    // first mismatch ends the search with its frame number.
    if (stereo[at] != tone[n] || stereo[at + 1] != tone[n]) {
      return ::testing::AssertionFailure() << "frame " << n << " of the tone is " << stereo[at]
                                           << "/" << stereo[at + 1] << ", not " << tone[n];
    }
  }
  return ::testing::AssertionSuccess();
}

class DirectSoundRun : public ::testing::Test {
 protected:
  void SetUp() override {
    alsaFile = playbackFile();
    // A fatal failure in SetUp keeps the test body from running, so no test starts the tool
    // without knowing where its output goes.
    ASSERT_FALSE(alsaFile.empty()) << "SONBRIDGE_PLAYBACK_FILE is not set: run under tools/wine-env.sh";
  }
  std::string alsaFile;
};

TEST_F(DirectSoundRun, TheToneReachesTheCardSampleForSample) {
  // A frame size of 2400 gives two host frames per block of 4800.
  DeleteFileA(alsaFile.c_str());
  // The file was deleted just before, so a tone left by an earlier run cannot pass for this one.
  // Half a second at 48000 Hz makes the 24000 frames looked for at the end.
  const ToolRun run = runHostTool({"--tone", "1000", "--rate", "48000", "--frame-size", "2400",
                                   "--seconds", "0.5"});
  // An exit code means something only for a process that has ended, so this is checked first, here
  // and in the other tests.
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_NE(run.out.find("completed after"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("frames/trigger    2 host frames"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("none clipped or wrapped"), std::string::npos) << run.out;
  EXPECT_TRUE(holdsWholeTone(cardOutput(alsaFile), 24000));
}

// Wine's null capture device delivers blocks far faster than playback
// consumes them, so with both sides only the recording can be checked.
TEST_F(DirectSoundRun, TheRecordingHoldsExactlyTheFramesAskedForWithBothSidesRunning) {
  const std::string recording = scratchPath("both-sides.wav");
  const ToolRun run = runHostTool({"--tone", "1000", "--rate", "48000", "--frame-size", "2400",
                                   "--seconds", "0.5", "--record", recording});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_NE(run.out.find("capture device    \"Primary Sound Driver\""), std::string::npos)
      << run.out;
  WavAudio audio;
  int64_t clipped = 0;
  std::string error;
  // A file that cannot be read ends the test here, as the audio fields below would otherwise hold
  // nothing worth comparing.
  ASSERT_TRUE(readWavFile(recording, audio, clipped, error)) << error;
  EXPECT_EQ(audio.encoding, WavEncoding::kPcm16);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.sampleRate, 48000);
  // 0.5 s at 48000 Hz is exactly 24000 frames, so the recording has to be cut at the length asked
  // for and not at the end of a block.
  EXPECT_EQ(audio.frames(), 24000);
  // Counts the zeros and compares with the total: 24000 frames of two channels should give 48000
  // zeros, and a single other sample breaks the match.
  EXPECT_EQ(std::count(audio.samples.begin(), audio.samples.end(), 0),
            static_cast<long>(audio.samples.size()))
      << "the null capture device records silence";
  EXPECT_NE(run.out.find("levels            the recording is silent: every sample is zero"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.exitCode, exit_code::kDone) << "silence is said, not failed";
}

// The processing loop once allocated 256 pins of every frame: a frame size
// of 262144 and above ended in bad_alloc. It now holds the pins in use.
TEST_F(DirectSoundRun, TheLargestFrameSizesRunInTheMemoryOfTheirPins) {
  // Both sizes last far longer than the run: at 48000 Hz, 262144 frames are about 5.5 s, against
  // the 0.1 s asked for. The recording still has to hold just 4800 frames, a small part of one
  // host frame.
  for (const char* frames : {"262144", "1048576"}) {
    const std::string recording = scratchPath(std::string("long-frame-") + frames + ".wav");
    const ToolRun run = runHostTool({"--record", recording, "--rate", "48000", "--frame-size",
                                     frames, "--seconds", "0.1"});
    ASSERT_TRUE(run.finished) << frames;
    ASSERT_EQ(run.exitCode, exit_code::kDone) << frames << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(std::string("frame size        ") + frames + " frames"), std::string::npos)
        << run.out;
    WavAudio audio;
    int64_t clipped = 0;
    std::string error;
    ASSERT_TRUE(readWavFile(recording, audio, clipped, error)) << error;
    EXPECT_EQ(audio.frames(), 4800) << frames;
  }
}

TEST_F(DirectSoundRun, ADeviceChosenByNameIsUsedAndSavedSettingsComeBack) {
  const std::string settings = scratchPath("directsound-settings.txt");
  // The name is given in a different case from the "Out: default" expected in the output, so the
  // test also shows that case is ignored when a device is chosen.
  const ToolRun saved = runHostTool({"--device", "out: DEFAULT", "--rate", "48000", "--frame-size",
                                     "2400", "--seconds", "0", "--save", settings});
  ASSERT_TRUE(saved.finished);
  ASSERT_EQ(saved.exitCode, exit_code::kDone) << saved.out << saved.err;
  EXPECT_NE(saved.out.find("playback device   \"Out: default\""), std::string::npos) << saved.out;
  // The word is stored with its lowest byte first, which is why kind 2 reads 02000000.
  EXPECT_NE(readText(settings).find("card-output 180 02000000"), std::string::npos)
      << "DirectSound is kind 2 in the record's first word";

  // Names no device, rate or frame size, so the values looked for below have to come from the
  // settings file.
  const ToolRun loaded = runHostTool({"--load", settings, "--seconds", "0"});
  ASSERT_TRUE(loaded.finished);
  ASSERT_EQ(loaded.exitCode, exit_code::kDone) << loaded.out << loaded.err;
  EXPECT_NE(loaded.out.find("restored the settings of the card output side"), std::string::npos);
  for (const char* shown : {"back-end          DirectSound", "playback device   \"Out: default\"",
                            "rate              48000 Hz", "frame size        2400 frames"}) {
    EXPECT_NE(loaded.out.find(shown), std::string::npos) << shown << "\n" << loaded.out;
  }
}

TEST_F(DirectSoundRun, ListShowsTheDevicesWithTheirRates) {
  const ToolRun run = runHostTool({"--list", "--backend", "directsound"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.err;
  for (const char* shown : {"DirectSound playback devices",
                            "\"Primary Sound Driver\" (whichever device is the default)",
                            "\"Out: default\" (default)",
                            "DirectSound capture devices", "48000", "latency in ",
                            "rate in force 44100 Hz"}) {
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
  }
  // Each device with its channels and rates, the capture devices as well.
  const size_t capture = run.out.find("DirectSound capture devices");
  // substr throws for a start beyond the end, so a missing capture heading must end the test
  // before the output is split there.
  ASSERT_NE(capture, std::string::npos);
  // Split in two so that a device or rate printed for one side cannot satisfy a check meant for
  // the other.
  const std::string playbackPart = run.out.substr(0, capture);
  const std::string capturePart = run.out.substr(capture);
  EXPECT_NE(playbackPart.find("2 channels; rates 4000, "), std::string::npos) << playbackPart;
  EXPECT_NE(capturePart.find(" channel"), std::string::npos) << capturePart;
  EXPECT_NE(capturePart.find("44100"), std::string::npos) << capturePart;
  EXPECT_NE(capturePart.find("\"In: default\" (default)"), std::string::npos) << capturePart;
  EXPECT_EQ(run.out.find("ASIO"), std::string::npos) << "only the back-end asked for";

  // Asks for the same listing as JSON. The pieces searched for stop before values that depend on
  // the system, such as the further rates after 4000 and the frame size.
  const ToolRun json = runHostTool({"--list", "--json", "--backend", "directsound"});
  ASSERT_TRUE(json.finished);
  ASSERT_EQ(json.exitCode, exit_code::kDone) << json.err;
  for (const char* shown : {"\"directsound\": {", "\"playback\": [",
                            "{\"name\": \"Primary Sound Driver\", \"default\": false, \"followsDefault\": "
                            "true, \"channels\": 2, \"rates\": [4000, ",
                            "{\"name\": \"Out: default\", \"default\": true, \"followsDefault\": false",
                            "\"capture\": [", "\"rate\": 44100, \"frameSize\": ", "\"latency\": {"}) {
    EXPECT_NE(json.out.find(shown), std::string::npos) << shown << "\n" << json.out;
  }
  EXPECT_EQ(json.out.find("\"asio\""), std::string::npos) << json.out;
}

TEST_F(DirectSoundRun, RatesTheBackEndDoesNotOfferAreRefusedWithTheRateInForce) {
  struct Case {
    std::vector<std::string> args;
    DWORD exitCode;
    const char* message;
  };
  // The first two cases pass the same arguments, as a case checks one message: the refusal has to
  // name both the rate asked for and the one in force. The third is a usage error instead, because
  // 30000 Hz lies above 24000, half of the accepted rate.
  for (const Case& c : {Case{{"--rate", "12345"}, exit_code::kRefused, "does not offer 12345 Hz"},
                        Case{{"--rate", "12345"}, exit_code::kRefused, "in force: "},
                        Case{{"--tone", "30000", "--rate", "48000"}, exit_code::kUsage,
                             "not below half the rate in force (48000 Hz)"}}) {
    const ToolRun run = runHostTool(c.args);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// Carries the process id into the window enumeration and the matching windows out of it, as the
// callback gets a single LPARAM for its context.
struct WindowSearch {
  DWORD process;
  std::vector<HWND> windows;
};

// EnumWindows calls this for the top-level windows of the whole desktop, so it has to sort out
// those of other processes.
BOOL CALLBACK collectVisibleWindow(HWND window, LPARAM context) {
  WindowSearch& search = *reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // Hidden windows are left out: a process may own some that are not dialogs, and they would upset
  // the count of two.
  if (owner == search.process && IsWindowVisible(window)) search.windows.push_back(window);
  // FALSE would end the enumeration at this window and could leave the second dialog unfound.
  return TRUE;
}

// The dialogs belong to the tool's process; the test closes them as a user
// would, through their caption's close box.
TEST_F(DirectSoundRun, DialogRunsUntilTheSettingsDialogsAreClosed) {
  StartedTool started;
  ASSERT_TRUE(startHostTool({"--dialog", "--tone", "1000", "--record", scratchPath("dialog.wav")},
                            started));
  WindowSearch search{started.process.dwProcessId, {}};
  // Polls until both dialogs are up, since the tool opens them in its own time. With 10 ms per
  // attempt, 3000 attempts give it at least about 30 s.
  for (int attempt = 0; attempt < 3000 && search.windows.size() < 2; ++attempt) {
    // An enumeration starts from the beginning again, so without this a dialog found on two
    // attempts would count twice.
    search.windows.clear();
    EnumWindows(collectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    // Serves as the pause between attempts and also ends the search at once if the tool has
    // exited, when no dialog can appear any more.
    if (WaitForSingleObject(started.process.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  // Not fatal, so that whatever dialogs were found are still closed and the tool is still waited
  // for.
  EXPECT_EQ(search.windows.size(), 2u) << "one dialog per side";
  // Posting returns without waiting for the other process to handle the message, so both dialogs
  // are told to close before the wait for the tool begins.
  for (HWND window : search.windows) PostMessageA(window, WM_CLOSE, 0, 0);
  const ToolRun run = finishHostTool(started, 60000);
  ASSERT_TRUE(run.finished) << "still running with its dialogs closed";
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_NE(run.out.find("the settings dialogs were closed"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// Alone, --dialog shows both sides' dialogs with the plug-in stopped: every
// control live, each titled with its side, side by side; what is set in
// them is saved once they are closed.
TEST_F(DirectSoundRun, DialogAloneShowsLiveDialogsSideBySideAndSavesWhatWasSet) {
  const std::string settings = scratchPath("dialog-alone.txt");
  StartedTool started;
  // With neither a tone nor a recording asked for, there is nothing to run: the dialogs are all
  // the tool has to do.
  ASSERT_TRUE(startHostTool({"--dialog", "--save", settings}, started));
  WindowSearch search{started.process.dwProcessId, {}};
  for (int attempt = 0; attempt < 3000 && search.windows.size() < 2; ++attempt) {
    search.windows.clear();
    EnumWindows(collectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    if (WaitForSingleObject(started.process.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  ASSERT_EQ(search.windows.size(), 2u) << "one dialog per side";
  std::vector<std::wstring> titles;
  std::vector<RECT> places;
  for (HWND window : search.windows) {
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    titles.push_back(title);
    RECT place{};
    GetWindowRect(window, &place);
    places.push_back(place);
    // These numbers have to agree with the control ids in the plug-in's dialog; if an id changes
    // there, the lookup below gives null.
    for (int control : {1003 /* frame size */, 1004 /* Set */, 1006 /* DirectSound */, 1007 /* device */,
                        1008 /* rate */}) {
      HWND item = GetDlgItem(window, control);
      // Fatal, so that IsWindowEnabled is not asked about a control that does not exist.
      ASSERT_NE(item, nullptr) << control;
      EXPECT_TRUE(IsWindowEnabled(item)) << "control " << control << " is live while stopped";
    }
  }
  // The order in which windows are enumerated is not fixed by side. Sorting puts "input" before
  // "output", so the titles can be checked by position.
  std::sort(titles.begin(), titles.end());
  EXPECT_TRUE(titles[0] == L"Sonbridge \u2014 card input side") << "the input side's title";
  EXPECT_TRUE(titles[1] == L"Sonbridge \u2014 card output side") << "the output side's title";
  RECT overlap{};
  // IntersectRect returns zero when the rectangles share no area, so dialogs that merely touch at
  // an edge still pass. The order of the two does not matter, which is why the places need no
  // sorting along with the titles.
  EXPECT_FALSE(IntersectRect(&overlap, &places[0], &places[1])) << "neither hides the other";

  for (HWND window : search.windows) PostMessageA(window, WM_CLOSE, 0, 0);
  const ToolRun run = finishHostTool(started, 60000);
  ASSERT_TRUE(run.finished) << "still running with its dialogs closed";
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_NE(run.out.find("the settings dialogs were closed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("run               none (the settings dialogs, with the plug-in stopped)"),
            std::string::npos)
      << run.out;
  // The run summary has a "triggers" line when audio has streamed, so its absence shows that the
  // plug-in stayed stopped.
  EXPECT_EQ(run.out.find("triggers"), std::string::npos) << "nothing streamed\n" << run.out;
  // Read after the tool has ended, since the settings are saved once the dialogs are closed. Both
  // sides must have a record, though nothing was changed in either dialog.
  EXPECT_NE(readText(settings).find("card-output 180 "), std::string::npos);
  EXPECT_NE(readText(settings).find("card-input 180 "), std::string::npos);
}

}  // namespace

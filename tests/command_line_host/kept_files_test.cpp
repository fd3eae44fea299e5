// sonbridge-host.exe keeps what the user already has: a run that fails before
// it streams, or records nothing, leaves the files named by --record and
// --save byte for byte as they were; a run that records replaces them whole.
// On Wine's DirectSound, with the tool run as its own process.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/wav_file.h"

namespace {

using namespace sonbridge_host;

// What a user's files held before the run: not a valid recording or record,
// so that any rewrite shows.
const std::string kOldRecording = "RIFF an older recording, kept by the user";
const std::string kOldSettings = "sonbridge-host settings 1\ncard-output 4 01020304\n";

// Files whose name starts with `stem` in the scratch folder: a run must
// leave no pending file of its own behind.
std::vector<std::string> filesStartingWith(const std::string& stem) {
  // Holds bare file names without the folder, since that is what the search returns; the tests
  // only count them.
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((scratchPath(stem) + "*").c_str(), &found);
  // No match gives this value too, so a stem without files comes back as an empty list.
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled in the first match, so it is stored before the next one is
  // asked for.
  do {
    names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// A stereo WAV file as raw bytes, ready for writeText. Every sample has the same value, because
// the tests that play it look at rates and lengths, not at the sound.
std::string wavAt(int32_t rate, int64_t frames) {
  WavAudio audio;
  audio.channels = 2;
  audio.sampleRate = rate;
  audio.samples.assign(static_cast<size_t>(frames) * 2, 1 << 20);
  const std::vector<uint8_t> bytes = encodeWav(audio);
  return std::string(bytes.begin(), bytes.end());
}

// One way to fail before streaming. The message is a fragment that the error output must contain,
// so the rest of its wording stays free.
struct FailedRun {
  const char* what;
  std::vector<std::string> args;  // --record and --save are added
  DWORD exitCode;
  const char* message;
};

TEST(KeptFiles, ARunThatFailsBeforeStreamingLeavesEveryFileAsItWas) {
  const FailedRun cases[] = {
      {"a mistyped device", {"--device", "Typo"}, exit_code::kNotInstalled, "is not installed"},
      {"a refused rate", {"--rate", "12345"}, exit_code::kRefused, "does not offer 12345 Hz"},
      {"a missing ASIO driver", {"--driver", "No Such ASIO Driver"}, exit_code::kNotInstalled,
       "ASIO driver"},
      {"a tone above half the rate", {"--tone", "30000", "--rate", "48000"}, exit_code::kUsage,
       "not below half the rate"},
      {"a missing plug-in", {"--plugin", scratchPath("absent.dll")}, exit_code::kPlugin,
       "there is no plug-in at"},
  };
  // The number keeps the files of the cases apart. The prefix search below relies on it staying
  // under ten: "failed-1" would also match the files of a "failed-10" and the count of two would
  // no longer hold.
  int number = 0;
  for (const FailedRun& c : cases) {
    const std::string stem = "failed-" + std::to_string(++number);
    const std::string recording = scratchPath(stem + "-in.wav");
    const std::string settings = scratchPath(stem + "-card.txt");
    writeText(recording, kOldRecording);
    writeText(settings, kOldSettings);
    std::vector<std::string> args = c.args;
    // The empty strings hold the places of the two paths, filled in by counting from the end
    // because the cases bring different numbers of arguments. With {"--device", "Typo"} there are
    // six in all: the recording goes to index 3 and the settings to index 5.
    for (const char* extra : {"--record", "", "--save", ""}) args.push_back(extra);
    args[args.size() - 3] = recording;
    args[args.size() - 1] = settings;
    const ToolRun run = runHostTool(args, 60000);
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("nothing was written: " + recording + " and " + settings +
                           " are left as they were"),
              std::string::npos)
        << c.what << ": " << run.err;
    // The message alone proves nothing about the disk, so both files are compared in full with
    // what was put there before the run.
    EXPECT_EQ(readText(recording), kOldRecording) << c.what;
    EXPECT_EQ(readText(settings), kOldSettings) << c.what;
    // The two are the recording and the settings file written above; a third would be something
    // the run made and did not remove.
    EXPECT_EQ(filesStartingWith(stem).size(), 2u) << c.what << ": a pending file was left";
  }
}

TEST(KeptFiles, LoadAndSaveOfOneFileWithAMistypedDeviceKeepTheFile) {
  const std::string settings = scratchPath("load-save-typo.txt");
  // Makes a real settings file with a frame size the last run can recognise. With --seconds 0 the
  // run configures and saves without streaming.
  const ToolRun saved = runHostTool({"--frame-size", "2400", "--seconds", "0", "--save", settings});
  ASSERT_TRUE(saved.finished);
  ASSERT_EQ(saved.exitCode, exit_code::kDone) << saved.out << saved.err;
  const std::string before = readText(settings);
  ASSERT_NE(before.find("card-output 180 "), std::string::npos) << before;

  // One path is both source and target here. If the tool opened it for writing before the device
  // was found, the failed run would destroy the settings it had just been asked to load.
  const ToolRun typo = runHostTool({"--load", settings, "--save", settings, "--device", "Typo"});
  ASSERT_TRUE(typo.finished);
  EXPECT_EQ(typo.exitCode, exit_code::kNotInstalled) << typo.out << typo.err;
  EXPECT_EQ(readText(settings), before);

  // Equal bytes show the file was kept; this run shows it is still usable, since 2400 frames can
  // only come from the file when no --frame-size is given.
  const ToolRun loaded = runHostTool({"--load", settings, "--seconds", "0"});
  ASSERT_TRUE(loaded.finished);
  EXPECT_EQ(loaded.exitCode, exit_code::kDone) << loaded.out << loaded.err;
  EXPECT_NE(loaded.out.find("frame size        2400 frames"), std::string::npos) << loaded.out;
}

// The two outputs part ways here: a recording without frames must not replace an older one, while
// the settings are complete once the card is configured. The old settings have no card-input line,
// so finding one proves the file was rewritten.
TEST(KeptFiles, ARunWithoutFramesKeepsTheRecordingAndSavesTheSettings) {
  const std::string recording = scratchPath("zero-seconds.wav");
  const std::string settings = scratchPath("zero-seconds.txt");
  writeText(recording, kOldRecording);
  writeText(settings, kOldSettings);
  const ToolRun run =
      runHostTool({"--record", recording, "--save", settings, "--seconds", "0"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_EQ(readText(recording), kOldRecording);
  EXPECT_NE(run.err.find("nothing was recorded (--seconds 0): " + recording +
                         " is left as it was"),
            std::string::npos)
      << run.err;
  // Configuring without running is what --seconds 0 is for: the settings
  // are what the run produced.
  EXPECT_NE(readText(settings).find("card-input 180 "), std::string::npos) << readText(settings);
  // The recording and the settings file, with no pending recording left beside them.
  EXPECT_EQ(filesStartingWith("zero-seconds").size(), 2u);
}

TEST(KeptFiles, ARunThatRecordsReplacesTheFileWhole) {
  const std::string recording = scratchPath("replaced.wav");
  // The old file must be longer than the new one, or leftover bytes could not show. It holds 41 +
  // 100000 bytes, against 44 + 38400 = 38444 for the recording: 0.2 s at 48000 Hz is 9600 frames
  // of two 16-bit samples.
  writeText(recording, kOldRecording + std::string(100000, 'x'));
  const ToolRun run = runHostTool({"--record", recording, "--rate", "48000", "--seconds", "0.2"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  WavAudio audio;
  int64_t clipped = 0;
  std::string error;
  // Reading the file back shows that it is a well-formed recording as well as one of the right
  // size.
  ASSERT_TRUE(readWavFile(recording, audio, clipped, error)) << error;
  EXPECT_EQ(audio.frames(), 9600);
  EXPECT_EQ(readText(recording).size(), 44u + 9600 * 4) << "nothing of the old file is left";
  EXPECT_EQ(filesStartingWith("replaced").size(), 1u);
}

TEST(KeptFiles, ASettingsFileWithoutARecordIsAnErrorNamingTheFile) {
  const std::string settings = scratchPath("no-record.txt");
  // The heading line is valid and nothing follows it, so the run has to fail on the absent record
  // and not on an unknown format.
  writeText(settings, "sonbridge-host settings 1\n");
  const ToolRun run = runHostTool({"--load", settings, "--seconds", "0"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kFile) << run.out << run.err;
  EXPECT_NE(run.err.find(settings + " cannot be loaded: it holds no settings record"),
            std::string::npos)
      << run.err;
}

TEST(KeptFiles, AFolderNamedAsAFileIsCalledAFolder) {
  const std::string folder = scratchPath("a-folder");
  // The result is not checked: if the folder is already there the call fails, and the test can
  // still use it.
  CreateDirectoryA(folder.c_str(), nullptr);
  // Covers options that read and options that write, since both must recognise a folder and give
  // the same message and exit code.
  for (const char* option : {"--record", "--play", "--save", "--load"}) {
    const ToolRun run = runHostTool({option, folder, "--seconds", "0"});
    ASSERT_TRUE(run.finished) << option;
    EXPECT_EQ(run.exitCode, exit_code::kFile) << option << "\n" << run.err;
    EXPECT_NE(run.err.find(folder + " is a folder, not a file"), std::string::npos)
        << option << ": " << run.err;
  }
}

TEST(KeptFiles, AFilePlaysAtItsOwnRateWhenTheCardTakesIt) {
  const std::string at48 = scratchPath("at-48000.wav");
  writeText(at48, wavAt(48000, 4800));
  // Without --rate the file decides: the card is opened at 48000 Hz, and as the two rates agree no
  // note is printed.
  const ToolRun own = runHostTool({"--play", at48});
  ASSERT_TRUE(own.finished);
  ASSERT_EQ(own.exitCode, exit_code::kDone) << own.out << own.err;
  EXPECT_NE(own.out.find("rate              48000 Hz"), std::string::npos) << own.out;
  EXPECT_EQ(own.out.find("note:"), std::string::npos) << own.out;

  // An explicit --rate wins over the file's own. The run still succeeds, but the note must tell
  // the user that the rates differ.
  const ToolRun other = runHostTool({"--play", at48, "--rate", "44100"});
  ASSERT_TRUE(other.finished);
  ASSERT_EQ(other.exitCode, exit_code::kDone) << other.out << other.err;
  EXPECT_NE(other.out.find("note: " + at48 + " is 48000 Hz and the card runs at 44100 Hz"),
            std::string::npos)
      << other.out;

  const std::string odd = scratchPath("at-12345.wav");
  writeText(odd, wavAt(12345, 1234));
  // The rate was never typed by the user, so the refusal has to name the file it came from.
  const ToolRun refused = runHostTool({"--play", odd});
  ASSERT_TRUE(refused.finished);
  EXPECT_EQ(refused.exitCode, exit_code::kRefused) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("the card does not take 12345 Hz, the rate of " + odd + "; it takes "),
            std::string::npos)
      << refused.err;
  // Neither the path nor the refused rate contains 48000, so finding it shows that the rates the
  // card does take are listed.
  EXPECT_NE(refused.err.find("48000"), std::string::npos) << refused.err;
}

TEST(KeptFiles, AFileStillBeingRecordedPlaysToItsEnd) {
  std::string bytes = wavAt(48000, 4800);
  for (uint32_t stated : {0u, 0xFFFFFFFFu}) {
    // Bytes 40 to 43 of the 44-byte header state the length of the sample data, lowest byte first.
    // Both values are wrong for this file, so the player has to go by where the file ends: 4800
    // frames at 48000 Hz, the 0.10 s expected below.
    for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<char>(stated >> (8 * i));
    const std::string path = scratchPath("streamed-" + std::to_string(stated) + ".wav");
    writeText(path, bytes);
    const ToolRun run = runHostTool({"--play", path});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
    EXPECT_NE(run.out.find("playing " + path + " for 0.10 s"), std::string::npos) << run.out;
  }
}

TEST(KeptFiles, NumbersInEveryDecimalFormAndHelpInEverySpelling) {
  // An exponent, a missing leading zero and an exponent in a whole-number option: 1000 Hz, 0.25 s
  // and 48000 Hz.
  const ToolRun run = runHostTool({"--tone", "1e3", "--seconds", ".25", "--rate", "48e3"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_NE(run.out.find("playing a 1000 Hz tone for 0.25 s"), std::string::npos) << run.out;
  // Asking for help counts as success, and the usage text goes to the normal output, not to the
  // error output.
  for (const char* help : {"/?", "-h"}) {
    const ToolRun shown = runHostTool({help});
    ASSERT_TRUE(shown.finished);
    EXPECT_EQ(shown.exitCode, exit_code::kDone) << help;
    EXPECT_NE(shown.out.find("usage: sonbridge-host"), std::string::npos) << help << shown.err;
  }
}

}  // namespace

namespace {

using namespace sonbridge_host;

// Wine lists "Out: default" for playback, "In: default" for capture, and
// "Primary Sound Driver" in both lists.
TEST(DeviceNames, EachNameIsLookedForInTheListOfItsSide) {
  const std::string r = scratchPath("device-names.wav");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    DWORD exitCode;
    std::vector<std::string> shown;  // in the output or the error output
  };
  // With two --device values the first is for playback and the second for capture; a single value
  // goes to whichever list holds it, and the other side keeps its default. The lower-case names in
  // the explicit forms show that case does not matter. Where a message lists devices, the expected
  // text is cut into fragments around the parts that are not checked.
  const Case cases[] = {
      {"two values: playback, then capture",
       {"--loopback", "--device", "Out: default", "--device", "In: default", "--seconds", "0"},
       exit_code::kDone,
       {"playback device   \"Out: default\"", "capture device    \"In: default\""}},
      {"the explicit forms",
       {"--loopback", "--record-device", "in: default", "--play-device", "out: default",
        "--seconds", "0"},
       exit_code::kDone,
       {"playback device   \"Out: default\"", "capture device    \"In: default\""}},
      {"one value found in one list names that side only",
       {"--loopback", "--device", "In: default", "--seconds", "0"},
       exit_code::kDone,
       {"playback device   \"Primary Sound Driver\"", "capture device    \"In: default\""}},
      {"one value in both lists is ambiguous",
       {"--loopback", "--device", "Primary Sound Driver"},
       exit_code::kUsage,
       {"\"Primary Sound Driver\" is both a playback device and a capture device; say which with "
        "--play-device or --record-device (playback devices: ",
        "; capture devices: \"In: default\""}},
      {"the earlier choice is not overridden by a later one",
       {"--device", "In: default", "--device", "Primary Sound Driver", "--loopback", "--record", r},
       exit_code::kNotInstalled,
       {"DirectSound device \"In: default\" is a capture device, not a playback device; looked "
        "for among the playback devices, for what is played: ",
        "(--play-device names the playback device)"}},
      {"a playback device named for a recording",
       {"--record", r, "--device", "Out: default"},
       exit_code::kNotInstalled,
       {"DirectSound device \"Out: default\" is a playback device, not a capture device; looked "
        "for among the capture devices, for the recording: \"In: default\""}},
      {"the second value is the one blamed",
       {"--loopback", "--device", "Out: default", "--device", "No Such Mic"},
       exit_code::kNotInstalled,
       {"DirectSound device \"No Such Mic\" is not installed; looked for among the capture devices"}},
      {"a name in neither list",
       {"--loopback", "--device", "No Such Card"},
       exit_code::kNotInstalled,
       {"\"No Such Card\" is not installed; looked for among the playback devices: ",
        "; and the capture devices: "}},
  };
  for (const Case& c : cases) {
    const ToolRun run = runHostTool(c.args, 60000);
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out << run.err;
    for (const std::string& shown : c.shown) {
      // Both streams are searched together, so a case need not say whether its text is a report or
      // an error.
      EXPECT_NE((run.out + run.err).find(shown), std::string::npos)
          << c.what << ": " << shown << "\n" << run.out << run.err;
    }
  }
}

}  // namespace

// What a script running sonbridge-host.exe can trust, case by case through
// the built tool as its own process: its exit code, whatever a driver's
// library does at the process's end; the files it was given, whatever went
// wrong; and no file of its own left behind by a run that was killed.
// DirectSound on Wine's devices, ASIO on the project's test driver
// registered in Wine's registry, which here runs with its defaults (it
// takes every call and never streams) and, when asked through the tool's
// environment, does to the process what a vendor's library may do.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/asio/asio_test_support.h"
#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/exit_codes.h"

namespace {

using namespace sonbridge_host;

constexpr char kDriver[] = "Test Hook ASIO";
// A process id no process of this Wine world has: Wine hands out small ones.
constexpr unsigned long kGonePid = 4000000;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The tool's environment asks the test driver's library for a hook; the
// variable is set only while the tool is started, which copies it.
ToolRun runWithHook(const std::string& hook, const std::vector<std::string>& args,
                    DWORD timeoutMs = 60000) {
  if (!hook.empty()) SetEnvironmentVariableA("SONBRIDGE_TEST_DRIVER_HOOK", hook.c_str());
  const ToolRun run = runHostTool(args, timeoutMs);
  SetEnvironmentVariableA("SONBRIDGE_TEST_DRIVER_HOOK", nullptr);
  return run;
}

class ScriptCases : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.addClass(testClassIdText(0), testDriverPath());
    // Listed under its description; its key is a name of its own.
    registry.addDriver("TestHookKey", testClassIdText(0), kDriver);
  }
  ASIORegistry registry;
};

TEST_F(ScriptCases, TheExitCodeSaysWhatHappened) {
  const std::string unknown = scratchPath("unknown-back-end.txt");
  writeText(unknown, "sonbridge-host settings 1\ncard-output 4 09000000\n");
  struct Case {
    const char* what;
    const char* hook;
    std::vector<std::string> args;
    DWORD exitCode;
    const char* said;  // in the error output
  };
  const Case cases[] = {
      {"--latency with nothing looped back", "", {"--latency", "--seconds", "1"},
       exit_code::kMeasurement, "none of the impulses came back: no round trip"},
      {"a record naming a back-end the plug-in lacks", "", {"--load", unknown, "--seconds", "0"},
       exit_code::kUnknownBackEnd,
       "cannot be loaded: its card output side record names back-end 9, which this plug-in "
       "does not have (1 ASIO, 2 DirectSound, 3 WASAPI); nothing was restored"},
      // The driver's library stays loaded until the process exits and then
      // ends it with 0: the tool's own code still stands.
      {"no trigger, from a library that exits with 0", "exit-zero",
       {"--driver", kDriver, "--tone", "440", "--seconds", "0.3"}, exit_code::kStreamFailed,
       "no trigger arrived"},
      {"a refused rate, from a library that exits with 0", "exit-zero",
       {"--driver", kDriver, "--rate", "12345"}, exit_code::kRefused,
       "does not offer 12345 Hz"},
      {"a listing by a library that exits with 0", "exit-zero",
       {"--list", "--backend", "asio"}, exit_code::kDone, ""},
  };
  for (const Case& c : cases) {
    const ToolRun run = runWithHook(c.hook, c.args);
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out << run.err;
    EXPECT_TRUE(has(run.err, c.said)) << c.what << "\n" << run.err;
  }
  EXPECT_TRUE(has(runWithHook("exit-zero", {"--list", "--backend", "asio"}).out, kDriver));
}

TEST_F(ScriptCases, ARunThatNeverStreamedWritesNoFile) {
  const std::string recording = scratchPath("no-trigger.wav");
  const std::string settings = scratchPath("no-trigger.txt");
  const std::string oldRecording = "RIFF an older recording, kept by the user";
  const std::string oldSettings = "sonbridge-host settings 1\ncard-output 4 03000000\n";
  writeText(recording, oldRecording);
  writeText(settings, oldSettings);
  const ToolRun run = runHostTool({"--driver", kDriver, "--record", recording, "--save", settings,
                                   "--seconds", "0.3"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kStreamFailed) << run.out << run.err;
  EXPECT_EQ(readText(recording), oldRecording);
  EXPECT_EQ(readText(settings), oldSettings);
  EXPECT_TRUE(has(run.err, "the run did not start: " + settings + " is left as it was")) << run.err;
}

TEST_F(ScriptCases, ASaveKeepsTheRecordsOfSidesNotInTheRun) {
  const std::string settings = scratchPath("both-sides.txt");
  const ToolRun both = runHostTool({"--loopback", "--frame-size", "2400", "--seconds", "0",
                                    "--save", settings});
  ASSERT_TRUE(both.finished);
  ASSERT_EQ(both.exitCode, exit_code::kDone) << both.out << both.err;
  const std::string before = readText(settings);
  const size_t input = before.find("card-input 180 ");
  ASSERT_NE(input, std::string::npos) << before;
  const std::string inputLine = before.substr(input, before.find('\n', input) - input);

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a tone run, loading and saving one file", {"--load", settings, "--save", settings,
                                                   "--tone", "440", "--seconds", "0.2"}},
      {"a tone run saving over the file", {"--save", settings, "--tone", "440", "--seconds", "0"}},
  };
  for (const Case& c : cases) {
    const ToolRun run = runHostTool(c.args);
    ASSERT_TRUE(run.finished) << c.what;
    ASSERT_EQ(run.exitCode, exit_code::kDone) << c.what << "\n" << run.out << run.err;
    const std::string after = readText(settings);
    EXPECT_TRUE(has(after, inputLine + "\n")) << c.what << ": the card input side's record is gone\n"
                                              << after;
    EXPECT_TRUE(has(after, "card-output 180 ")) << c.what << "\n" << after;
  }
}

TEST_F(ScriptCases, EachNameIsTheOneTheDialogShowsAndMessagesNameTheBackEndInUse) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    DWORD exitCode;
    const char* said;  // in the output or the error output
  };
  const Case cases[] = {
      {"a driver by its registry key", {"--driver", "TestHookKey", "--seconds", "0"},
       exit_code::kDone, "driver            \"Test Hook ASIO\""},
      {"the key in other letters", {"--driver", "testhookkey", "--seconds", "0"}, exit_code::kDone,
       "driver            \"Test Hook ASIO\""},
      {"a driver by its description", {"--driver", kDriver, "--seconds", "0"}, exit_code::kDone,
       "driver            \"Test Hook ASIO\""},
      {"neither", {"--driver", "NoSuchKey", "--seconds", "0"}, exit_code::kNotInstalled,
       "ASIO driver \"NoSuchKey\" is not installed; installed: \"Test Hook ASIO\""},
      {"a mistyped WASAPI endpoint", {"--device", "Typo", "--backend", "wasapi", "--seconds", "0"},
       exit_code::kNotInstalled,
       "WASAPI endpoint \"Typo\" is not installed; looked for among the playback endpoints, for "
       "what is played: \"Default\""},
      {"WASAPI's Default, as the dialog offers it", {"--device", "Default", "--backend", "wasapi",
                                                    "--tone", "440", "--seconds", "0"},
       exit_code::kDone, "playback device   \"Default\""},
      {"a mistyped DirectSound device", {"--device", "Typo", "--seconds", "0"},
       exit_code::kNotInstalled, "DirectSound device \"Typo\" is not installed"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runHostTool(c.args);
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out << run.err;
    EXPECT_TRUE(has(run.out + run.err, c.said)) << c.what << "\n" << run.out << run.err;
  }
}

// A driver's library that stops every thread started while it stays loaded
// with no driver alive, as a thread-creation hook its client left behind
// would: listing and running the other back-ends after it must not start a
// thread under it.
TEST_F(ScriptCases, NoBackEndRunsIntoWhatAProbedDriverLeft) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {"every back-end listed", {"--list"}, "WASAPI render endpoints"},
      {"every back-end listed for a script", {"--list", "--json"}, "\"wasapi\""},
      {"ASIO alone", {"--list", "--backend", "asio"}, kDriver},
  };
  for (const Case& c : cases) {
    const ToolRun run = runWithHook("thread-hook", c.args, 30000);
    ASSERT_TRUE(run.finished) << c.what << ": the tool hung\n" << run.out << run.err;
    EXPECT_EQ(run.exitCode, exit_code::kDone) << c.what << "\n" << run.out << run.err;
    EXPECT_TRUE(has(run.out, c.said)) << c.what << "\n" << run.out;
    EXPECT_TRUE(has(run.out, kDriver)) << c.what << ": the driver was listed\n" << run.out;
  }
}

// A record of an ASIO run loaded for a run on another back-end: the driver
// the record names is not loaded on the way.
TEST_F(ScriptCases, ARecordOfAnotherBackEndLoadsNoDriverOnTheWay) {
  const std::string settings = scratchPath("asio-record.txt");
  const ToolRun saved = runHostTool({"--driver", kDriver, "--seconds", "0", "--save", settings});
  ASSERT_TRUE(saved.finished);
  ASSERT_EQ(saved.exitCode, exit_code::kDone) << saved.out << saved.err;
  for (const char* backEnd : {"directsound", "wasapi"}) {
    const ToolRun run = runWithHook("thread-hook", {"--load", settings, "--backend", backEnd, "--tone",
                                                    "440", "--seconds", "0.2"},
                                    30000);
    ASSERT_TRUE(run.finished) << backEnd << ": the tool hung\n" << run.out << run.err;
    EXPECT_EQ(run.exitCode, exit_code::kDone) << backEnd << "\n" << run.out << run.err;
    EXPECT_TRUE(has(run.out, "completed")) << backEnd << "\n" << run.out;
  }
}

// Files named as the tool names its own: `stem` PID `suffix`.
std::string ownFile(const std::string& stem, unsigned long pid, const char* suffix) {
  return stem + std::to_string(pid) + suffix;
}

TEST_F(ScriptCases, ALaterRunRemovesWhatAKilledRunLeft) {
  const std::string target = scratchPath("killed.wav");
  const std::string stem = target + ".sonbridge-host-";
  StartedTool started;
  ASSERT_TRUE(startHostTool({"--record", target, "--seconds", "60"}, started));
  const std::string killed = ownFile(stem, started.process.dwProcessId, ".tmp");
  // The recording's pending file exists from before the run streams.
  for (int k = 0; k < 200 && !exists(killed); ++k) Sleep(50);
  TerminateProcess(started.process.hProcess, 99);
  const ToolRun ended = finishHostTool(started, 10000);
  ASSERT_TRUE(ended.finished);
  ASSERT_TRUE(exists(killed)) << "the killed run left no pending file to test with";

  const std::string gone = ownFile(stem, kGonePid, ".tmp");
  const std::string live = ownFile(stem, GetCurrentProcessId(), ".tmp");
  const std::string other = target + ".sonbridge-host-notes.tmp";
  for (const std::string& path : {gone, live, other}) writeText(path, "left");
  char temp[MAX_PATH + 1] = {};
  GetTempPathA(MAX_PATH + 1, temp);
  const std::string latency = ownFile(std::string(temp) + "sonbridge-host-latency-", kGonePid, ".wav");
  writeText(latency, "left");

  const ToolRun run = runHostTool({"--record", target, "--seconds", "0.1"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_FALSE(exists(killed)) << "the killed run's pending file";
  EXPECT_FALSE(exists(gone)) << "a pending file of a process that is gone";
  EXPECT_TRUE(exists(live)) << "a pending file of a process that runs is its own";
  EXPECT_TRUE(exists(other)) << "a file not named as the tool names its own";
  const ToolRun measured = runHostTool({"--latency", "--seconds", "0.5"});
  ASSERT_TRUE(measured.finished);
  EXPECT_FALSE(exists(latency)) << "a measurement's file of a process that is gone";
  for (const std::string& path : {live, other}) DeleteFileA(path.c_str());
}

}  // namespace

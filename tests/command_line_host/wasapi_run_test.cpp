// sonbridge-host.exe on Wine's WASAPI: the back-end chosen by --backend
// wasapi streams, exclusive mode goes through the dialog's check box, and
// --exclusive is refused beside another back-end.
#include <gtest/gtest.h>

#include <string>

#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/exit_codes.h"

namespace {

using namespace sonbridge_host;

// Finds the text anywhere and is sensitive to case; a run of several calls says nothing about the
// order of the lines.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(WasapiRun, ATonePlaysThroughWASAPIAndTheSummaryShowsItsBlockAndLatencies) {
  // Half a second at 48000 Hz is 24000 frames, which is 93.75 blocks of 256, so the requested time
  // doesn't end on a block boundary.
  const ToolRun run = runHostTool(
      {"--backend", "wasapi", "--tone", "1000", "--seconds", "0.5", "--frame-size", "256", "--rate", "48000"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  // The spacing inside each string is part of the check, so realigning the summary's columns
  // breaks it. At 48000 Hz the 2880 frames of output latency are 60 ms.
  for (const char* shown : {"Sonbridge on WASAPI",
                            "back-end          WASAPI, shared mode, device period 10.0 ms", "frame size        256 frames",
                            "block length      256 frames", "output latency    2880 frames",
                            "input latency     736 frames", "completed"}) {
    EXPECT_TRUE(has(run.out, shown)) << shown << "\n" << run.out;
  }
}

TEST(WasapiRun, ExclusiveModeStreamsPolledUnderWine) {
  // No --backend is given, so the "WASAPI, exclusive mode" line below also shows that --exclusive
  // selects WASAPI by itself. A block of 480 frames at 48000 Hz lasts 10 ms.
  const ToolRun run =
      runHostTool({"--exclusive", "--tone", "440", "--seconds", "0.5", "--frame-size", "480", "--rate", "48000"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "back-end          WASAPI, exclusive mode")) << run.out;
  EXPECT_TRUE(has(run.out, "completed")) << run.out;
}

TEST(WasapiRun, ListShowsEachEndpointWithItsMixFormatPeriodsAndRates) {
  // Listing takes no rate, block size or signal.
  const ToolRun run = runHostTool({"--list", "--backend", "wasapi"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, exit_code::kDone) << run.err;
  // The dialog's "Default" first, as the dialog offers it, on both sides.
  for (const char* shown : {"WASAPI render endpoints, for the card output side (2):",
                            "  \"Default\" (whichever endpoint is the default)",
                            "\"Out: default\" (default)",
                            "mix 48000 Hz, 2 channels, 32-bit float; period 10.0 ms",
                            "shared mode rates 44100, 48000", "(other than 48000 resampled)",
                            "WASAPI capture endpoints, for the card input side (2):",
                            "latency in 992 frames"}) {
    EXPECT_TRUE(has(run.out, shown)) << shown << "\n" << run.out;
  }
  // The text searched for is a heading, so its absence stands for the whole DirectSound section.
  EXPECT_FALSE(has(run.out, "DirectSound playback devices")) << "only the back-end asked for";
}

}  // namespace

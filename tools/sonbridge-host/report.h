// The texts a run prints: the one-line progress display and the summary.
// Pure formatting of figures gathered elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sonbridge-host/card_changes.h"
#include "tools/sonbridge-host/levels.h"
#include "tools/sonbridge-host/run_clock.h"

namespace sonbridge_host {

struct ProgressFigures {
  double elapsedMs = 0;
  int64_t triggers = 0;
  int64_t hostFrames = 0;
  int32_t lastStampMs = 0;  // the value of the last trigger, meaningful once one came
  double largestGapMs = 0;
  int driverChanges = 0;  // shown once there is one
  int64_t dropouts = 0;   // likewise
};

std::string formatProgress(const ProgressFigures& figures);

// The progress line as it is rewritten in place on a console `columns`
// wide: the figures that fit, whole, and blanks up to one column short of
// the edge over whatever a longer line left (the last column would wrap on
// some consoles). Unchanged when the width is not known.
std::string fitToColumns(const std::string& line, int columns);

struct Summary {
  std::string backEnd;          // "ASIO", "DirectSound" or "WASAPI, ..."
  std::string asioDriver;       // ASIO only
  std::string playbackDevice;   // DirectSound, when the card output side exists
  std::string captureDevice;    // DirectSound, when the card input side exists
  int32_t rate = 0;
  int32_t frameSize = 0;
  int32_t framesPerTrigger = 1;  // host frames each trigger stands for
  int sampleBits = 16;
  int32_t inputLatency = -1;     // frames, -1 when the plug-in gave none
  int32_t outputLatency = -1;

  bool ran = false;
  bool dialogsOnly = false;  // not run: the dialogs were shown with the plug-in stopped
  RunEnd end = RunEnd::kCompleted;
  double elapsedMs = 0;
  int64_t hostFrames = 0;
  int64_t sampleFrames = -1;  // -1: host frames times the frame size
  int64_t triggers = 0;
  double largestGapMs = 0;
  std::vector<std::string> driverChanges;  // describeChange of each
  // The shapes in force one after another; more than one after a driver
  // changed its buffer or rate under the run. Empty: frameSize and rate.
  std::vector<ShapeSpan> shapes;
  bool countsDropouts = false;  // the run's dropouts are known (see RunResult)
  int32_t positionJumps = 0;
  int32_t resyncRequests = 0;
  int64_t skippedBlocks = 0;    // DirectSound: blocks its trigger clock skipped

  bool fedOutput = false;        // the card output side received samples
  int64_t samplesSent = 0;
  int64_t samplesWrapped = 0;
  int64_t samplesClipped = 0;
  int64_t fileSamplesClipped = 0;  // float file samples beyond full scale
  int playFileChannels = 0;      // channels of the --play file, 0 without one
  int cardOutputPins = 0;        // how many of them the card output side plays

  std::string recordPath;        // empty without --record
  int64_t recordFrames = 0;
  int recordChannels = 0;
  int64_t droppedFrames = 0;     // captured, but the file could not keep up
  std::vector<ChannelLevel> recordLevels;  // one a recorded channel

  int32_t blockLength() const { return frameSize * framesPerTrigger; }
  double blockMs() const { return rate > 0 ? 1000.0 * blockLength() / rate : 0; }
};

// Several lines, each ending in a newline.
std::string formatSummary(const Summary& summary);

}  // namespace sonbridge_host

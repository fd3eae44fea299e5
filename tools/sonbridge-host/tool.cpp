/*
 * Carries one call of the tool from its parsed options to its exit code. Help and version are
 * answered at once; otherwise the files are checked and read first, then the plug-in is loaded,
 * its sides are created, and it either lists devices or has its settings restored, is configured
 * and streams. A step that fails fills a Failure with a message and an exit code, which is printed
 * and returned. Recordings and settings are written under a pending name and replace the user's
 * file only when complete, so a failed run leaves the old file alone.
 */
#include "tools/sonbridge-host/tool.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/sonbridge-host/asio_diagnosis.h"
#include "tools/sonbridge-host/configure.h"
#include "tools/sonbridge-host/device_list.h"
#include "tools/sonbridge-host/device_list_json.h"
#include "tools/sonbridge-host/dialog_windows.h"
#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/frame_check_report.h"
#include "tools/sonbridge-host/frame_counter.h"
#include "tools/sonbridge-host/latency_test_signal.h"
#include "tools/sonbridge-host/round_trip_report.h"
#include "tools/sonbridge-host/output_file.h"
#include "tools/sonbridge-host/plugin_host.h"
#include "tools/sonbridge-host/report.h"
#include "tools/sonbridge-host/run_memory.h"
#include "tools/sonbridge-host/settings_file.h"
#include "tools/sonbridge-host/settings_store.h"
#include "tools/sonbridge-host/signal_source.h"
#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/text_format.h"
#include "tools/sonbridge-host/version_info.h"
#include "tools/sonbridge-host/wav_file.h"
#include "tools/sonbridge-host/wav_writer.h"

namespace sonbridge_host {
namespace {

// Limit for reading both the --load file and the --save file that is about to be updated: 65536
// bytes.
constexpr size_t kMaxSettingsFileBytes = 64 * 1024;

// What is read from disk before the plug-in is loaded. It is handed on as const, and a member
// stays empty when its option was not given.
struct Inputs {
  WavAudio play;
  int64_t playClipped = 0;
  std::vector<SavedSide> settings;
};

// Returns the failure's exit code, so a caller can print and return in one statement. It ends
// nothing by itself: runConfigured also uses it to note a file error and then goes on to the
// summary.
int report(const Terminal& terminal, const Failure& failure) {
  std::fprintf(terminal.err, "sonbridge-host: %s\n", failure.message.c_str());
  std::fflush(terminal.err);
  return failure.exitCode;
}

// A file a run writes must not be one it reads, nor the other file it
// writes: the recording would overwrite what is played. --load and --save
// may name one file, which the run then brings up to date.
bool checkDistinctFiles(const Options& options, Failure& failure) {
  // Holds a reference and not a copy, because the loop below tells the options apart by the
  // address of their strings.
  struct File {
    const char* option;
    const std::string& path;
  };
  const File written[] = {{"--record", options.recordFile}, {"--save", options.saveFile}};
  // --save is not listed here: the pair of --record and --save is already compared once, with
  // --save as the file written.
  const File others[] = {{"--play", options.playFile}, {"--load", options.loadFile},
                         {"--record", options.recordFile}};
  for (const File& output : written) {
    if (output.path.empty()) continue;
    for (const File& other : others) {
      // --record stands in both lists, and an equal address means that it has met itself. Two
      // options given the same text still have different addresses, so they are compared.
      if (other.path.empty() || &other.path == &output.path) continue;
      if (&output.path == &options.saveFile && &other.path == &options.loadFile) continue;
      if (!sameFile(output.path, other.path)) continue;
      failure = {exit_code::kUsage, std::string(other.option) + " and " + output.option +
                                        " name the same file, " + other.path + ": " +
                                        output.option + " would overwrite it"};
      return false;
    }
  }
  return true;
}

// The records a settings file holds; none when it cannot be read as one.
std::vector<SavedSide> settingsIn(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::vector<SavedSide> sides;
  std::string error;
  // The reason is dropped on purpose of the merge that follows: these records are only combined
  // with newly collected ones, so a file that cannot be read adds none and does not stop the save.
  if (!readWholeFile(path, kMaxSettingsFileBytes, bytes, error) ||
      !decodeSettings(std::string(bytes.begin(), bytes.end()), sides, error)) {
    return {};
  }
  return sides;
}

// The version line of a plug-in file: read from its version resource.
std::string pluginVersionText(const std::string& path) {
  const std::string version = fileVersion(path);
  return version.empty() ? "no version resource" : "version " + version;
}

// Reads the --play and --load files and stops at the first problem. It runs before the plug-in is
// loaded, so a bad file is reported without touching a driver.
bool readInputs(const Options& options, Inputs& inputs, Failure& failure) {
  std::string error;
  if (!options.playFile.empty()) {
    if (!readWavFile(options.playFile, inputs.play, inputs.playClipped, error)) {
      failure = {exit_code::kFile, error};
      return false;
    }
    // A file of zero frames would also give a target of 0 frames, which runConfigured takes to
    // mean that there is nothing to stream.
    if (inputs.play.frames() == 0) {
      failure = {exit_code::kFile, options.playFile + " cannot be played: it holds no sample"};
      return false;
    }
  }
  if (!options.loadFile.empty()) {
    std::vector<uint8_t> bytes;
    // The record a settings file exists for: one that holds none would
    // restore nothing without a word.
    std::string why;
    if (!readWholeFile(options.loadFile, kMaxSettingsFileBytes, bytes, error)) {
      failure = {exit_code::kFile, error};
      return false;
    }
    if (!decodeSettings(std::string(bytes.begin(), bytes.end()), inputs.settings, why)) {
      failure = {exit_code::kFile, options.loadFile + " cannot be loaded: " + why};
      return false;
    }
    if (inputs.settings.empty()) {
      failure = {exit_code::kFile, options.loadFile +
                                       " cannot be loaded: it holds no settings record (a file "
                                       "--save wrote holds one line for each card side)"};
      return false;
    }
    // The plug-in passes over a kind it does not have without a word and
    // runs on whatever it had: the run would not be the one recorded.
    for (const SavedSide& record : inputs.settings) {
      int32_t kind = 0;
      // Passes over a record from which no back-end can be read as well as one whose back-end is
      // known; a record that clearly names an unknown one is refused.
      if (!recordedBackEnd(record, kind) || knownBackEnd(kind)) continue;
      failure = {exit_code::kUnknownBackEnd,
                 format("%s cannot be loaded: its %s record names back-end %d, which this "
                        "plug-in does not have (1 ASIO, 2 DirectSound, 3 WASAPI); nothing was "
                        "restored",
                        options.loadFile.c_str(), sideLabel(record.side), kind)};
      return false;
    }
  }
  return true;
}

// The files a run writes are checked before it, so that a path that cannot
// be written is reported at once rather than after the run; they are
// written only once the run has something to put in them.
bool prepareOutputs(const Options& options, Failure& failure) {
  std::string error;
  for (const std::string* path : {&options.recordFile, &options.saveFile}) {
    if (path->empty()) continue;
    removeStalePending(*path);
    if (checkWritable(*path, error)) continue;
    failure = {exit_code::kFile, error};
    return false;
  }
  return true;
}

// "in.wav and c.txt", the files a run was to write.
std::string outputNames(const Options& options) {
  // The joining word is added only when both files are given: with --save c.txt alone the result
  // is "c.txt".
  std::string names = options.recordFile;
  if (!options.saveFile.empty()) names += (names.empty() ? "" : " and ") + options.saveFile;
  return names;
}

// A run that ends before it streams writes nothing, and says so.
int reportBeforeRun(const Terminal& terminal, const Options& options, const Failure& failure) {
  const int code = report(terminal, failure);
  // Empty when the run was to write no file, and then the second message is left out.
  const std::string names = outputNames(options);
  if (!names.empty()) {
    const bool several = names.find(" and ") != std::string::npos;
    std::fprintf(terminal.err, "sonbridge-host: nothing was written: %s %s\n", names.c_str(),
                 several ? "are left as they were" : "is left as it was");
  }
  std::fflush(terminal.err);
  return code;
}

int64_t targetFrames(const Options& options, const Inputs& inputs, int32_t rate) {
  if (options.dialogOnly()) return 0;
  if (options.seconds >= 0) return std::llround(options.seconds * rate);
  if (!options.playFile.empty()) return inputs.play.frames();
  if (options.dialog) return -1;
  return std::llround(kDefaultSeconds * rate);
}

// Names that are empty are left out, so the line mentions a driver or a device only where the
// configuration has one.
std::string describeSetup(const Configuration& c) {
  std::string text = std::string("Sonbridge on ") + backEndName(c.backEnd);
  if (!c.asioDriver.empty()) text += ", driver \"" + c.asioDriver + "\"";
  if (!c.playbackDevice.empty()) text += ", playback \"" + c.playbackDevice + "\"";
  if (!c.captureDevice.empty()) text += ", capture \"" + c.captureDevice + "\"";
  return text + ", " + std::to_string(c.rate) + " Hz, frame size " + std::to_string(c.frameSize);
}

// Says what is played, what is recorded and for how long. Negative frames give the wording for
// dialogs; otherwise 72000 frames at 48000 Hz read "for 1.50 s". Paths are joined as strings,
// since they may be longer than the small buffers used for the numbers.
std::string describePlan(const Options& options, int64_t frames, int32_t rate) {
  char length[48];
  if (frames < 0) {
    std::snprintf(length, sizeof length, "until the dialogs are closed");
  } else {
    std::snprintf(length, sizeof length, "for %.2f s", static_cast<double>(frames) / rate);
  }
  std::string text;
  if (options.toneHz > 0) {
    char tone[48];
    std::snprintf(tone, sizeof tone, "a %g Hz tone", options.toneHz);
    text = std::string("playing ") + tone;
  } else if (!options.playFile.empty()) {
    text = "playing " + options.playFile;
  } else if (options.loopback) {
    text = "looping the card input side back to the card output side";
  } else if (options.latency) {
    text = "playing impulses on the card output side and listening for them on input 1";
  } else if (options.verify) {
    text = "playing a frame counter on every card output and checking it on the input each "
           "is looped to";
  }
  if (!options.recordFile.empty()) {
    text += std::string(text.empty() ? "recording" : ", recording") + " the card input side into " +
            options.recordFile;
  }
  return text + " " + length;
}

// Words for a run that ended badly; runConfigured asks for them only when endIsFailure holds. An
// end other than the two named cases gets the words for a slow clock.
std::string describeRunFailure(const RunResult& r, const Configuration& c) {
  char text[400];
  // One trigger's worth of sound in milliseconds: 256 frames, 2 frames per trigger and 48000 Hz
  // give 1000 * 256 * 2 / 48000, printed as 10.7. A rate of 0 gives 0 and avoids the division.
  const double blockMs = c.rate > 0 ? 1000.0 * c.frameSize * c.framesPerTrigger / c.rate : 0;
  switch (r.end) {
    case RunEnd::kNoFirstTrigger:
      std::snprintf(text, sizeof text,
                    "no trigger arrived within %.0f ms (a few blocks of %.1f ms): the %s back-end "
                    "did not start streaming; the device may be in use or unable to open",
                    r.watchdogMs, blockMs, backEndName(c.backEnd));
      break;
    case RunEnd::kTriggersStopped:
      std::snprintf(text, sizeof text,
                    "the triggers stopped after %lld: none came for %.0f ms (a few blocks of %.1f ms)",
                    static_cast<long long>(r.triggers), r.watchdogMs, blockMs);
      break;
    default:
      std::snprintf(text, sizeof text,
                    "after %.1f s the card had delivered only %lld host frames: its clock runs far "
                    "slower than %d Hz",
                    r.elapsedMs / 1000.0, static_cast<long long>(r.hostFrames), c.rate);
      break;
  }
  return text;
}

// Gathers the configuration, the run's result and the recording's figures into the one structure
// that formatSummary prints. The configuration passed in is the one to show, which after a session
// of dialogs alone is read again from the plug-in.
Summary summaryOf(const Configuration& c, const Options& options, bool ran, const RunResult& r,
                  int64_t fileClipped, int64_t recordFrames,
                  const std::vector<ChannelLevel>& recordLevels) {
  Summary s;
  s.backEnd = backEndName(c.backEnd);
  if (c.backEnd == BackEnd::kWASAPI) {
    // Share mode and device period are added for WASAPI alone, as in ", shared mode, device period
    // 10.0 ms"; a period that is not above 0 is left out.
    s.backEnd += c.exclusive ? ", exclusive mode" : ", shared mode";
    if (c.devicePeriodMs > 0) s.backEnd += format(", device period %.1f ms", c.devicePeriodMs);
  }
  s.asioDriver = c.asioDriver;
  s.playbackDevice = c.playbackDevice;
  s.captureDevice = c.captureDevice;
  s.rate = c.rate;
  s.frameSize = c.frameSize;
  s.framesPerTrigger = c.framesPerTrigger;
  s.sampleBits = cardBits(c.scale);
  s.inputLatency = c.inputLatency;
  s.outputLatency = c.outputLatency;
  s.ran = ran;
  s.dialogsOnly = options.dialog && !ran;
  s.end = r.end;
  s.elapsedMs = r.elapsedMs;
  s.hostFrames = r.hostFrames;
  // Filled in only after a run, like the shapes below; without one the summary keeps its initial
  // values.
  if (ran) s.sampleFrames = r.sampleFrames;
  for (const CardChange& change : r.changes) s.driverChanges.push_back(describeChange(change));
  if (ran) s.shapes = shapeSpans(c.frameSize, c.rate, r.changes, r.elapsedMs);
  s.countsDropouts = r.countsDropouts;
  s.positionJumps = r.positionJumps;
  s.resyncRequests = r.resyncRequests;
  s.skippedBlocks = r.skippedBlocks;
  s.triggers = r.triggers;
  s.largestGapMs = r.largestGapMs;
  s.fedOutput = options.wantsCardOutput();
  s.samplesSent = r.samplesSent;
  s.samplesWrapped = r.samplesWrapped;
  s.samplesClipped = r.samplesClipped;
  s.fileSamplesClipped = fileClipped;
  s.cardOutputPins = c.cardOutputPins;
  s.recordPath = options.recordFile;
  s.recordFrames = recordFrames;
  s.recordLevels = recordLevels;
  s.droppedFrames = r.droppedFrames;
  s.recordChannels = c.cardInputPins;
  return s;
}

// The run and what follows it: the recording, the settings, the summary.
int runConfigured(PluginHost& plugin, const Options& options, const Inputs& inputs,
                  const Configuration& config, const Terminal& terminal,
                  const std::atomic<bool>& stopRequested, RoundTrip* measuredTrip = nullptr) {
  // A negative latency counts as 0, so it cannot shorten the sum: -1 in and 512 out give 512. The
  // sum and the rate then set the distance between impulses.
  const int32_t reportedTrip = std::max(config.inputLatency, 0) + std::max(config.outputLatency, 0);
  const int64_t period = impulsePeriodFor(config.rate, reportedTrip);
  int64_t frames = targetFrames(options, inputs, config.rate);
  // Without --seconds a measurement lasts a whole number of impulse periods, in place of the
  // length that targetFrames chose.
  if (options.latency && options.seconds < 0) frames = kLatencyImpulses * period;
  // A source is built in every case, even when nothing is to be played: with none of the options
  // it falls to the tone branch. Whether it is used is decided by request.source below.
  PlaySource source = options.latency  ? PlaySource::impulses(period, config.scale, frames)
                      : options.verify ? PlaySource::counter(config.scale)
                      : options.playFile.empty()
                          ? PlaySource::tone(options.toneHz, config.rate, config.scale, frames)
                          : PlaySource::file(inputs.play, config.scale, frames);
  // The request only points to the source, the verifier and the recording. All three are locals of
  // this function, so they outlive the runStream call that uses them.
  RunRequest request;
  request.source = options.wantsCardOutput() && !options.loopback ? &source : nullptr;
  request.loopback = options.loopback;
  request.untilDialogsClosed = options.dialog;
  request.targetFrames = frames;
  // The counter goes out on every output and is checked on each input that
  // has an output to be looped from.
  CounterVerifier verifier(counterCodeFor(config.scale),
                           options.verify ? std::min(config.cardInputPins, config.cardOutputPins) : 0,
                           frames);
  // The verifier is attached for --verify alone; otherwise it was built for 0 channels. With 8
  // inputs and 2 outputs it checks 2, as the other inputs have no output to be looped from.
  if (options.verify) request.verifier = &verifier;
  WavWriter recording;
  // A target of -1 passes this test too: a run that lasts until the dialogs are closed is recorded
  // like any other.
  if (!options.recordFile.empty() && frames != 0) {
    std::string error;
    // A 16-bit card is recorded in 16 bits, and any other scale in 32.
    const WavEncoding encoding =
        config.scale == CardScale::k16Bit ? WavEncoding::kPcm16 : WavEncoding::kPcm32;
    // The recording grows under the pending name, so the file the user named stays as it is until
    // keepPending further down.
    if (!recording.open(pendingPathFor(options.recordFile), encoding, config.cardInputPins,
                        config.rate, error, options.recordFile)) {
      discardPending(options.recordFile);
      return reportBeforeRun(terminal, options, {exit_code::kFile, error});
    }
    recording.limitFrames(frames);
    request.recording = &recording;
  }
  // Without --record the measurement's input goes to a file of its own.
  const std::string latencyFile =
      options.latency && options.recordFile.empty() && frames != 0 ? temporaryFile("latency") : "";
  // The writer is opened at most once: this name is set only when --record was not given, which
  // rules out the opening above.
  if (!latencyFile.empty()) {
    std::string error;
    if (!recording.open(latencyFile, WavEncoding::kPcm32, config.cardInputPins, config.rate, error)) {
      return reportBeforeRun(terminal, options, {exit_code::kFile, error});
    }
    recording.limitFrames(frames);
    request.recording = &recording;
  }

  std::fprintf(terminal.out, "%s\n", describeSetup(config).c_str());
  const bool ran = frames != 0;
  RunResult result;
  Configuration shown = config;
  // Dialogs without a run: they are shown, waited for, and put away again. The second showDialogs
  // call is made after Ctrl+C as well, when they may still be open.
  if (options.dialog && !ran) {
    std::fprintf(terminal.out, "showing the settings dialogs with the plug-in stopped; close "
                               "them to go on\n");
    std::fflush(terminal.out);
    showDialogs(plugin, true, terminal.err);
    const bool closed = waitForDialogsClosed(plugin, stopRequested);
    showDialogs(plugin, false, terminal.err);
    std::fprintf(terminal.out, "%s\n", closed ? "the settings dialogs were closed"
                                               : "stopped by Ctrl+C");
    // What the user set in them is what is summed up and saved.
    shown = readConfiguration(plugin);
    std::fprintf(terminal.out, "%s\n", describeSetup(shown).c_str());
  }
  if (ran) {
    std::fprintf(terminal.out, "%s\n", describePlan(options, frames, config.rate).c_str());
    std::fflush(terminal.out);
    result = runStream(plugin, config, request, terminal, stopRequested);
  }

  int exitCode = exit_code::kDone;
  std::string error;
  // Decides below whether there is a recording worth keeping, and also goes into the summary.
  const int64_t recordedFrames = recording.frames();
  bool kept = false;
  // The measurement file has to be finished here, because measureRoundTrip reads it back by its
  // name later on.
  if (!latencyFile.empty()) recording.finish(error);
  // A recording is kept only if it was written without an error, finished without one, holds at
  // least one frame and could take its final name. In every other case the pending file is
  // discarded and the user's file is reported as unchanged. An empty recording is mentioned but
  // leaves the exit code alone, while the errors set it to kFile.
  if (!options.recordFile.empty()) {
    if (!result.recordingError.empty()) {
      exitCode = report(terminal, {exit_code::kFile, result.recordingError});
      recording.finish(error);
    } else if (!recording.finish(error)) {
      exitCode = report(terminal, {exit_code::kFile, error});
    } else if (recordedFrames > 0) {
      kept = keepPending(options.recordFile, error);
      if (!kept) exitCode = report(terminal, {exit_code::kFile, error});
    }
    if (!kept) {
      discardPending(options.recordFile);
      std::fprintf(terminal.err, "sonbridge-host: %s: %s is left as it was\n",
                   !ran ? "nothing was recorded (--seconds 0)"
                        : recordedFrames == 0 ? "nothing was recorded"
                                              : "the recording was not kept",
                   options.recordFile.c_str());
    }
  }
  // A run that never streamed has nothing to save: the file keeps the
  // settings it had, as --record keeps its file.
  const bool started = !ran || result.triggers > 0;
  // A session that was never meant to stream counts as started, so --dialog alone or --seconds 0
  // still saves the settings. Only a run that was to stream and got no trigger is held back.
  if (!options.saveFile.empty() && !started) {
    std::fprintf(terminal.err, "sonbridge-host: the run did not start: %s is left as it was\n",
                 options.saveFile.c_str());
  } else if (!options.saveFile.empty()) {
    // The records already in the file are read before it is replaced, as keepOtherSides needs them
    // together with those just collected from the plug-in.
    const std::string text =
        encodeSettings(keepOtherSides(collectSettings(plugin), settingsIn(options.saveFile)));
    // The pending file takes the final name only if it was written in full; when either step
    // fails, error holds the reason and the pending file is discarded.
    if (!writeWholeFile(pendingPathFor(options.saveFile),
                        std::vector<uint8_t>(text.begin(), text.end()), error) ||
        !keepPending(options.saveFile, error)) {
      discardPending(options.saveFile);
      exitCode = report(terminal, {exit_code::kFile, error});
    } else {
      std::fprintf(terminal.out, "saved the settings records in %s\n", options.saveFile.c_str());
    }
  }

  // Uses shown and not config, so that what was changed in the dialogs appears in the summary.
  Summary summary = summaryOf(shown, options, ran, result, inputs.playClipped, recordedFrames,
                              recording.levels());
  if (!options.playFile.empty()) summary.playFileChannels = inputs.play.channels;
  std::fprintf(terminal.out, "\n%s",
               formatSummary(summary).c_str());
  bool measured = true;
  if (options.latency && ran) {
    // The measurement works from a file and not from memory: its own temporary one or, with
    // --record, the recording under its final name, which is why it comes after keepPending.
    const std::string file = latencyFile.empty() ? (kept ? options.recordFile : "") : latencyFile;
    const RoundTrip trip = measureRoundTrip(file, period);
    std::fprintf(terminal.out, "\n%s", describeRoundTrip(trip, period, config).c_str());
    if (!latencyFile.empty()) DeleteFileW(widen(latencyFile).c_str());
    // A negative figure stands for no impulse found; a round trip of 0 frames still counts as
    // measured.
    measured = trip.frames >= 0;
    // Set by sweepFrameSizes alone, which needs the figure for its table; a single run passes
    // nothing.
    if (measuredTrip) *measuredTrip = trip;
  }
  if (options.verify && ran) {
    // Closes the check before its result is described and judged below, both of which read the
    // verifier through the pointer in check.
    verifier.finish();
    FrameCheck check;
    check.verifier = &verifier;
    check.rate = config.rate;
    // Losses the plug-in counted and frames this tool dropped are handed over as separate figures,
    // so the report can tell them apart.
    check.pluginDropouts = result.dropouts();
    check.toolDropped = result.droppedFrames;
    std::fprintf(terminal.out, "\n%s", describeFrameCheck(check).c_str());
    measured = frameCheckPassed(check);
  }
  std::fflush(terminal.out);
  // A failed stream outranks the results before it: if the recording could not be kept and the
  // triggers stopped as well, both messages are printed but the code returned is kStreamFailed.
  if (ran && endIsFailure(result.end)) {
    // An ASIO driver that never streamed is asked why, now that the plug-in
    // has let it go: a call that fails means it cannot be opened.
    if (result.end == RunEnd::kNoFirstTrigger && config.backEnd == BackEnd::kASIO) {
      const std::string reason = diagnoseASIODriver(config.asioDriver, ASIOWalk::kStreaming);
      // When the diagnosis finds no reason, control falls through to the general words and
      // kStreamFailed.
      if (!reason.empty()) {
        return report(terminal, {exit_code::kCannotOpen, "ASIO driver \"" + config.asioDriver +
                                                             "\" cannot be opened: " + reason});
      }
    }
    return report(terminal, {exit_code::kStreamFailed, describeRunFailure(result, config)});
  }
  // A failed measurement sets the exit code only when nothing failed before it, so a file error
  // keeps its own code.
  if (!measured && exitCode == exit_code::kDone) {
    return report(terminal, {exit_code::kMeasurement,
                             options.verify ? "the frame check failed (see above)"
                                            : "none of the impulses came back: no round trip"});
  }
  return exitCode;
}

// --latency at each frame size of --frame-sizes, one run after another in
// one process, then the table of what each measured.
int sweepFrameSizes(PluginHost& plugin, const Options& options, const Inputs& inputs,
                    const Terminal& terminal, const std::atomic<bool>& stopRequested) {
  std::vector<SweepRow> rows;
  int exitCode = exit_code::kDone;
  for (int32_t size : options.frameSizes) {
    // Every size gets its own copy of the options with the list cleared and the one size filled
    // in, so configure and runConfigured see an ordinary single run.
    Options one = options;
    one.frameSizes.clear();
    one.frameSize = size;
    Configuration config;
    Failure failure;
    // checkRunFits looks at the configuration only once configure has filled it. A size refused by
    // either ends the sweep, yet the table of the sizes before it is still printed.
    if (!configure(plugin, one, config, failure) ||
        !checkRunFits(config, false, !options.recordFile.empty(), failure)) {
      exitCode = reportBeforeRun(terminal, one, failure);
      break;
    }
    // A blank line parts one run from the next, so none is printed before the first.
    if (!rows.empty()) std::fprintf(terminal.out, "\n");
    RoundTrip trip;
    const int code = runConfigured(plugin, one, inputs, config, terminal, stopRequested, &trip);
    rows.push_back({size, config, trip});
    // The first failure's code is kept while the later sizes still run: kDone, kMeasurement, kDone
    // returns kMeasurement.
    if (exitCode == exit_code::kDone) exitCode = code;
    // Tested after the row is stored, so Ctrl+C ends the sweep with the current size still in the
    // table.
    if (stopRequested.load()) break;
  }
  std::fprintf(terminal.out, "\n%s", describeSweep(rows).c_str());
  std::fflush(terminal.out);
  return exitCode;
}

// Everything done with the plug-in loaded, up to the tool's last word.
int runWithPlugin(PluginHost& plugin, const std::string& path, const Options& options,
                  const Inputs& inputs, const Terminal& terminal,
                  const std::atomic<bool>& stopRequested) {
  Failure failure;
  if (!plugin.load(path, failure)) return reportBeforeRun(terminal, options, failure);
  // A listing, or dialogs without a run, asks for both sides although no sound will pass;
  // otherwise a side is created only when the options want it.
  const bool cardOutput = options.list || options.dialogOnly() || options.wantsCardOutput();
  const bool cardInput = options.list || options.dialogOnly() || options.wantsCardInput();
  if (!plugin.createSides(cardOutput, cardInput, failure)) {
    return reportBeforeRun(terminal, options, failure);
  }
  // A listing returns before any settings are restored or the card is configured. In JSON the path
  // and version are part of the document, and no heading is printed, so the output can be parsed
  // as it is.
  if (options.list) {
    const DeviceListing listing = gatherDevices(plugin, options.backEnd);
    if (options.json) {
      std::fputs(listingJson(listing, path, fileVersion(path)).c_str(), terminal.out);
    } else {
      std::fprintf(terminal.out, "Plug-in %s, %s\n\n", path.c_str(), pluginVersionText(path).c_str());
      std::fputs(listingText(listing).c_str(), terminal.out);
    }
    return exit_code::kDone;
  }

  // A back-end asked for is the one restored: a record of another would
  // have the plug-in load that one's driver first, whose library may leave
  // something in the process for the back-end that follows.
  std::vector<SavedSide> settings = inputs.settings;
  if (options.backEnd != BackEnd::kUnset) {
    // The numbers a settings record uses: 1 for ASIO, 2 for DirectSound, 3 for WASAPI. The inputs
    // are const, so the change is made in the copy above, and the note is printed only if a record
    // was changed.
    const int32_t kind = options.backEnd == BackEnd::kASIO ? 1 : options.backEnd == BackEnd::kWASAPI ? 3 : 2;
    if (setRecordedBackEnd(settings, kind) > 0) {
      std::fprintf(terminal.out, "the settings are restored for %s, as the command line asks, "
                                 "not for the back-end %s names\n",
                   backEndName(options.backEnd), options.loadFile.c_str());
    }
  }
  // Comes before configure, so that what the command line asks for is applied over the restored
  // settings and not replaced by them.
  restoreSettings(plugin, settings, terminal.out);
  // A sweep configures the card once for each size, so it leaves before the single configuration
  // below.
  if (!options.frameSizes.empty()) return sweepFrameSizes(plugin, options, inputs, terminal, stopRequested);
  // A file plays at its own rate unless --rate says otherwise.
  Options wanted = options;
  // A rate of 0 means that --rate was not given. The rate is put into a copy, and rateOfFile marks
  // it as coming from the file and not from the user.
  if (!options.playFile.empty() && options.rate == 0) {
    wanted.rate = inputs.play.sampleRate;
    wanted.rateOfFile = true;
  }
  Configuration config;
  if (!configure(plugin, wanted, config, failure)) return reportBeforeRun(terminal, options, failure);
  if (!checkRunFits(config, options.loopback, !options.recordFile.empty(), failure)) {
    return reportBeforeRun(terminal, options, failure);
  }
  // Can be tested only now, as the rate in force is known after configure. Exactly half is refused
  // too: at 48000 Hz a tone of 24000 Hz fails and one of 23999 Hz passes.
  if (options.toneHz > 0 && options.toneHz >= config.rate / 2.0) {
    char text[128];
    std::snprintf(text, sizeof text, "--tone %g Hz is not below half the rate in force (%d Hz)",
                  options.toneHz, config.rate);
    return reportBeforeRun(terminal, options, {exit_code::kUsage, text});
  }
  // Only a note, and the run goes on. A 44100 Hz file on a card at 48000 Hz plays about 9 %
  // faster, and higher to match.
  if (!options.playFile.empty() && inputs.play.sampleRate != config.rate) {
    std::fprintf(terminal.out,
                 "note: %s is %d Hz and the card runs at %d Hz; it plays without resampling "
                 "(--rate %d plays it at its own rate)\n",
                 options.playFile.c_str(), inputs.play.sampleRate, config.rate,
                 inputs.play.sampleRate);
  }

  return runConfigured(plugin, options, inputs, config, terminal, stopRequested);
}

}  // namespace

// Goes from the cheapest step to the dearest: help and version need no plug-in, the file checks
// need no driver, and only then is the plug-in loaded. The early returns do not call lastWord, as
// nothing has been loaded by then.
int runTool(const Options& options, const Terminal& terminal, const std::atomic<bool>& stopRequested) {
  if (options.help) {
    std::fputs(usageText().c_str(), terminal.out);
    return exit_code::kDone;
  }
  // Without a path of its own the plug-in is taken from the program's folder, whatever the current
  // directory is.
  const std::string path =
      options.pluginPath.empty() ? programFolder() + "sonbridge.dll" : options.pluginPath;
  if (options.version) {
    std::fprintf(terminal.out, "sonbridge-host %s\n", programVersion());
    // The version is read from the file without loading it. Its presence is asked first, so that a
    // missing file is not described as one without a version resource.
    std::fprintf(terminal.out, "plug-in %s: %s\n", path.c_str(),
                 GetFileAttributesW(widen(path).c_str()) == INVALID_FILE_ATTRIBUTES
                     ? "not there"
                     : pluginVersionText(path).c_str());
    return exit_code::kDone;
  }
  Failure failure;
  // Comes before the files are read or prepared, so a clash of names is reported before anything
  // on disk is touched.
  if (!checkDistinctFiles(options, failure)) return report(terminal, failure);
  Inputs inputs;
  if (!readInputs(options, inputs, failure)) return report(terminal, failure);
  // A listing writes no file, so its output paths are not checked.
  if (!options.list && !prepareOutputs(options, failure)) return report(terminal, failure);

  // A local, so it is destroyed only when this function returns, after lastWord has been given the
  // code.
  PluginHost plugin;
  const int code = runWithPlugin(plugin, path, options, inputs, terminal, stopRequested);
  // A driver's library may end the process with a code of its own as it is
  // unloaded or at the process's exit: the code is set before anything of
  // the plug-in is let go.
  if (terminal.lastWord) terminal.lastWord(code);
  return code;
}

}  // namespace sonbridge_host

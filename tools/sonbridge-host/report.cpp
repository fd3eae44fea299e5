/*
 * Turns figures gathered elsewhere into console text, without measuring or keeping anything.
 * formatSummary appends labelled lines through line(), while the small helpers return just the
 * value part of a line. formatProgress and fitToColumns work as a pair: the first sets its figures
 * apart by two blanks, and the second cuts at those blanks when the console is too narrow. Rates,
 * shapes and counts may be missing, so the helpers carry fallbacks for zero, negative or empty
 * input.
 */
#include "tools/sonbridge-host/report.h"

#include <cstdio>

#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

// Two blanks, a label padded to 17 and one more blank put the value at the 21st character. An
// empty label therefore gives a continuation line aligned under the value above it.
std::string line(const char* label, const std::string& value) {
  return format("  %-17s %s\n", label, value.c_str());
}

// The factor 1000.0 makes the arithmetic floating point: 256 frames at 44100 Hz give 5.8 ms.
// Without a positive rate the milliseconds are left out instead of dividing by zero.
std::string framesAndMs(int32_t frames, int32_t rate) {
  if (rate <= 0) return format("%d frames", frames);
  return format("%d frames (%.1f ms)", frames, 1000.0 * frames / rate);
}

// A latency of 0 frames is what a driver answers that does not know its own.
std::string latencyText(int32_t frames, int32_t rate) {
  if (frames < 0) return "not reported";
  if (frames == 0) return "0 (the driver reports none)";
  return framesAndMs(frames, rate);
}

// "256 frames (0.0 to 12.4 s), 128 frames (12.4 to 20.0 s)", or the one
// value when the run kept its shape.
std::string spansText(const Summary& s, bool rate) {
  // Each span is compared with the first, not with its neighbour, so 256, 128, 256 still counts as
  // changed. Rate and frame size are judged separately: a driver that changes just its buffer gets
  // spans on the frame size line and a single rate. With no shapes the loop does not run,
  // shapes[0] is not touched, and the summary's own values are used.
  bool changed = false;
  for (const ShapeSpan& span : s.shapes) {
    changed = changed || (rate ? span.rate != s.shapes[0].rate : span.frames != s.shapes[0].frames);
  }
  if (!changed) return rate ? format("%d Hz", s.rate) : format("%d frames", s.frameSize);
  std::string text;
  for (const ShapeSpan& span : s.shapes) {
    text += (text.empty() ? "" : ", ") +
            (rate ? format("%d Hz", span.rate) : format("%d frames", span.frames)) +
            format(" (%.1f to %.1f s)", span.fromMs / 1000.0, span.toMs / 1000.0);
  }
  return text;
}

// Length of one trigger's block within a span: 256 frames, 2 host frames a trigger and 48000 Hz
// give 10.7 ms. An unknown rate gives 0, which predictedTriggers turns into no predicted triggers.
double spanBlockMs(const Summary& s, const ShapeSpan& span) {
  return span.rate > 0 ? 1000.0 * span.frames * s.framesPerTrigger / span.rate : 0;
}

// The triggers the wall clock predicts, each stretch at its own block.
std::string triggersLine(const Summary& s) {
  if (s.shapes.size() <= 1) {
    return format("%lld received, %.1f predicted by %.2f s at one per %.1f ms",
                  static_cast<long long>(s.triggers), predictedTriggers(s.elapsedMs, s.blockMs()),
                  s.elapsedMs / 1000.0, s.blockMs());
  }
  // Summing by stretch matters once the block changes: 10 s at 10 ms and then 10 s at 5 ms predict
  // 1000 + 2000 = 3000 triggers, where the first block alone would give 2000.
  double predicted = 0;
  std::string periods;
  for (const ShapeSpan& span : s.shapes) {
    predicted += predictedTriggers(span.toMs - span.fromMs, spanBlockMs(s, span));
    periods += (periods.empty() ? "" : ", then ") + format("%.1f", spanBlockMs(s, span));
  }
  return format("%lld received, %.1f predicted by %.2f s at one per %s ms",
                static_cast<long long>(s.triggers), predicted, s.elapsedMs / 1000.0,
                periods.c_str());
}

std::string samplesLine(const Summary& s) {
  std::string text = format("%lld sent, ", static_cast<long long>(s.samplesSent));
  // Once either count is non-zero both are printed, so a 0 beside the other is a real figure.
  // Clipping on reading the file is counted apart and can follow "none clipped or wrapped".
  if (s.samplesWrapped == 0 && s.samplesClipped == 0) {
    text += "none clipped or wrapped";
  } else {
    text += format("%lld wrapped, %lld clipped", static_cast<long long>(s.samplesWrapped),
                   static_cast<long long>(s.samplesClipped));
  }
  if (s.fileSamplesClipped > 0) {
    text += format("; %lld file samples beyond full scale were clipped on reading",
                   static_cast<long long>(s.fileSamplesClipped));
  }
  return text;
}

// Exactly 1 takes the singular, so zero reads "0 buffer switches".
std::string plural(int64_t n, const char* one, const char* many) {
  return format("%lld %s", static_cast<long long>(n), n == 1 ? one : many);
}

// What the plug-in reported of lost samples, in the terms of its back-end.
std::string dropoutsLine(const Summary& s) {
  // The first operand is widened so that the sum is done in 64 bits and two large 32-bit counts
  // cannot overflow.
  const int64_t total = int64_t{s.positionJumps} + s.resyncRequests + s.skippedBlocks;
  if (total == 0) return "none";
  std::string why;
  // A prefix is compared because the back-end's name may carry more text after it, as WASAPI's
  // does.
  if (s.backEnd.compare(0, 4, "ASIO") == 0) {
    why = plural(s.positionJumps, "buffer switch", "buffer switches") +
          " whose sample position jumped by more than a buffer, " +
          plural(s.resyncRequests, "resync request", "resync requests") + " from the driver";
  } else if (s.backEnd.compare(0, 6, "WASAPI") == 0) {
    why = plural(s.positionJumps, "block", "blocks") +
          " that did not play or were not read in their time, " +
          plural(s.resyncRequests, "capture packet", "capture packets") +
          " the device flagged as discontinuous";
  } else {
    // Here a cause is named just when it was counted, and the comma is added when another stands
    // before it. With 2 position jumps and 1 skipped block of 512 frames the line starts "3:
    // samples were lost (2 blocks of 512 frames that did not play".
    const std::string frames = format(" of %lld frames", static_cast<long long>(s.blockLength()));
    if (s.positionJumps > 0) {
      why = plural(s.positionJumps, "block", "blocks") + frames +
            " that did not play or were not read in their time: the host or a service thread "
            "came late";
    }
    if (s.skippedBlocks > 0) {
      if (!why.empty()) why += ", ";
      why += plural(s.skippedBlocks, "block", "blocks") + frames +
             " the trigger clock skipped: a trigger came late and the card went on without the host";
    }
  }
  return format("%lld: samples were lost (", static_cast<long long>(total)) + why + ")";
}

// What silence on every input usually means, for the back-end in use.
const char* silenceCauses(const std::string& backEnd) {
  if (backEnd == "ASIO") {
    return "check that a source is connected to the driver's first inputs and that the "
           "driver's own mixer or control panel routes them to its ASIO inputs";
  }
  return "check that a source is connected and the capture device is not muted or at zero in "
         "the system's sound settings, and that Windows lets desktop programs use the "
         "microphone (Settings, Privacy, Microphone)";
}

std::string decibels(double db) { return format("%.1f dBFS", db); }

std::string levelLines(const Summary& s) {
  // Needed before the loop below: with no channels `silent` would stay true, and a run that
  // recorded nothing would be reported as a silent recording.
  if (s.recordFrames <= 0 || s.recordLevels.empty()) return std::string();
  bool silent = true;
  for (const ChannelLevel& level : s.recordLevels) silent = silent && level.silent;
  if (silent) {
    return line("levels", "the recording is silent: every sample is zero") +
           line("", std::string("(") + silenceCauses(s.backEnd) + ")");
  }
  std::string text;
  for (size_t c = 0; c < s.recordLevels.size(); ++c) {
    const ChannelLevel& level = s.recordLevels[c];
    // A silent channel gets a word instead of figures, since a level of zero has no finite value
    // in decibels.
    const std::string figures =
        level.silent ? std::string("silent")
                     : "peak " + decibels(level.peakDb) + ", RMS " + decibels(level.rmsDb);
    text += line(c == 0 ? "levels" : "", format("channel %u: ", static_cast<unsigned>(c + 1)) + figures);
  }
  return text;
}

}  // namespace

std::string formatProgress(const ProgressFigures& f) {
  std::string text = format("%7.2f s  triggers %lld  host frames %lld", f.elapsedMs / 1000.0,
                            static_cast<long long>(f.triggers),
                            static_cast<long long>(f.hostFrames));
  // A stamp needs one trigger and a gap needs two, so each figure appears once it means something.
  // The two leading blanks are the marks fitToColumns cuts at.
  if (f.triggers > 0) text += format("  last stamp %d ms", f.lastStampMs);
  if (f.triggers > 1) text += format("  largest gap %.1f ms", f.largestGapMs);
  if (f.driverChanges > 0) text += format("  driver changes %d", f.driverChanges);
  if (f.dropouts > 0) text += format("  dropouts %lld", static_cast<long long>(f.dropouts));
  return text;
}

std::string fitToColumns(const std::string& line, int columns) {
  // Without a usable width nothing is cut; the three blanks cover the end of a line that was up to
  // three characters longer. Returning here also keeps columns - 1 from reaching zero or wrapping
  // in the cast below.
  if (columns <= 1) return line + "   ";
  const size_t room = static_cast<size_t>(columns - 1);
  std::string fitted = line;
  // Figures are set apart by two blanks: whole ones are dropped from the end.
  while (fitted.size() > room) {
    // "1234.50 s  triggers 9  host frames 9" is 36 characters; in 31 columns the room is 30, so
    // the cut at 21 drops the host frames whole. Where no pair of blanks is left, or just one at
    // the very start, the text is cut hard at the room, so each pass shortens the line and the
    // loop ends.
    const size_t cut = fitted.rfind("  ");
    fitted = cut == std::string::npos || cut == 0 ? fitted.substr(0, room) : fitted.substr(0, cut);
    while (!fitted.empty() && fitted.back() == ' ' && fitted.size() > room) fitted.pop_back();
  }
  // The text is no longer than the room by now, so this can only add blanks.
  fitted.resize(room, ' ');
  return fitted;
}

std::string formatSummary(const Summary& s) {
  std::string text = "Summary\n";
  text += line("back-end", s.backEnd);
  if (!s.asioDriver.empty()) text += line("driver", "\"" + s.asioDriver + "\"");
  if (!s.playbackDevice.empty()) text += line("playback device", "\"" + s.playbackDevice + "\"");
  if (!s.captureDevice.empty()) text += line("capture device", "\"" + s.captureDevice + "\"");
  text += line("rate", spansText(s, true));
  text += line("frame size", spansText(s, false));
  std::string blocks = framesAndMs(s.blockLength(), s.rate);
  // Starts at 1 because the first block is already written from the summary's own frame size and
  // rate. A buffer going from 256 to 128 at 48000 Hz, one host frame a trigger, reads "256 frames
  // (5.3 ms), then 128 frames (2.7 ms)".
  for (size_t k = 1; k < s.shapes.size(); ++k) {
    blocks += ", then " + framesAndMs(s.shapes[k].frames * s.framesPerTrigger, s.shapes[k].rate);
  }
  text += line("block length", blocks);
  text += line("frames/trigger", format("%d host frame%s", s.framesPerTrigger,
                                        s.framesPerTrigger == 1 ? "" : "s"));
  text += line("sample width", format("%d-bit", s.sampleBits));
  text += line("input latency", latencyText(s.inputLatency, s.rate));
  text += line("output latency", latencyText(s.outputLatency, s.rate));
  // The lines above describe the configuration and hold without a run; everything below needs
  // figures from one.
  if (!s.ran) {
    text += line("run", s.dialogsOnly ? "none (the settings dialogs, with the plug-in stopped)"
                                      : "none (--seconds 0)");
    return text;
  }

  // The product is right only while the frame size stays the same: 1000 host frames of 256 are
  // 256000 sample frames. A counted value, when given, takes precedence.
  const int64_t sampleFrames = s.sampleFrames >= 0 ? s.sampleFrames : s.hostFrames * s.frameSize;
  text += line("run", format("%s after %.2f s", describeEnd(s.end), s.elapsedMs / 1000.0));
  text += line("processed", format("%lld host frames = %lld sample frames (%.2f s of card time)",
                                   static_cast<long long>(s.hostFrames),
                                   static_cast<long long>(sampleFrames),
                                   s.rate > 0 ? static_cast<double>(sampleFrames) / s.rate : 0.0));
  text += line("triggers", triggersLine(s));
  text += line("largest gap", s.triggers > 1 ? format("%.1f ms", s.largestGapMs)
                                             : std::string("none (fewer than two triggers)"));
  for (size_t k = 0; k < s.driverChanges.size(); ++k) {
    text += line(k == 0 ? "driver changes" : "", s.driverChanges[k]);
  }
  // Left out when the counts are not known, so that "none" is printed only for a run whose
  // dropouts were counted.
  if (s.countsDropouts) text += line("dropouts", dropoutsLine(s));
  if (s.fedOutput) text += line("samples to card", samplesLine(s));
  // A file of 6 channels on 2 pins reads "channels 3 to 6". Without card output pins the line is
  // left out.
  if (s.playFileChannels > s.cardOutputPins && s.cardOutputPins > 0) {
    text += line("file channels",
                 format("%d in the file, %d played: channels %d to %d have no card output to go to",
                        s.playFileChannels, s.cardOutputPins, s.cardOutputPins + 1,
                        s.playFileChannels));
  }
  if (!s.recordPath.empty()) {
    text += line("recording", format("%s: %lld frames (%.2f s), %d channel%s, %d-bit PCM",
                                     s.recordPath.c_str(), static_cast<long long>(s.recordFrames),
                                     s.rate > 0 ? static_cast<double>(s.recordFrames) / s.rate : 0.0,
                                     s.recordChannels, s.recordChannels == 1 ? "" : "s",
                                     s.sampleBits));
    if (s.droppedFrames > 0) {
      text += line("", format("%lld captured frames dropped: the file could not keep up",
                              static_cast<long long>(s.droppedFrames)));
    }
    text += levelLines(s);
  }
  return text;
}

}  // namespace sonbridge_host

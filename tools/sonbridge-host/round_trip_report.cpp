/*
 * Reads a recording back to find the round trip in it, and words the result as a section for one
 * run or as a table for a sweep. Delays are in sample frames and levels are set against
 * 2147483648, the full scale of 32-bit samples. A negative trip.frames means that no impulse came
 * back, and the texts branch on it before using the other figures. Latencies count as reported
 * only when input and output are both zero or more.
 */
#include "tools/sonbridge-host/round_trip_report.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/sonbridge-host/output_file.h"
#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/text_format.h"
#include "tools/sonbridge-host/wav_file.h"

namespace sonbridge_host {

std::string temporaryFile(const char* purpose) {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // GetTempPathW answers 0 on failure and the size it needs when the buffer is too small, so both
  // ends are checked before the folder is used. Its path ends in a backslash, which is why the
  // prefix is appended directly.
  const std::string base = length > 0 && length <= MAX_PATH ? toUtf8(folder) : programFolder();
  const std::string prefix = std::string("sonbridge-host-") + purpose + "-";
  // What a run that was killed left there goes first.
  removeStaleFiles(base, prefix, ".wav");
  // The process id keeps tools running side by side apart. Within one process the same purpose
  // gives the same path again, so a later file replaces an earlier one.
  return base + prefix + std::to_string(GetCurrentProcessId()) + ".wav";
}

RoundTrip measureRoundTrip(const std::string& path, int64_t period) {
  WavAudio audio;
  int64_t clipped = 0;
  std::string error;
  // The reader's error text and clip count go no further: a caller gets the same empty result for
  // an unreadable file as for an empty path.
  if (path.empty() || !readWavFile(path, audio, clipped, error) || audio.channels < 1) return {};
  std::vector<int32_t> first(static_cast<size_t>(audio.frames()));
  // Samples are interleaved, so frame n starts at n * channels: a stereo file gives samples 0, 2,
  // 4 and so on.
  for (size_t n = 0; n < first.size(); ++n) first[n] = audio.samples[n * audio.channels];
  return findRoundTrip(first, period);
}

// The gain is relative to the level played and the figure in brackets to full scale: impulses back
// at half the level played show -6.0 dB. A peak of zero is answered first because its logarithm is
// not finite.
std::string loopGainText(const RoundTrip& trip) {
  if (trip.peak <= 0) return "none";
  char text[96];
  std::snprintf(text, sizeof text, "%+.1f dB (the impulses came back at %.1f dBFS, played at -6.0)",
                20 * std::log10(static_cast<double>(trip.peak) / kImpulseLevel),
                20 * std::log10(static_cast<double>(trip.peak) / 2147483648.0));
  return text;
}

std::string noiseFloorText(const RoundTrip& trip) {
  if (trip.noiseRms <= 0) return "none: every sample away from the impulses is zero";
  char text[96];
  // An RMS of about 2147, a millionth of full scale, prints as -120.0 dBFS.
  std::snprintf(text, sizeof text, "%.1f dBFS RMS away from the impulses",
                20 * std::log10(trip.noiseRms / 2147483648.0));
  return text;
}

std::string describeSweep(const std::vector<SweepRow>& rows) {
  std::string table = "Round trip by frame size (--frame-sizes)\n";
  table += "  frame size  block  reported  measured  difference  impulses  loop gain  noise floor\n";
  for (const SweepRow& row : rows) {
    const Configuration& c = row.config;
    const int32_t block = c.frameSize * c.framesPerTrigger;
    const bool reported = c.inputLatency >= 0 && c.outputLatency >= 0;
    const int32_t total = reported ? c.inputLatency + c.outputLatency : -1;
    const RoundTrip& t = row.trip;
    const std::string measured = t.frames >= 0 ? std::to_string(t.frames) : "none";
    // Measured less reported, with its sign: 1100 measured against 512 + 512 reported gives "+76".
    // It needs both figures, else a dash stands in.
    const std::string difference =
        t.frames >= 0 && reported ? format("%+lld", static_cast<long long>(t.frames - total)) : "-";
    const std::string gain =
        t.peak > 0 ? format("%+.1f dB", 20 * std::log10(static_cast<double>(t.peak) / kImpulseLevel))
                   : "-";
    // A dash means nothing was measured, while "silence" means the impulses were found and the
    // samples between them were all zero.
    const std::string noise =
        t.frames < 0     ? "-"
        : t.noiseRms > 0 ? format("%.1f dBFS", 20 * std::log10(t.noiseRms / 2147483648.0))
                         : "silence";
    // The first column is the row's own frame size, while the block comes from the configuration
    // in force. The temporary strings behind the c_str() calls live until the statement ends, so
    // the pointers hold during format.
    table += format("  %10d  %5d  %8s  %8s  %10s  %4d of %d  %9s  %s\n", row.frameSize, block,
                    reported ? std::to_string(total).c_str() : "-", measured.c_str(),
                    difference.c_str(), t.agreeing, t.found, gain.c_str(), noise.c_str());
  }
  return table;
}

std::string describeRoundTrip(const RoundTrip& trip, int64_t period, const Configuration& c) {
  // One buffer serves all the pieces, so each is appended to `out` before the next is written.
  char text[600];
  const auto ms = [&c](double frames) { return c.rate > 0 ? 1000.0 * frames / c.rate : 0.0; };
  std::string out = "Round trip (--latency)\n";
  if (trip.frames < 0) {
    std::snprintf(text, sizeof text,
                  "  measured          nothing: none of the impulses came back on input 1. Connect "
                  "output 1 to input 1\n                    (a cable, or a loopback in the driver's "
                  "mixer) and run again\n");
    out += text;
  } else {
    std::snprintf(text, sizeof text, "  measured          %lld frames (%.1f ms)",
                  static_cast<long long>(trip.frames), ms(static_cast<double>(trip.frames)));
    out += text;
    // When all impulses agree one delay says it all; otherwise the shortest and longest are shown
    // beside the median. The period is in frames: 48000 at 48000 Hz prints as one every 1.00 s.
    if (trip.agreeing == trip.found) {
      std::snprintf(text, sizeof text, ", all %d impulses (one every %.2f s) at that delay\n",
                    trip.found, ms(static_cast<double>(period)) / 1000.0);
    } else {
      std::snprintf(text, sizeof text,
                    ", the median of %d impulses (one every %.2f s), which came back %lld to "
                    "%lld frames after they were played: the path's delay is not steady\n",
                    trip.found, ms(static_cast<double>(period)) / 1000.0,
                    static_cast<long long>(trip.shortest), static_cast<long long>(trip.longest));
    }
    out += text;
  }
  if (trip.frames >= 0) {
    out += "  loop gain         " + loopGainText(trip) + "\n";
    out += "  noise floor       " + noiseFloorText(trip) + "\n";
  }
  if (c.inputLatency >= 0 && c.outputLatency >= 0) {
    const int32_t total = c.inputLatency + c.outputLatency;
    std::snprintf(text, sizeof text,
                  "  reported          input %d + output %d = %d frames (%.1f ms)\n",
                  c.inputLatency, c.outputLatency, total, ms(total));
    out += text;
    if (trip.frames >= 0) {
      // The sign goes into the words and the magnitude into the figures: 1100 against 1024 at
      // 48000 Hz reads "76 frames (1.6 ms) more than the plug-in reports". Equal values read as 0
      // frames more.
      const long long beyond = static_cast<long long>(trip.frames) - total;
      std::snprintf(text, sizeof text, "  difference        %lld frames (%.1f ms) %s\n",
                    beyond < 0 ? -beyond : beyond, ms(static_cast<double>(beyond < 0 ? -beyond : beyond)),
                    beyond >= 0 ? "more than the plug-in reports" : "less than the plug-in reports");
      out += text;
    }
  } else {
    out += "  reported          the plug-in reports no latency\n";
  }
  return out;
}

}  // namespace sonbridge_host

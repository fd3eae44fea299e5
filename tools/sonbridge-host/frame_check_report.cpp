/*
 * Judges a --verify run and words its report from three sources: the verifier's tally for each
 * channel, the captured frames this tool dropped, and the plug-in's own dropout count. The report
 * takes its pass or fail from frameCheckPassed, so text and verdict cannot differ, and then looks
 * for the cause of a failure in a fixed order. The check's verifier must be set, since it is used
 * without a test.
 */
#include "tools/sonbridge-host/frame_check_report.h"

#include <algorithm>

#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

// Values start at column 20. A label of 18 characters or more moves its value right instead of
// being cut, with one space between them.
std::string row(const std::string& label, const std::string& value) {
  std::string text = "  " + label;
  text.resize(std::max<size_t>(text.size() + 1, 20), ' ');
  return text + value + "\n";
}

// int64_t is long on some platforms and long long on others, while %lld takes only the latter.
long long ll(int64_t v) { return static_cast<long long>(v); }

// Compares only whether each side saw dropouts, not how many: 3 against 5 agree, 0 against 1 do
// not.
bool pluginAgrees(const FrameCheck& check) {
  return (check.pluginDropouts == 0) == (dropoutsSeen(check) == 0);
}

// The channel is counted from 1 here, as the user sees it. A delay of 480 frames at 48000 reads
// 10.0 ms; without a rate it reads 0.0 ms.
std::string channelText(const CounterTally& t, int channel, int32_t rate) {
  if (!t.locked) {
    return format("the counter never came back: %lld frames of silence or of something else "
                  "(connect output %d to input %d)",
                  ll(t.beforeLock), channel, channel);
  }
  std::string text = format("first counter frame %lld, delay %lld frames (%.1f ms)",
                            ll(t.firstCounterFrame), ll(t.delay),
                            rate > 0 ? 1000.0 * t.delay / rate : 0.0);
  text += t.lastDelay == t.delay ? " constant" : format(", %lld at the end", ll(t.lastDelay));
  return text;
}

std::string countsText(const CounterTally& t) {
  std::string text = format("after lock-on %lld frames: exact %lld, lost %lld in %lld run%s, "
                            "repeated %lld, jumped %lld, altered %lld",
                            ll(t.framesAfterLock()), ll(t.exact), ll(t.lost), ll(t.lostRuns),
                            t.lostRuns == 1 ? "" : "s", ll(t.repeated), ll(t.jumped), ll(t.altered));
  if (t.delayed > 0) {
    text += format("; after the zeros the counter went on %lld frames later", ll(t.delayed));
  }
  return text;
}

}  // namespace

// Takes the worst channel, not the sum: one gap that two channels both saw counts as 1, not 2.
int64_t dropoutsSeen(const FrameCheck& check) {
  int64_t most = 0;
  for (int c = 0; c < check.verifier->channels(); ++c) {
    most = std::max(most, check.verifier->tally(c).dropouts());
  }
  return most;
}

bool frameCheckPassed(const FrameCheck& check) {
  // Without channels the loop below would pass with nothing checked. Frames the tool dropped were
  // never compared, so they rule out a pass too.
  if (check.verifier->channels() == 0 || check.toolDropped > 0) return false;
  for (int c = 0; c < check.verifier->channels(); ++c) {
    if (!check.verifier->tally(c).exactAfterLock()) return false;
  }
  return pluginAgrees(check);
}

std::string describeFrameCheck(const FrameCheck& check) {
  const CounterVerifier& v = *check.verifier;
  std::string out = "Frame check (--verify)\n";
  out += row("counter", format("%d-bit code, period %lld frames, output k looped to input k, "
                               "%d channel%s",
                               v.code().bits, ll(v.code().period), v.channels(),
                               v.channels() == 1 ? "" : "s"));
  for (int c = 0; c < v.channels(); ++c) {
    const CounterTally& t = v.tally(c);
    out += row(format("channel %d", c + 1), channelText(t, c + 1, check.rate));
    // The empty label sets the counts under the value above. A channel that never locked has no
    // counts to show.
    if (t.locked) out += row("", countsText(t));
  }
  if (check.toolDropped > 0) {
    out += row("tool", format("%lld captured frames dropped by this tool, which could not keep "
                              "up: the check is incomplete",
                              ll(check.toolDropped)));
  }
  const int64_t seen = dropoutsSeen(check);
  const std::string counted =
      check.pluginDropouts == 0 ? "none" : format("%lld", ll(check.pluginDropouts));
  const std::string saw = seen == 0 ? "none" : format("%lld places where frames went missing or "
                                                      "came twice",
                                                      ll(seen));
  // When the two disagree, seen == 0 means that the plug-in counted dropouts the frames do not
  // show; otherwise the frames show a loss and the plug-in counted none.
  std::string verdict = pluginAgrees(check) ? "they agree"
                        : seen == 0 ? "they disagree: the frames all came back"
                                    : "they disagree: a loss the plug-in did not report";
  out += row("dropouts", "the plug-in counted " + counted + ", the counter saw " + saw + ": " +
                             verdict);
  // Starts false without channels, so that case is reported as a counter that did not come back.
  bool locked = v.channels() > 0;
  bool exact = locked;
  for (int c = 0; c < v.channels(); ++c) {
    locked = locked && v.tally(c).locked;
    exact = exact && v.tally(c).exactAfterLock();
  }
  std::string result;
  if (frameCheckPassed(check)) {
    result = "exact: every frame after lock-on came back as sent";
  } else if (!locked) {
    // A missing counter is named before altered frames, as the more basic cause. Once both are
    // ruled out and the tool dropped nothing, the disagreement with the plug-in is the only reason
    // left for failing.
    result = "failed: the counter did not come back on every channel";
  } else if (!exact || check.toolDropped > 0) {
    result = "failed: frames were lost, repeated, skipped or altered";
  } else {
    result = "failed: the plug-in's dropouts do not agree with the frames";
  }
  return out + row("result", result);
}

}  // namespace sonbridge_host

/*
 * Turns the plug-in's driver messages into a list of changes, each with the shape before and after
 * it, cuts a run's time line into spans at those changes, and words a change for the user.
 * message() keeps the shape in force and two flags; while either flag is set, the last entry of
 * changes_ is still being filled in.
 */
#include "tools/sonbridge-host/card_changes.h"

#include <cstdio>

#include "plugin/host_protocol.h"

namespace sonbridge_host {

using host_message::kFramePanel;
using host_message::kFrameSizeReport;
using host_message::kSampleRateReport;

// Before and after both start as the shape in force, so a change that no report follows reads as
// altering nothing.
CardChange& CardChangeLog::open(double atMs, bool reload) {
  CardChange change;
  change.atMs = atMs;
  change.reload = reload;
  change.framesBefore = change.framesAfter = frames_;
  change.rateBefore = change.rateAfter = rate_;
  changes_.push_back(change);
  return changes_.back();
}

void CardChangeLog::message(int32_t code, int32_t arg, int32_t pointee, double atMs) {
  if (code == kFramePanel) {
    reportOpen_ = false;
    // A second 0 before the closing 1 stays within the reload already open.
    if (arg == 0 && !inReload_) {
      inReload_ = true;
      open(atMs, true);
    } else if (arg == 1) {
      inReload_ = false;
    }
    return;
  }
  if (code != kFrameSizeReport && code != kSampleRateReport) {
    reportOpen_ = false;
    return;
  }
  // A report outside a reload (the run's start found the card changed)
  // opens a change of its own; the rate that follows the size joins it.
  if (!inReload_ && !reportOpen_) {
    // The other side repeating what is in force changes nothing.
    if (pointee == (code == kFrameSizeReport ? frames_ : rate_)) return;
    open(atMs, false);
    reportOpen_ = true;
  }
  // There is an entry here: a reload or a lone report has called open(). With 256 frames in force,
  // a 137 holding 128 makes it 256 -> 128.
  CardChange& change = changes_.back();
  if (code == kFrameSizeReport) {
    change.framesAfter = frames_ = pointee;
  } else {
    change.rateAfter = rate_ = pointee;
  }
}

std::vector<ShapeSpan> shapeSpans(int32_t frames, int32_t rate,
                                  const std::vector<CardChange>& changes, double endMs) {
  std::vector<ShapeSpan> spans{{0, endMs, frames, rate}};
  for (const CardChange& change : changes) {
    ShapeSpan& last = spans.back();
    if (change.framesAfter == last.frames && change.rateAfter == last.rate) continue;
    // Held between the last span's start and the run's end, so the spans adjoin: with endMs 60000,
    // a change at 61000 is placed at 60000.
    const double at = change.atMs < last.fromMs ? last.fromMs : change.atMs > endMs ? endMs : change.atMs;
    last.toMs = at;
    spans.push_back({at, endMs, change.framesAfter, change.rateAfter});
  }
  return spans;
}

std::string describeChange(const CardChange& c) {
  char text[200];
  int n = std::snprintf(text, sizeof text, "%s at %.1f s:",
                        c.reload ? "driver reset" : "driver changed", c.atMs / 1000.0);
  std::string line(text, n > 0 ? static_cast<size_t>(n) : 0);
  bool any = false;
  if (c.framesAfter != c.framesBefore) {
    std::snprintf(text, sizeof text, " buffer %d -> %d frames", c.framesBefore, c.framesAfter);
    line += text;
    any = true;
  }
  if (c.rateAfter != c.rateBefore) {
    std::snprintf(text, sizeof text, "%s rate %d -> %d Hz", any ? "," : "", c.rateBefore,
                  c.rateAfter);
    line += text;
    any = true;
  }
  if (!any) line += " buffer and rate as before";
  return line;
}

}  // namespace sonbridge_host

// What the plug-in tells the host when the driver changes under a run: a
// reload bracketed by message 128 (0 before, 1 after) with the new frame
// size (137) and rate (138) inside, or a report on its own when a run
// starts at a shape the host was not told. Pure bookkeeping, on the main
// thread, where the plug-in sends these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonbridge_host {

struct CardChange {
  double atMs = 0;      // from the run's start
  bool reload = false;  // the driver was loaded again; false: a report alone
  int32_t framesBefore = 0, framesAfter = 0;
  int32_t rateBefore = 0, rateAfter = 0;
};

class CardChangeLog {
 public:
  CardChangeLog(int32_t frames, int32_t rate) : frames_(frames), rate_(rate) {}

  // One message of the plug-in: 128, 137 or 138 (others are ignored), with
  // the int argument and the value its pointer held.
  void message(int32_t code, int32_t arg, int32_t pointee, double atMs);

  const std::vector<CardChange>& changes() const { return changes_; }
  int32_t frames() const { return frames_; }
  int32_t rate() const { return rate_; }

 private:
  CardChange& open(double atMs, bool reload);

  int32_t frames_;
  int32_t rate_;
  bool inReload_ = false;
  bool reportOpen_ = false;  // a report alone, until the next bracket
  std::vector<CardChange> changes_;
};

// One stretch of a run at one shape: the buffer and rate in force from
// `fromMs` to `toMs`, counted from the run's start.
struct ShapeSpan {
  double fromMs = 0, toMs = 0;
  int32_t frames = 0;
  int32_t rate = 0;
};

// The stretches of a run that started at `frames` and `rate`, ended at
// `endMs` and went through `changes`; a change that alters nothing opens no
// stretch of its own.
std::vector<ShapeSpan> shapeSpans(int32_t frames, int32_t rate,
                                  const std::vector<CardChange>& changes, double endMs);

// "driver reset at 12.4 s: buffer 256 -> 128 frames"
std::string describeChange(const CardChange& change);

}  // namespace sonbridge_host

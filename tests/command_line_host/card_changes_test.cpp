// How the command-line host reads the plug-in's reports of a driver that
// changes under a run, message by message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sonbridge-host/card_changes.h"

namespace {

using namespace sonbridge_host;

// Plays short scripts of driver messages into a CardChangeLog and compares the sentences made from
// the changes it collects with the expected ones. The later tests skip the messages: they build
// changes by hand, have shapeSpans cut a run into stretches of constant size, and check those
// spans and the summary text printed from them. The two halves meet in CardChange, which the log
// produces and shapeSpans consumes. Times are in milliseconds throughout and appear as seconds
// only in the text.
struct Sent {
  int32_t code;
  int32_t arg;
  int32_t value;
};

std::vector<std::string> describeAll(const std::vector<Sent>& sent) {
  // The shape in force before any message is 256 frames at 48000 Hz, so the first change in a
  // script has to start from these figures.
  CardChangeLog log(256, 48000);
  double atMs = 0;
  // The clock steps before the call, so the first message comes at 500 ms and the fourth at 2000
  // ms. That is why the second of two three-message reloads reads 2.0 s: a change carries the time
  // of its first message.
  for (const Sent& s : sent) log.message(s.code, s.arg, s.value, atMs += 500);
  std::vector<std::string> lines;
  for (const CardChange& change : log.changes()) lines.push_back(describeChange(change));
  return lines;
}

TEST(CardChangeLog, EachReloadAndEachStartReportBecomesOneChange) {
  struct Case {
    const char* what;
    std::vector<Sent> sent;
    std::vector<std::string> shown;
  };
  // In these scripts 128 with argument 0 opens a reload and with argument 1 closes it; 137 brings
  // a size and 138 a rate. Without the bracket, the same reports read as "changed" instead of
  // "reset".
  const std::vector<Case> cases = {
      {"a reload to a new size",
       {{128, 0, 0}, {137, 1, 128}, {128, 1, 0}},
       {"driver reset at 0.5 s: buffer 256 -> 128 frames"}},
      {"a reload to a new size and rate, the other side repeating them inside",
       {{128, 0, 0}, {137, 1, 512}, {138, 1, 96000}, {137, 1, 512}, {138, 1, 96000}, {128, 1, 0}},
       {"driver reset at 0.5 s: buffer 256 -> 512 frames, rate 48000 -> 96000 Hz"}},
      {"a reload that changed nothing",
       {{128, 0, 0}, {128, 1, 0}},
       {"driver reset at 0.5 s: buffer and rate as before"}},
      {"a start at a shape the host was not told: size and rate are one change",
       {{137, 1, 512}, {138, 1, 44100}},
       {"driver changed at 0.5 s: buffer 256 -> 512 frames, rate 48000 -> 44100 Hz"}},
      {"a report of what is in force is no change",
       {{137, 1, 256}, {138, 1, 48000}},
       {}},
      {"two reloads, the second starting from the first one's size",
       {{128, 0, 0}, {137, 1, 128}, {128, 1, 0}, {128, 0, 0}, {137, 1, 64}, {128, 1, 0}},
       {"driver reset at 0.5 s: buffer 256 -> 128 frames",
        "driver reset at 2.0 s: buffer 128 -> 64 frames"}},
      {"other messages are no change",
       {{141, 1, 0}, {22, -2, 0}, {29, 128, 0}},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describeAll(c.sent), c.shown) << c.what;
  }
}

}  // namespace

#include "tools/sonbridge-host/report.h"

namespace {

using namespace sonbridge_host;

CardChange reset(double atMs, int32_t before, int32_t after) {
  CardChange c;
  c.atMs = atMs;
  c.reload = true;
  c.framesBefore = before;
  c.framesAfter = after;
  c.rateBefore = c.rateAfter = 48000;
  return c;
}

// After 256 -> 128 -> 64 the triggers come two and four times as often: a
// prediction at the first size alone says a fifth of what came.
TEST(ShapeSpans, TheSummaryShowsEachSizeInForceAndPredictsWithIt) {
  const std::vector<CardChange> changes = {reset(3000, 256, 128), reset(6000, 128, 64)};
  const std::vector<ShapeSpan> spans = shapeSpans(256, 48000, changes, 10000);
  // The indexing below needs three spans, so a wrong count has to end the test here.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[1].frames, 128);
  EXPECT_EQ(spans[1].fromMs, 3000);
  EXPECT_EQ(spans[1].toMs, 6000);
  EXPECT_EQ(spans[2].toMs, 10000);

  Summary s;
  s.backEnd = "ASIO";
  s.rate = 48000;
  s.frameSize = 256;
  s.inputLatency = 0;
  s.outputLatency = 512;
  s.ran = true;
  s.elapsedMs = 10000;
  // The prediction sums the spans: 3000 ms at 256 frames gives 562.5 triggers, 3000 ms at 128
  // gives 1125 and 4000 ms at 64 gives 3000, together 4687.5.
  s.triggers = 4688;
  s.shapes = spans;
  const std::string text = formatSummary(s);
  for (const char* shown :
       {"  rate              48000 Hz\n",
        "  frame size        256 frames (0.0 to 3.0 s), 128 frames (3.0 to 6.0 s), 64 frames (6.0 to "
        "10.0 s)\n",
        "  block length      256 frames (5.3 ms), then 128 frames (2.7 ms), then 64 frames (1.3 ms)\n",
        "  triggers          4688 received, 4687.5 predicted by 10.00 s at one per 5.3, then 2.7, "
        "then 1.3 ms\n",
        "  input latency     0 (the driver reports none)\n",
        "  output latency    512 frames (10.7 ms)\n"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
}

// The reset at 2000 ms must not cut the run in two, since the size is 256 on both sides of it; the
// one span runs on to the end at 5000 ms.
TEST(ShapeSpans, AChangeThatAltersNothingKeepsOneSpan) {
  CardChange same = reset(2000, 256, 256);
  const std::vector<ShapeSpan> spans = shapeSpans(256, 48000, {same}, 5000);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].toMs, 5000);
}

}  // namespace

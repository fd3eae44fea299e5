// How the command-line host reads the plug-in's reports of a driver that
// changes under a run, message by message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sonbridge-host/card_changes.h"

namespace {

using namespace sonbridge_host;

struct Sent {
  int32_t code;
  int32_t arg;
  int32_t value;
};

std::vector<std::string> describeAll(const std::vector<Sent>& sent) {
  CardChangeLog log(256, 48000);
  double atMs = 0;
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

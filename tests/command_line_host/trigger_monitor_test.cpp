// The blocks DirectSound's trigger clock skipped, from the stamps the host
// saw: its grid of whole blocks in whole milliseconds.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/sonbridge-host/trigger_monitor.h"

namespace {

using namespace sonbridge_host;

// The stamps of `triggers` triggers on a grid of `blockMs`, `skipped`
// blocks left out after the first half, as the plug-in rounds them.
int32_t lastStamp(int64_t triggers, int64_t skipped, double blockMs) {
  return static_cast<int32_t>(std::floor((triggers - 1 + skipped) * blockMs));
}

TEST(TriggerClockSkips, CountedOverTheRunWhateverTheRounding) {
  for (double blockMs : {1.3333333, 5.3333333, 21.333333, 106.66667}) {
    for (int64_t skipped : {0, 1, 3}) {
      EXPECT_EQ(skippedBlocks(0, lastStamp(5000, skipped, blockMs), 5000, blockMs), skipped)
          << blockMs << " ms blocks";
    }
  }
  EXPECT_EQ(skippedBlocks(40, 40, 1, 21.3), 0) << "one trigger spans nothing";
  EXPECT_EQ(skippedBlocks(0, 0, 0, 21.3), 0);
  EXPECT_EQ(skippedBlocks(0, 100, 50, 21.3), 0) << "stamps behind the count skip nothing";
}

}  // namespace

// The progress line a console rewrites in place: within the console's
// width, so that it never wraps (a wrapped line is rewritten from its
// second half, leaving a trail), with whole figures only.
#include <gtest/gtest.h>

#include <string>

#include "tools/sonbridge-host/report.h"

namespace {

using namespace sonbridge_host;

TEST(ProgressLine, FitsTheConsoleWithWholeFigures) {
  ProgressFigures f;
  f.elapsedMs = 12340;
  f.triggers = 123456;
  f.hostFrames = 617280;
  f.lastStampMs = 12290;
  f.largestGapMs = 31.9;
  f.driverChanges = 2;
  f.dropouts = 3;
  const std::string line = formatProgress(f);
  ASSERT_GT(line.size(), 79u) << "the case needs a line longer than 80 columns: " << line;
  struct Case {
    int columns;
    std::string shown;
  };
  const Case cases[] = {
      {80, "  12.34 s  triggers 123456  host frames 617280  last stamp 12290 ms"},
      {40, "  12.34 s  triggers 123456"},
      {200, line},
      {12, "  12.34 s"},
      {6, "  12."},  // no whole figure fits: cut at the edge
  };
  for (const Case& c : cases) {
    const std::string fitted = fitToColumns(line, c.columns);
    EXPECT_EQ(fitted.size(), static_cast<size_t>(c.columns - 1)) << c.columns;
    EXPECT_EQ(fitted.substr(0, c.shown.size()), c.shown) << c.columns;
    EXPECT_EQ(fitted.find_first_not_of(' ', c.shown.size()), std::string::npos)
        << c.columns << ": blanks after the figures, over a longer line's rest: \"" << fitted << "\"";
  }
  EXPECT_EQ(fitToColumns("abc", 0), "abc   ") << "a width not known";
}

}  // namespace

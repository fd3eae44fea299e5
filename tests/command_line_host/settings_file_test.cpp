// The file of --save and --load: records come back byte for byte, side by
// side, and a damaged file is refused with the line at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sonbridge-host/settings_file.h"

namespace {

using namespace sonbridge_host;

// The two patterns run in opposite directions, 0 to 179 and 255 down to 76, so no index holds the
// same byte on both sides and swapped or reversed records cannot pass.
TEST(SettingsFile, RecordsComeBackPerSideByteForByte) {
  std::vector<uint8_t> output(180);
  std::vector<uint8_t> input(180);
  for (size_t i = 0; i < 180; ++i) {
    output[i] = static_cast<uint8_t>(i);
    input[i] = static_cast<uint8_t>(255 - i);
  }
  const std::string text = encodeSettings({{CardSide::kInput, input}, {CardSide::kOutput, output}});
  // The header is 25 characters and its line feed, hence 26. The decoder refuses another number in
  // it, as the damaged cases below show.
  EXPECT_EQ(text.compare(0, 26, "sonbridge-host settings 1\n"), 0);
  std::vector<SavedSide> sides;
  std::string error;
  ASSERT_TRUE(decodeSettings(text, sides, error)) << error;
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0].side, CardSide::kInput);
  EXPECT_EQ(sides[0].bytes, input);
  EXPECT_EQ(sides[1].side, CardSide::kOutput);
  EXPECT_EQ(sides[1].bytes, output);
}

TEST(SettingsFile, AFileEditedOnWindowsStillReads) {
  std::vector<SavedSide> sides;
  std::string error;
  // Three tolerances in one text: CRLF line ends, a blank line after the header, and hex digits in
  // mixed case, where 0aFF gives the bytes 0x0a and 0xff.
  ASSERT_TRUE(decodeSettings("sonbridge-host settings 1\r\n\r\ncard-output 2 0aFF\r\n", sides, error))
      << error;
  ASSERT_EQ(sides.size(), 1u);
  EXPECT_EQ(sides[0].bytes, (std::vector<uint8_t>{0x0a, 0xff}));
}

TEST(SettingsFile, DamagedFilesAreRefusedWithTheLineAtFault) {
  const std::string header = "sonbridge-host settings 1\n";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "it is empty"},
      {"sonbridge-host settings 2\ncard-output 1 00\n", "not a sonbridge-host settings file"},
      {header + "card-middle 1 00\n", "line 2: unknown side \"card-middle\""},
      {header + "card-output 1 00\ncard-output 1 00\n", "line 3: a second record for the card output side"},
      {header + "card-output 0 \n", "line 2: expected a side"},
      {header + "card-output 0 00\n", "the byte count \"0\""},
      {header + "card-output 5000 00\n", "the byte count \"5000\""},
      {header + "card-output -1 00\n", "the byte count \"-1\""},
      {header + "card-output 2 00\n", "holds 1 bytes, not the 2 it announces"},
      {header + "card-output 2 0011 22\n", "line 2: expected a side"},
      {header + "card-output 1 0g\n", "not hexadecimal"},
  };
  for (const Case& c : cases) {
    std::vector<SavedSide> sides;
    std::string error;
    EXPECT_FALSE(decodeSettings(c.text, sides, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace

// The settings records of --save and --load: the bytes each side of the card
// wrote through the host's messages 13, kept per side exactly as the host
// keeps them in a saved project. Stored as text, one line per side, so that
// a saved file can be read and compared by eye:
//
//   sonbridge-host settings 1
//   card-output 180 02000000...
//   card-input 180 02000000...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sonbridge-host/card_side.h"

namespace sonbridge_host {

struct SavedSide {
  CardSide side;
  std::vector<uint8_t> bytes;
};

// A record far larger than any the plug-in writes is a damaged file.
constexpr size_t kMaxSettingsRecordBytes = 4096;

std::string encodeSettings(const std::vector<SavedSide>& sides);
// Each side at most once; on failure answers false with the reason.
bool decodeSettings(const std::string& text, std::vector<SavedSide>& sides, std::string& error);

// The records of `fresh` (the sides in the run), and beside them those of
// `kept` (what the file being replaced held) for sides the run did not
// have, the card output side first.
std::vector<SavedSide> keepOtherSides(const std::vector<SavedSide>& fresh,
                                      const std::vector<SavedSide>& kept);

// The back-end a record names in its first word, when it is long enough to
// have one; and whether this plug-in has a back-end of that kind (or none).
bool recordedBackEnd(const SavedSide& record, int32_t& kind);
bool knownBackEnd(int32_t kind);
// The records with their back-end set to `kind`, where they name another:
// each back-end's own fields are in every record, so that what is restored
// is the record's settings for that back-end. Answers how many it changed.
int setRecordedBackEnd(std::vector<SavedSide>& records, int32_t kind);

// The key of a side in the file.
const char* sideName(CardSide side);

}  // namespace sonbridge_host

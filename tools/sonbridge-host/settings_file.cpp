/*
 * Turns settings records into text and back, and reads or rewrites the back-end kind held in a
 * record's first four bytes. The encoder writes a header line and one line per record; the decoder
 * takes that form back, checks the fields of a line before it converts the bytes, and stops at the
 * first fault with a reason. The merging and back-end functions work on records in memory, and
 * nothing is kept between calls.
 */
#include "tools/sonbridge-host/settings_file.h"

#include <cstdlib>
#include <sstream>

namespace sonbridge_host {
namespace {

// The decoder compares the whole first line with this text, so changing any character makes it
// refuse files written before.
const char kHeader[] = "sonbridge-host settings 1";

// Answers -1 for anything that is no hexadecimal digit. Capitals are accepted too, though
// encodeSettings writes small letters.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lineError(int number, const std::string& why) {
  return "line " + std::to_string(number) + ": " + why;
}

}  // namespace

const char* sideName(CardSide side) {
  return side == CardSide::kOutput ? "card-output" : "card-input";
}

std::string encodeSettings(const std::vector<SavedSide>& sides) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = std::string(kHeader) + "\n";
  for (const SavedSide& saved : sides) {
    text += sideName(saved.side);
    text += " " + std::to_string(saved.bytes.size()) + " ";
    for (uint8_t b : saved.bytes) {
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
    text += "\n";
  }
  return text;
}

// On failure `sides` may still hold the records read before the faulty line, so go by the return
// value. A header with no records after it succeeds and leaves `sides` empty.
bool decodeSettings(const std::string& text, std::vector<SavedSide>& sides, std::string& error) {
  sides.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool seen[2] = {false, false};
  while (std::getline(lines, line)) {
    ++number;
    // A file with CR LF line ends leaves the CR on the line, and the header would then not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      if (line != kHeader) {
        error = "it is not a sonbridge-host settings file (the first line is not \"" +
                std::string(kHeader) + "\")";
        return false;
      }
      continue;
    }
    if (line.empty()) continue;

    std::istringstream fields(line);
    std::string name, count, hex, extra;
    fields >> name >> count >> hex;
    // A missing field leaves `hex` empty, and a fourth one lands in `extra`; both are refused.
    if (fields >> extra || hex.empty()) {
      error = lineError(number, "expected a side, a byte count and the bytes in hexadecimal");
      return false;
    }
    SavedSide saved;
    if (name == sideName(CardSide::kOutput)) {
      saved.side = CardSide::kOutput;
    } else if (name == sideName(CardSide::kInput)) {
      saved.side = CardSide::kInput;
    } else {
      error = lineError(number, "unknown side \"" + name + "\"");
      return false;
    }
    bool& already = seen[saved.side == CardSide::kOutput ? 0 : 1];
    if (already) {
      error = lineError(number, std::string("a second record for the ") + sideLabel(saved.side));
      return false;
    }
    already = true;

    char* end = nullptr;
    const unsigned long size = std::strtoul(count.c_str(), &end, 10);
    // `*end` catches trailing characters such as "12x". A count too large for strtoul comes back
    // as ULONG_MAX and fails the upper limit, which also keeps 2 * size below from overflowing.
    if (count.empty() || *end != '\0' || size == 0 || size > kMaxSettingsRecordBytes) {
      error = lineError(number, "the byte count \"" + count + "\" is not from 1 to " +
                                    std::to_string(kMaxSettingsRecordBytes));
      return false;
    }
    if (hex.size() != 2 * size) {
      error = lineError(number, "the record holds " + std::to_string(hex.size() / 2) +
                                    " bytes, not the " + count + " it announces");
      return false;
    }
    saved.bytes.resize(size);
    for (size_t i = 0; i < size; ++i) {
      const int high = hexDigit(hex[2 * i]);
      const int low = hexDigit(hex[2 * i + 1]);
      if (high < 0 || low < 0) {
        error = lineError(number, "the record is not hexadecimal");
        return false;
      }
      saved.bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    sides.push_back(saved);
  }
  if (number == 0) {
    error = "it is empty";
    return false;
  }
  return true;
}

// At most one record per side comes out. Among several for a side in `fresh` the last wins; `kept`
// is used only where `fresh` has none, and there the first wins.
std::vector<SavedSide> keepOtherSides(const std::vector<SavedSide>& fresh,
                                      const std::vector<SavedSide>& kept) {
  std::vector<SavedSide> merged;
  for (CardSide side : {CardSide::kOutput, CardSide::kInput}) {
    const SavedSide* chosen = nullptr;
    for (const SavedSide& record : fresh) {
      if (record.side == side) chosen = &record;
    }
    for (const SavedSide& record : kept) {
      if (!chosen && record.side == side) chosen = &record;
    }
    if (chosen) merged.push_back(*chosen);
  }
  return merged;
}

bool recordedBackEnd(const SavedSide& record, int32_t& kind) {
  if (record.bytes.size() < 4) return false;
  uint32_t word = 0;
  // The word is stored low byte first, so it is built from byte 3 down: 02 00 00 00 gives 2.
  for (int i = 3; i >= 0; --i) word = (word << 8) | record.bytes[static_cast<size_t>(i)];
  kind = static_cast<int32_t>(word);
  return true;
}

int setRecordedBackEnd(std::vector<SavedSide>& records, int32_t kind) {
  int changed = 0;
  for (SavedSide& record : records) {
    int32_t recorded = 0;
    // Records too short for the word, or already of this kind, stay as they are and are not
    // counted.
    if (!recordedBackEnd(record, recorded) || recorded == kind) continue;
    const uint32_t word = static_cast<uint32_t>(kind);
    for (int i = 0; i < 4; ++i) record.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
    ++changed;
  }
  return changed;
}

bool knownBackEnd(int32_t kind) { return kind == -1 || (kind >= 1 && kind <= 3); }

}  // namespace sonbridge_host

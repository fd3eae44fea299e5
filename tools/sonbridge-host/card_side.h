// The two sides of the card an instance can be.
#pragma once

namespace sonbridge_host {

enum class CardSide { kOutput, kInput };

inline const char* sideLabel(CardSide side) {
  return side == CardSide::kOutput ? "card output side" : "card input side";
}

}  // namespace sonbridge_host

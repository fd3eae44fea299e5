// The face of a back-end's devices, for the dialog and the settings record:
// the entries of each card side as the user sees them (installed ASIO
// drivers, DirectSound devices each way), which one is in use, choosing one,
// and the identity the settings record keeps. A back-end keeps its devices'
// identities itself; whoever lists its entries holds only their names and
// positions.
#pragma once

#include <cstdint>

#include "drivers/card_client.h"  // card_side

// One listing of a card side, copied out whole: the caller never reads a
// back-end's stores while another thread lists them afresh.
struct ChoiceEntries {
  static constexpr int kMost = 64;
  static constexpr int kNameBytes = 260;
  int count;    // entries in `names`, each zero-terminated
  int chosen;   // the position of the entry in use, or -1 when none matches
  char names[kMost][kNameBytes];
};

class DeviceChoice {
 public:
  // False while the back-end has nothing to offer (no ASIO driver installed):
  // it cannot be chosen.
  virtual bool offersChoice() = 0;
  // True when each card side chooses an entry of its own (a playback and a
  // capture device); false when one entry serves both sides (one driver).
  virtual bool choosesPerSide() = 0;
  // The entries of `side` (card_side::kOutput or kInput) in the order the
  // user sees them. A back-end that enumerates its devices does so afresh
  // here, and keeps this listing for chooseEntry.
  virtual void listEntries(int32_t side, ChoiceEntries& entries) = 0;

  enum class Chosen {
    kRefused,     // no such entry, or not now (the card streams)
    kAtNextStart, // recorded: the device is opened at the next start
    kCardChanged, // the card in use changed at once: its channels, rates
                  // and frame size may differ, and the host is to be told
  };
  // Uses entry `position` of the last listing of `side`.
  virtual Chosen chooseEntry(int32_t side, int position) = 0;

  // The identity of `side`'s entry in use as the settings record keeps it:
  // exactly `size` bytes, zero-filled after the identity.
  virtual void savedIdentity(int32_t side, uint8_t* bytes, int size) = 0;
  // Uses what a saved record names for `side`. The bytes are outside input:
  // nothing past `size` is read, and a text need not be terminated.
  virtual void chooseByIdentity(int32_t side, const uint8_t* bytes, int size) = 0;

 protected:
  ~DeviceChoice() = default;
};

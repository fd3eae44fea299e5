// How the plug-in offers each back-end: its choice of the host's Driver
// property, its radio in the settings dialog, and where the settings record
// keeps the entries chosen through its DeviceChoice. One line a back-end;
// the drivers' own table (drivers/driver_state.cpp) makes, ends and names
// them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drivers/generic_driver.h"
#include "plugin/host_protocol.h"
#include "resources/resource_ids.h"

struct BackEndOffer {
  int32_t kind;            // also the Driver choice's value: its address is handed to the host
  const char* choiceText;  // the host's Driver property
  int radioId;             // the dialog's radio for it
  // Where the record keeps the identity of each card side's entry; the same
  // field for both sides when one entry serves both. identityBytes 0: none.
  size_t outputIdentity;
  size_t inputIdentity;
  int32_t identityBytes;
  // The record keeps its frame size and rate (and, restored with them, the
  // instance's role).
  bool keepsShape;
};

// In the order of the host's Driver choices, which end with "None".
inline constexpr BackEndOffer kBackEndOffers[] = {
    {driver_kind::kASIO, "ASIO", IDC_ASIO, offsetof(SettingsRecord, asioDriverName),
     offsetof(SettingsRecord, asioDriverName), sizeof(SettingsRecord::asioDriverName), false},
    {driver_kind::kDirectSound, "DIRECTSOUND", IDC_DIRECTSOUND,
     offsetof(SettingsRecord, playbackDevice), offsetof(SettingsRecord, captureDevice),
     sizeof(SettingsRecord::playbackDevice), true},
#ifdef SONBRIDGE_TEST_BACK_END
    // The test build's own back-end: no record field of its own.
    {SONBRIDGE_TEST_BACK_END, "TEST", SONBRIDGE_TEST_BACK_END_RADIO, 0, 0, 0, false},
#endif
};

inline constexpr int kBackEndOfferCount =
    static_cast<int>(sizeof kBackEndOffers / sizeof kBackEndOffers[0]);

// The record has one pair of frame-size and rate fields.
constexpr int shapeKeepers() {
  int count = 0;
  for (const BackEndOffer& offer : kBackEndOffers) count += offer.keepsShape ? 1 : 0;
  return count;
}
static_assert(shapeKeepers() <= 1, "one back-end's frame size and rate fit the record");

// The offer of `kind`, or null.
inline const BackEndOffer* offerOfKind(int32_t kind) {
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (offer.kind == kind) return &offer;
  }
  return nullptr;
}

// The offer whose radio has control id `radioId`, or null.
inline const BackEndOffer* offerOfRadio(int radioId) {
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (offer.radioId == radioId) return &offer;
  }
  return nullptr;
}

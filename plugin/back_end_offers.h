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
  // instance's role). Back-ends that keep them share the record's fields:
  // the kind in force writes them.
  bool keepsShape;
  // The host's Driver choice comes after "None": the host's list had its
  // "None" before this back-end was offered, and the choices keep their places.
  bool listedAfterNone;
  // The check box of the back-end's mode switch (GenericDriver::modeSwitch),
  // or 0; the switch is kept in bit 0 of the record's last word.
  int switchId;
};

// In the order of the host's Driver choices, which end with "None".
inline constexpr BackEndOffer kBackEndOffers[] = {
    {driver_kind::kASIO, "ASIO", IDC_ASIO, offsetof(SettingsRecord, asioDriverName),
     offsetof(SettingsRecord, asioDriverName), sizeof(SettingsRecord::asioDriverName), false,
     false, 0},
    {driver_kind::kDirectSound, "DIRECTSOUND", IDC_DIRECTSOUND,
     offsetof(SettingsRecord, playbackDevice), offsetof(SettingsRecord, captureDevice),
     sizeof(SettingsRecord::playbackDevice), true, false, 0},
#ifdef SONBRIDGE_TEST_BACK_END
    // The test build's own back-end: no record field of its own.
    {SONBRIDGE_TEST_BACK_END, "TEST", SONBRIDGE_TEST_BACK_END_RADIO, 0, 0, 0, false, false, 0},
#endif
    // The endpoints' GUIDs in DirectSound's fields: on Windows an endpoint's
    // PKEY_AudioEndpoint_GUID is its DirectSound device's identifier.
    {driver_kind::kWASAPI, "WASAPI", IDC_WASAPI, offsetof(SettingsRecord, playbackDevice),
     offsetof(SettingsRecord, captureDevice), sizeof(SettingsRecord::playbackDevice), true, true,
     IDC_EXCLUSIVE},
};

inline constexpr int kBackEndOfferCount =
    static_cast<int>(sizeof kBackEndOffers / sizeof kBackEndOffers[0]);

// Saving and restoring write and read each identity inside the record the
// host keeps: a line whose field reaches past it does not build.
constexpr bool identitiesInRecord() {
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (offer.identityBytes < 0) return false;
    const size_t bytes = static_cast<size_t>(offer.identityBytes);
    if (offer.outputIdentity + bytes > sizeof(SettingsRecord)) return false;
    if (offer.inputIdentity + bytes > sizeof(SettingsRecord)) return false;
  }
  return true;
}
static_assert(identitiesInRecord(), "every identity lies inside the settings record");

// Two offers whose identities share record bytes.
constexpr bool identitiesOverlap(const BackEndOffer& a, const BackEndOffer& b) {
  auto meets = [](size_t x, size_t y, int32_t bytes) { return x < y + bytes && y < x + bytes; };
  return a.identityBytes > 0 && b.identityBytes > 0 && a.identityBytes == b.identityBytes &&
         (meets(a.outputIdentity, b.outputIdentity, a.identityBytes) ||
          meets(a.outputIdentity, b.inputIdentity, a.identityBytes) ||
          meets(a.inputIdentity, b.outputIdentity, a.identityBytes) ||
          meets(a.inputIdentity, b.inputIdentity, a.identityBytes));
}

// The offer of `kind`, or null.
inline const BackEndOffer* offerOfKind(int32_t kind) {
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (offer.kind == kind) return &offer;
  }
  return nullptr;
}

// The offer whose mode switch's check box has control id `id`, or null.
inline const BackEndOffer* offerOfSwitch(int id) {
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (offer.switchId && offer.switchId == id) return &offer;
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

// What a settings record the host handed back asks of an instance, read from
// the record's bytes alone. The record is outside input: each field is taken
// as it lies, the driver name ends inside its field, and a kind, a role or a
// bit the plug-in does not know asks for nothing. LoadSettings applies the
// request to the back-ends and the instance.
#pragma once

#include <cstdint>

#include "plugin/back_end_offers.h"
#include "plugin/host_protocol.h"

namespace record_request {
constexpr int32_t kNoRole = -1;
}

struct RecordRequest {
  int32_t kind = 0;                   // as the record says, known or not
  bool known = false;                 // a back-end of the plug-in's, or none
  const BackEndOffer* offer = nullptr;  // the kind's offer; null for none or unknown
  bool modeSwitch = false;            // bit 0 of the last word, for an offer with a switch
  bool shape = false;                 // the offer keeps frame size and rate: both asked for
  int32_t frames = 0;
  int32_t rate = 0;
  // A card side the record asks the instance to take (with the shape only),
  // or record_request::kNoRole.
  int32_t role = record_request::kNoRole;
  // The offer's identity bytes inside the record, or null; the same bytes
  // for both sides when one entry serves both.
  const uint8_t* outputIdentity = nullptr;
  const uint8_t* inputIdentity = nullptr;
  int32_t identityBytes = 0;
};

// Ends the driver name inside its field (a host may hand back any bytes) and
// reads what the record asks for. The request points into `record`.
RecordRequest readSettingsRecord(SettingsRecord& record);

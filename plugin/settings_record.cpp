#include "plugin/settings_record.h"

#include "drivers/driver_state.h"
#include "plugin/process_state.h"

RecordRequest readSettingsRecord(SettingsRecord& record) {
  record.asioDriverName[sizeof record.asioDriverName - 1] = '\0';

  RecordRequest request;
  request.kind = record.driverKind;
  request.known = isBackEnd(request.kind) || request.kind == driver_kind::kNone;
  if (!request.known) return request;
  const BackEndOffer* offer = offerOfKind(request.kind);
  request.offer = offer;
  if (!offer) return request;

  request.modeSwitch = offer->switchId != 0 && (record.reserved & 1) != 0;
  if (offer->keepsShape) {
    request.shape = true;
    request.frames = record.dsFrameSize;
    request.rate = record.dsSampleRate;
    if (record.role == instance_role::kCardOutput || record.role == instance_role::kCardInput) {
      request.role = record.role;
    }
  }
  if (offer->identityBytes > 0) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    request.outputIdentity = bytes + offer->outputIdentity;
    request.inputIdentity = bytes + offer->inputIdentity;
    request.identityBytes = offer->identityBytes;
  }
  return request;
}

// The WASAPI back-end's choice: "Default" (the system's default endpoint,
// followed when it changes), then the render endpoints for the card output
// side and the capture endpoints for the input side. A choice is only
// recorded; the next start opens it. The settings record keeps each side's
// endpoint by its PKEY_AudioEndpoint_GUID.
#include <algorithm>
#include <memory>
#include <cstring>

#include "drivers/card_client.h"
#include "drivers/wasapi/wasapi_devices.h"
#include "drivers/wasapi/wasapi_driver.h"
#include "drivers/wasapi/wasapi_stream.h"

namespace {

constexpr int kMostEndpoints = ChoiceEntries::kMost - 1;  // after "Default"

bool validSide(int32_t side) { return side == card_side::kOutput || side == card_side::kInput; }
EDataFlow flowOf(int32_t side) { return side == card_side::kOutput ? eRender : eCapture; }

void copyName(char (&to)[ChoiceEntries::kNameBytes], const wchar_t* name) {
  const int written = WideCharToMultiByte(CP_ACP, 0, name, -1, to, sizeof to, nullptr, nullptr);
  if (written <= 0) to[0] = '\0';
  to[sizeof to - 1] = '\0';
}

}  // namespace

void WasapiDriver::listEntries(int32_t side, ChoiceEntries& entries) {
  entries.count = 0;
  entries.chosen = -1;
  if (!validSide(side)) return;
  // Each listing its own: dialogs of two sides may list on two threads at once.
  std::unique_ptr<WasapiEndpoint[]> found(new (std::nothrow) WasapiEndpoint[kMostEndpoints]);
  if (!found) return;
  const int total = listWasapiEndpoints(flowOf(side), role, found.get(), kMostEndpoints);
  const int count = std::min(std::max(total, 0), kMostEndpoints);

  std::memcpy(entries.names[0], "Default", sizeof "Default");
  GUID ids[ChoiceEntries::kMost] = {};
  for (int i = 0; i < count; ++i) {
    copyName(entries.names[i + 1], found[i].name);
    ids[i + 1] = found[i].guid;
  }
  entries.count = count + 1;
  const GUID& inUse = side == card_side::kOutput ? renderEndpoint : captureEndpoint;
  for (int i = 0; i < entries.count && entries.chosen < 0; ++i) {
    if (IsEqualGUID(ids[i], inUse)) entries.chosen = i;
  }

  AcquireSRWLockExclusive(&listingLock_);
  Listing& listed = listed_[side == card_side::kOutput ? 0 : 1];
  listed.count = entries.count;
  std::copy(ids, ids + entries.count, listed.ids);
  ReleaseSRWLockExclusive(&listingLock_);
}

DeviceChoice::Chosen WasapiDriver::chooseEntry(int32_t side, int position) {
  if (!validSide(side)) return Chosen::kRefused;
  AcquireSRWLockExclusive(&listingLock_);
  const Listing& listed = listed_[side == card_side::kOutput ? 0 : 1];
  const bool found = position >= 0 && position < listed.count;
  if (found) (side == card_side::kOutput ? renderEndpoint : captureEndpoint) = listed.ids[position];
  ReleaseSRWLockExclusive(&listingLock_);
  return found ? Chosen::kAtNextStart : Chosen::kRefused;
}

void WasapiDriver::savedIdentity(int32_t side, uint8_t* bytes, int size) {
  if (!bytes || size <= 0) return;
  std::memset(bytes, 0, size);
  const GUID& endpoint = side == card_side::kOutput ? renderEndpoint : captureEndpoint;
  std::memcpy(bytes, &endpoint, std::min(static_cast<size_t>(size), sizeof endpoint));
}

// A saved endpoint that is no longer there gives way to the default device.
void WasapiDriver::chooseByIdentity(int32_t side, const uint8_t* bytes, int size) {
  if (!bytes || size < static_cast<int>(sizeof(GUID)) || !validSide(side)) return;
  GUID saved;
  std::memcpy(&saved, bytes, sizeof saved);
  if (!isNullGuid(saved)) {
    std::unique_ptr<WasapiEndpoint[]> found(new (std::nothrow) WasapiEndpoint[kMostEndpoints]);
    if (!found) return;  // the choice stays as it was
    const int count = std::min(
        listWasapiEndpoints(flowOf(side), role, found.get(), kMostEndpoints), kMostEndpoints);
    bool present = false;
    for (int i = 0; i < count && !present; ++i) present = IsEqualGUID(found[i].guid, saved);
    if (!present) saved = GUID{};
  }
  (side == card_side::kOutput ? renderEndpoint : captureEndpoint) = saved;
}

bool WasapiDriver::setModeSwitch(bool on) {
  releaseEndedRun();
  if (running) return false;
  exclusive = on;
  return true;
}

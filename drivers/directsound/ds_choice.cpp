// The DirectSound back-end's choice: the devices DirectSound enumerates,
// playback devices for the card output side and capture devices for the
// input side, each side with a device of its own. A chosen device is only
// recorded; the next start opens it.
#include <algorithm>
#include <cstring>

#include "drivers/card_client.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/directsound/dsound_api.h"

namespace {

// One enumeration, in DirectSound's order.
struct Enumeration {
  ChoiceEntries& entries;
  GUID ids[ChoiceEntries::kMost];
};

BOOL CALLBACK addDevice(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  Enumeration& found = *static_cast<Enumeration*>(context);
  const int at = found.entries.count;
  if (at >= ChoiceEntries::kMost) return FALSE;
  found.ids[at] = guid ? *guid : GUID{};  // none: the default device
  const char* text = description ? description : "";
  const size_t length = strnlen(text, ChoiceEntries::kNameBytes - 1);
  std::memcpy(found.entries.names[at], text, length);
  found.entries.names[at][length] = '\0';
  found.entries.count = at + 1;
  return TRUE;
}

bool sameDevice(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

DSDriver::DeviceIds& DSDriver::listedFor(int32_t side) {
  return listed_[side == card_side::kOutput ? 0 : 1];
}

// The user sees the devices in the reverse of DirectSound's order, the
// default device ("Primary Sound Driver", enumerated first) last.
void DSDriver::listEntries(int32_t side, ChoiceEntries& entries) {
  entries.count = 0;
  entries.chosen = -1;
  if (side != card_side::kOutput && side != card_side::kInput) return;
  Enumeration found{entries, {}};
  const DirectSoundApi& api = directSoundApi();
  (side == card_side::kOutput ? api.enumerateA : api.captureEnumerateA)(addDevice, &found);

  const int count = entries.count;
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    char swapped[ChoiceEntries::kNameBytes];
    std::memcpy(swapped, entries.names[i], sizeof swapped);
    std::memcpy(entries.names[i], entries.names[j], sizeof swapped);
    std::memcpy(entries.names[j], swapped, sizeof swapped);
    std::swap(found.ids[i], found.ids[j]);
  }
  const GUID& inUse = side == card_side::kOutput ? playbackDevice : captureDevice;
  for (int i = 0; i < count && entries.chosen < 0; ++i) {
    if (sameDevice(found.ids[i], inUse)) entries.chosen = i;
  }

  AcquireSRWLockExclusive(&listingLock_);
  DeviceIds& listed = listedFor(side);
  listed.count = count;
  std::copy(found.ids, found.ids + count, listed.ids);
  ReleaseSRWLockExclusive(&listingLock_);
}

DeviceChoice::Chosen DSDriver::chooseEntry(int32_t side, int position) {
  if (side != card_side::kOutput && side != card_side::kInput) return Chosen::kRefused;
  AcquireSRWLockExclusive(&listingLock_);
  const DeviceIds& listed = listedFor(side);
  const bool listedPosition = position >= 0 && position < listed.count;
  if (listedPosition) {
    (side == card_side::kOutput ? playbackDevice : captureDevice) = listed.ids[position];
  }
  ReleaseSRWLockExclusive(&listingLock_);
  return listedPosition ? Chosen::kAtNextStart : Chosen::kRefused;
}

bool DSDriver::listedDevice(int32_t side, int position, GUID& device) {
  if (side != card_side::kOutput && side != card_side::kInput) return false;
  AcquireSRWLockExclusive(&listingLock_);
  const DeviceIds& listed = listedFor(side);
  const bool found = position >= 0 && position < listed.count;
  if (found) device = listed.ids[position];
  ReleaseSRWLockExclusive(&listingLock_);
  return found;
}

void DSDriver::savedIdentity(int32_t side, uint8_t* bytes, int size) {
  if (!bytes || size <= 0) return;
  std::memset(bytes, 0, size);
  const GUID& device = side == card_side::kOutput ? playbackDevice : captureDevice;
  std::memcpy(bytes, &device, std::min(static_cast<size_t>(size), sizeof device));
}

// Any 16 bytes are taken, as the user's choice of a device would be: one
// that is no longer there is selected in no listing, and the probe and the
// start deal with it as with a device that went away.
void DSDriver::chooseByIdentity(int32_t side, const uint8_t* bytes, int size) {
  if (!bytes || size < static_cast<int>(sizeof(GUID))) return;
  if (side != card_side::kOutput && side != card_side::kInput) return;
  std::memcpy(side == card_side::kOutput ? &playbackDevice : &captureDevice, bytes, sizeof(GUID));
}

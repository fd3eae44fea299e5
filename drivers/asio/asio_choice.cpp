// The ASIO back-end's choice: the installed drivers by name, in the
// installed order; one driver serves both card sides. Choosing one loads and
// reads it at once, so the card in use may change with every choice.
#include <algorithm>
#include <cstring>

#include "drivers/asio/asio_driver.h"

bool ASIODriver::offersChoice() { return driverCount > 0; }

void ASIODriver::listEntries(int32_t, ChoiceEntries& entries) {
  entries.count = 0;
  entries.chosen = -1;
  if (!driverNames) return;
  const int count = std::min(driverCount, ChoiceEntries::kMost);
  for (int i = 0; i < count; ++i) {
    const char* name = driverNames[i];
    if (name[0] == '\0') break;
    const size_t length = strnlen(name, kDriverNameBytes - 1);
    std::memcpy(entries.names[i], name, length);
    entries.names[i][length] = '\0';
    if (i == driverIndex) entries.chosen = i;
    entries.count = i + 1;
  }
}

// Told as a change even when the driver stays (refused while it streams, or
// the one in use chosen again): the host then hears what is in force.
DeviceChoice::Chosen ASIODriver::chooseEntry(int32_t, int position) {
  selectDriver(position);
  return Chosen::kCardChanged;
}

void ASIODriver::savedIdentity(int32_t, uint8_t* bytes, int size) {
  getDriverName(reinterpret_cast<char*>(bytes), size);
}

void ASIODriver::chooseByIdentity(int32_t, const uint8_t* bytes, int size) {
  char name[kDriverNameBytes + 1] = {};
  if (bytes && size > 0) {
    const size_t most = std::min(static_cast<size_t>(size), sizeof name - 1);
    std::memcpy(name, bytes, strnlen(reinterpret_cast<const char*>(bytes), most));
  }
  // A saved name longer than any installed one matches none: the first
  // driver is used, as for any unknown name.
  if (bytes && size > kDriverNameBytes && strnlen(reinterpret_cast<const char*>(bytes), size) >= sizeof name - 1) {
    name[0] = '\0';
  }
  selectDriverByName(name);
}

bool ASIODriver::troubleCount(Trouble trouble, int32_t& count) {
  if (trouble == Trouble::kResyncRequests) {
    count = resyncRequestCount();
    return true;
  }
  if (trouble == Trouble::kPositionJumps) {
    count = positionJumpCount();
    return true;
  }
  return false;
}

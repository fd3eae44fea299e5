// The list of installed ASIO drivers, read from the registry, and the one
// driver loaded from it at a time. Every driver call of the back-end goes
// through loadedDriverInterface.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "drivers/asio/asio_interface.h"
#include "drivers/asio/asio_registry.h"

namespace asio_catalog_error {
constexpr int kMissingArgument = -5001;
constexpr int kAlreadyInstantiated = -5002;
constexpr int kNoEntry = -5003;
}  // namespace asio_catalog_error

constexpr int kCatalogNameBytes = asio_registry::kNameBytes;
// Names as the catalogue gives them out and compares them: 31 characters.
constexpr int kCatalogGivenNameBytes = asio_registry::kGivenNameBytes;

struct ASIOCatalogEntry {
  int32_t position;
  CLSID classId;  // all zero when the registry's text does not parse
  char name[kCatalogNameBytes];
  IASIO* driverInterface;  // the entry's own reference while loaded
  ASIOCatalogEntry* next;
};

class ASIODriverCatalog {
 public:
  // Reads the registry. Drivers are made and released on the driver thread.
  ASIODriverCatalog();
  ~ASIODriverCatalog();
  ASIODriverCatalog(const ASIODriverCatalog&) = delete;
  ASIODriverCatalog& operator=(const ASIODriverCatalog&) = delete;

  int getCount() const { return count; }
  int getEntryName(int position, char* buffer, int size) const;
  // Fills names[0 .. min(count, max) - 1], 32 bytes each; returns how many.
  int getNames(char* const* names, int max) const;
  int openEntry(int position, IASIO** driver);
  int closeEntry(int position);
  void unloadCurrent();
  // Gives up the loaded driver without releasing it: the caller owns its
  // reference from here on. Null when none is loaded.
  IASIO* detachCurrent();
  bool loadByName(const char* name);

  ASIOCatalogEntry* head;
  int32_t count;
  int32_t currentIndex;  // -1 = no driver loaded

 private:
  ASIOCatalogEntry* entryAt(int position) const;
};

// Built by the first loadDriverByName; destroyed by destroyASIOCatalog.
extern ASIODriverCatalog* asioCatalog;
// The loaded driver, or null. Read by the driver's thread and the host's
// processing as well (getSamplePosition, outputReady).
extern std::atomic<IASIO*> loadedDriverInterface;

bool loadDriverByName(const char* name);
// Releases a driver still held.
void destroyASIOCatalog();

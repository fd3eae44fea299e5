/*
 * Builds a linked list of the registered ASIO drivers and keeps at most one of them loaded for the
 * back-end. Loading by name finds the entry, releases the driver held so far, creates the new COM
 * object on the driver thread and then publishes it in loadedDriverInterface. An entry's
 * driverInterface holds the reference, while the global is a plain copy of that pointer and must
 * be cleared before the release. currentIndex ties the two together, so closing or detaching has
 * to keep all three in step.
 */
#include "drivers/asio/asio_catalog.h"

#include <objbase.h>

#include <cstring>
#include <new>

#include "drivers/asio/asio_registry.h"
#include "drivers/asio/driver_thread.h"

ASIODriverCatalog* asioCatalog = nullptr;
std::atomic<IASIO*> loadedDriverInterface{nullptr};

namespace {

constexpr int kClassIdChars = 100;

// The result is zeroed first and the parse goes to a separate variable, so text that is too long
// for the wide buffer or malformed yields an all-zero identifier, never a half-written one.
CLSID parseClassId(const char* text) {
  CLSID id;
  std::memset(&id, 0, sizeof id);
  wchar_t wide[kClassIdChars];
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kClassIdChars) == 0) return id;
  CLSID parsed;
  if (SUCCEEDED(CLSIDFromString(wide, &parsed))) id = parsed;
  return id;
}

// The name field holds the registration's listed name, as the registry
// reader gives it.
void appendRegistration(const asio_registry::Registration& registration, void* context) {
  ASIODriverCatalog& catalog = *static_cast<ASIODriverCatalog*>(context);
  ASIOCatalogEntry* entry = new (std::nothrow) ASIOCatalogEntry();
  if (!entry) return;
  entry->classId = parseClassId(registration.classId);
  asio_registry::listedName(registration, entry->name);

  // Walking the address of each link lets an empty list and a filled one share the same append.
  // The position is the number of links passed: with two entries present the new one gets 2.
  ASIOCatalogEntry** tail = &catalog.head;
  int32_t position = 0;
  while (*tail) {
    tail = &(*tail)->next;
    ++position;
  }
  entry->position = position;
  *tail = entry;
}

}  // namespace

// Reading the list needs no COM: the calling thread's COM stays as it is.
ASIODriverCatalog::ASIODriverCatalog() : head(nullptr), count(0), currentIndex(-1) {
  asio_registry::forEachRegistration(&appendRegistration, this);
  for (ASIOCatalogEntry* entry = head; entry; entry = entry->next) ++count;
}

ASIODriverCatalog::~ASIODriverCatalog() {
  if (count == 0) return;
  // Every driver is closed before any node is freed, because closeEntry finds its entry by walking
  // this same list.
  for (ASIOCatalogEntry* entry = head; entry; entry = entry->next) closeEntry(entry->position);
  while (head) {
    ASIOCatalogEntry* next = head->next;
    delete head;
    head = next;
  }
}

ASIOCatalogEntry* ASIODriverCatalog::entryAt(int position) const {
  for (ASIOCatalogEntry* entry = head; entry; entry = entry->next) {
    if (entry->position == position) return entry;
  }
  return nullptr;
}

int ASIODriverCatalog::getEntryName(int position, char* buffer, int size) const {
  if (!buffer || size <= 0) return asio_catalog_error::kMissingArgument;
  const ASIOCatalogEntry* entry = entryAt(position);
  if (!entry) return asio_catalog_error::kNoEntry;
  copyShortenedName(entry->name, buffer, size);
  return 0;
}

int ASIODriverCatalog::getNames(char* const* names, int max) const {
  // With 5 entries and a max of 3 this gives 3; a negative max skips the loop and is returned as
  // 0.
  const int given = count < max ? count : max;
  for (int position = 0; position < given; ++position) {
    getEntryName(position, names[position], kCatalogGivenNameBytes);
  }
  return given < 0 ? 0 : given;
}

// Only creates the object and stores its reference in the entry; loadByName does the publishing.
// Failures come back as a catalogue error or an HRESULT, so callers test for 0.
int ASIODriverCatalog::openEntry(int position, IASIO** driver) {
  if (!driver) return asio_catalog_error::kMissingArgument;
  ASIOCatalogEntry* entry = entryAt(position);
  if (!entry) return asio_catalog_error::kNoEntry;
  if (entry->driverInterface) return asio_catalog_error::kAlreadyInstantiated;
  // ASIO drivers expect their class identifier as the interface identifier.
  // The driver lives in the driver thread's apartment, where every later
  // call reaches it.
  void* created = nullptr;
  HRESULT result = E_FAIL;
  const CLSID classId = entry->classId;
  if (!driver_thread::run([&] {
        result = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, &created);
      })) {
    return E_FAIL;
  }
  if (FAILED(result)) return result;
  if (!created) return E_POINTER;
  entry->driverInterface = static_cast<IASIO*>(created);
  *driver = entry->driverInterface;
  return 0;
}

int ASIODriverCatalog::closeEntry(int position) {
  ASIOCatalogEntry* entry = entryAt(position);
  if (!entry || !entry->driverInterface) return 0;
  IASIO* const released = entry->driverInterface;
  entry->driverInterface = nullptr;
  // Nothing may call through the pointer once its reference is gone.
  IASIO* expected = released;
  // The exchange clears the global only if it still names this driver, so closing one entry leaves
  // another's published pointer alone.
  loadedDriverInterface.compare_exchange_strong(expected, nullptr);
  driver_thread::run([released] { released->Release(); });
  return 0;
}

IASIO* ASIODriverCatalog::detachCurrent() {
  ASIOCatalogEntry* entry = currentIndex != -1 ? entryAt(currentIndex) : nullptr;
  currentIndex = -1;
  if (!entry || !entry->driverInterface) return nullptr;
  IASIO* const detached = entry->driverInterface;
  // With the entry emptied, neither a later close nor the destructor releases the reference the
  // caller now owns.
  entry->driverInterface = nullptr;
  IASIO* expected = detached;
  loadedDriverInterface.compare_exchange_strong(expected, nullptr);
  return detached;
}

void ASIODriverCatalog::unloadCurrent() {
  if (currentIndex != -1) closeEntry(currentIndex);
  currentIndex = -1;
}

// False does not mean that nothing is loaded: an unknown name leaves the current driver untouched,
// and a failed open may have brought the previous one back.
bool ASIODriverCatalog::loadByName(const char* name) {
  if (!name) return false;
  char entryName[kCatalogGivenNameBytes];
  for (int position = 0; position < count; ++position) {
    if (getEntryName(position, entryName, sizeof entryName) != 0) continue;
    if (std::strcmp(entryName, name) != 0) continue;

    char previous[kCatalogGivenNameBytes] = "";
    if (currentIndex != -1) getEntryName(currentIndex, previous, sizeof previous);
    // Unloading comes first because openEntry refuses an entry that still holds a driver, as when
    // the current name is loaded again.
    unloadCurrent();

    IASIO* driver = nullptr;
    if (openEntry(position, &driver) == 0) {
      loadedDriverInterface = driver;
      currentIndex = position;
      return true;
    }
    loadedDriverInterface = nullptr;
    // Try to get the previous driver back. With nothing loaded now, that
    // attempt cannot recurse further.
    if (previous[0] != '\0' && std::strcmp(previous, entryName) != 0) loadByName(previous);
    return false;
  }
  return false;
}

// The registry is read only when the catalogue is built, so a later change in installed drivers
// shows up after destroyASIOCatalog and the next load.
bool loadDriverByName(const char* name) {
  if (!asioCatalog) asioCatalog = new (std::nothrow) ASIODriverCatalog();
  if (!asioCatalog) return false;
  return asioCatalog->loadByName(name);
}

void destroyASIOCatalog() {
  delete asioCatalog;
  asioCatalog = nullptr;
  loadedDriverInterface = nullptr;
}

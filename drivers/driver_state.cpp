#include "drivers/driver_state.h"

#include "drivers/asio/asio_driver.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/generic_driver.h"

DSDriver* sharedDSDriver = nullptr;
ASIODriver* sharedASIODriver = nullptr;
std::atomic<int32_t> activeDriverKind{driver_kind::kNone};
std::atomic<ASIODriver*> asioCallbackTarget{nullptr};

GenericDriver* activeDriver() {
  const int32_t kind = activeDriverKind.load();
  if (kind == driver_kind::kDirectSound) return sharedDSDriver;
  if (kind == driver_kind::kASIO) return sharedASIODriver;
  return nullptr;
}

CardPort* activePort() {
  const int32_t kind = activeDriverKind.load();
  if (kind == driver_kind::kDirectSound) return sharedDSDriver;
  if (kind == driver_kind::kASIO) return sharedASIODriver;
  return nullptr;
}

#include "drivers/driver_state.h"

#include "drivers/generic_driver.h"

DSDriver* sharedDSDriver = nullptr;
ASIODriver* sharedASIODriver = nullptr;
std::atomic<int32_t> activeDriverKind{driver_kind::kNone};
std::atomic<ASIODriver*> asioCallbackTarget{nullptr};

// Process-wide state of the plug-in module, shared by every instance.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "plugin/host_protocol.h"

// The module's own instance handle, for loading the dialog template.
extern HINSTANCE moduleInstance;

// The callback of the first instance ever created; the back-ends' threads send
// their messages (22, 141, 152) through it with no instance. Never cleared.
extern std::atomic<HostCallback> sharedHostCallback;

extern std::atomic<int32_t> liveInstanceCount;

// Bit r is set while an instance holds role r. Read by the DirectSound service
// threads at every block.
extern std::atomic<int32_t> RoleMask;

namespace instance_role {
constexpr int32_t kCardOutput = 0;  // input pins feed the card's outputs
constexpr int32_t kCardInput = 1;   // the card's inputs come out on the output pins
}  // namespace instance_role

// Sends a message with no instance through sharedHostCallback; 0 when none is set.
int32_t sendToSharedHost(int32_t code, int32_t arg, intptr_t value);

// The module that holds this code: recorded at attach for the DLL, looked up
// from a code address when the code is linked into an executable.
HINSTANCE currentModule();

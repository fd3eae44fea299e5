// Text the tool writes for the user: printf-style lines, and the system's
// own words for an error code.
#pragma once

#include <windows.h>

#include <string>

namespace sonbridge_host {

// printf into a string of at most 511 bytes; empty when the pattern fails.
std::string format(const char* pattern, ...);

// The system's message for `error`, without its closing full stop, spaces
// and line end; empty when the system has none.
std::string systemText(DWORD error);

}  // namespace sonbridge_host

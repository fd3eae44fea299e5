// Why an installed ASIO driver does not open, or opens and never streams,
// asked of the driver itself: the plug-in's interface tells the host only
// that it has no figures, or sends no trigger. The driver is created and
// walked through the calls the plug-in makes, in its order, up to the first
// that fails; a driver's own error text comes with it.
//
// Run only when the plug-in holds no driver (after it probed, or after the
// run stopped), as some drivers allow one instance at a time.
#pragma once

#include <string>

namespace sonbridge_host {

enum class ASIOWalk {
  kSetUp,      // creation, init, channels, buffer size, rate, sample types
  kStreaming,  // and then createBuffers and start (stopped and disposed again)
};

// The reason, such as "createBuffers failed (-999, hardware malfunction):
// \"...\"", or empty when every call of the walk succeeded.
std::string diagnoseASIODriver(const std::string& listedName, ASIOWalk walk);

// "-999, hardware malfunction".
std::string asioErrorText(long error);

}  // namespace sonbridge_host

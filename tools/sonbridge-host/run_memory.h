// What a run's buffers take, known before anything is allocated: the
// processing loop's doubles for the pins in use and the recording's ring.
// A frame size the tool cannot hold (from the command line, a settings
// record or a driver's own buffer size) is refused, not met with an abort.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/sonbridge-host/configure.h"
#include "tools/sonbridge-host/exit_codes.h"

namespace sonbridge_host {

// Well inside a 32-bit process, beside the plug-in's own buffers and a
// --play file of up to 256 MiB.
constexpr size_t kMaxRunBufferBytes = size_t{256} << 20;

// Frames the recording's ring holds: a few blocks, and two seconds
// whatever the block, since the main thread drains it every poll.
int64_t captureRingFrames(const Configuration& config);

// Bytes of the loop's buffers and the ring for this configuration.
int64_t runBufferBytes(const Configuration& config, bool loopback, bool recording);

// The longest frame the loop makes room for when it follows the frame
// sizes a driver changes to during the run: the largest buffer ASIO drivers
// offer, within the budget, and never less than the frame size in force.
int32_t followedFrameCapacity(const Configuration& config, bool loopback);

// False, with exit code 5 and the figures, when they exceed the budget.
bool checkRunFits(const Configuration& config, bool loopback, bool recording, Failure& failure);

}  // namespace sonbridge_host

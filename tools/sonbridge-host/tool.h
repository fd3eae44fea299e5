// sonbridge-host from parsed options to exit code: read the files, load the
// plug-in, create and configure the sides, run, write the recording and the
// settings, print the summary. Tests call it in-process with their own
// stop flag and output files.
#pragma once

#include <atomic>

#include "tools/sonbridge-host/options.h"
#include "tools/sonbridge-host/run_session.h"

namespace sonbridge_host {

int runTool(const Options& options, const Terminal& terminal, const std::atomic<bool>& stopRequested);

}  // namespace sonbridge_host

// What the parts of the test driver DLL share among themselves.
#pragma once

#include <windows.h>

#include <vector>

#include "tests/asio/test_driver/test_driver_control.h"

namespace test_driver {

Control& control();
HINSTANCE driverModule();

// One line of the call log, printf-style, at most kLogTextBytes - 1 chars.
void logCall(int classIndex, const char* format, ...);
void clearLog();

// A top-level window with the vendor panel's title, on the calling thread,
// that destroys itself openMs after; closeAllPanels destroys those still
// open on the calling thread.
void openPanel(int classIndex, int openMs);
void closeAllPanels();

// Where a class's output is kept (sized at createBuffers, read by the
// tests after the run) and each switch's duration is recorded.
std::vector<char>& captureStore(int classIndex, int channel);
void recordDuration(double microseconds);
void recordLateness(double microseconds);
void clearDurations();

// The IASIO object of one class; starts with one reference.
IASIO* createTestASIO(int classIndex);

}  // namespace test_driver

// What sonbridge-host's exit code tells a script. --help prints the same list.
#pragma once

#include <string>

namespace sonbridge_host {
namespace exit_code {

constexpr int kDone = 0;            // also a run ended by Ctrl+C or by closing the dialogs
constexpr int kStreamFailed = 1;    // no trigger arrived though the driver takes every call,
                                    // or the triggers stopped
constexpr int kUsage = 2;           // the command line is wrong (also one file read and written)
constexpr int kPlugin = 3;          // missing, unloadable or not a Sonbridge plug-in
constexpr int kNotInstalled = 4;    // driver or device name the plug-in does not list
constexpr int kRefused = 5;         // rate or frame size the back-end does not take, or a frame
                                    // size whose buffers the tool cannot hold
constexpr int kCannotOpen = 6;      // the chosen driver or device cannot be opened: a call of
                                    // the driver's fails, or no sample type can be moved
constexpr int kFile = 7;            // a WAV or settings file cannot be read or written
constexpr int kMeasurement = 8;     // --latency heard none of its impulses come back, or
                                    // --verify found frames not as they were sent
constexpr int kUnknownBackEnd = 9;  // a --load record names a back-end the plug-in does not have

}  // namespace exit_code

// A failure on its way to the user: the message and the exit code it ends with.
struct Failure {
  int exitCode = exit_code::kDone;
  std::string message;
};

}  // namespace sonbridge_host

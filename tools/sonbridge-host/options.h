// The command line of sonbridge-host: what the user asked for, checked for
// consistency before anything is loaded. Pure: no file, no window, no plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonbridge_host {

enum class BackEnd { kUnset, kASIO, kDirectSound, kWASAPI };

struct Options {
  bool help = false;
  bool version = false;
  bool list = false;
  bool json = false;  // --list as one JSON object
  std::string pluginPath;  // empty: sonbridge.dll beside the executable
  BackEnd backEnd = BackEnd::kUnset;
  std::string driver;                // ASIO driver, by name
  std::vector<std::string> devices;  // --device values, as given (one or two)
  // The DirectSound devices by side, once the command line is read: from
  // --play-device and --record-device, or --device's first and second value.
  std::string playDevice;
  std::string recordDevice;
  // A single --device without a side: it names the device of whichever
  // side's list holds it, and is an error when both do.
  std::string eitherDevice;
  int32_t rate = 0;                  // 0: the rate in force
  bool rateOfFile = false;           // `rate` is the --play file's own, not given
  int32_t frameSize = 0;             // 0: the frame size in force
  std::vector<int32_t> frameSizes;   // --latency's sweep, one run each
  double seconds = -1;               // < 0: not given
  double toneHz = 0;                 // 0: no tone
  std::string playFile;
  std::string recordFile;
  bool loopback = false;
  bool exclusive = false;  // WASAPI's exclusive mode
  bool latency = false;  // measure the round trip through a loopback
  bool verify = false;   // play a frame counter and check it frame by frame
  bool dialog = false;
  std::string saveFile;
  std::string loadFile;

  bool namesDevice() const {
    return !devices.empty() || !playDevice.empty() || !recordDevice.empty();
  }

  // The card output side exists when something is played on it.
  bool wantsCardOutput() const {
    return toneHz > 0 || !playFile.empty() || loopback || latency || verify;
  }
  // The card input side exists when something is taken from it.
  bool wantsCardInput() const { return !recordFile.empty() || loopback || latency || verify; }
  // --dialog with nothing to play or record: both sides' dialogs are shown
  // with the plug-in stopped, every control live, until they are closed.
  bool dialogOnly() const { return dialog && !wantsCardOutput() && !wantsCardInput(); }
};

// The tone played when the command line asks for nothing to play or record.
constexpr double kDefaultToneHz = 1000;
// How long a run lasts when --seconds is not given (and no file sets it).
constexpr double kDefaultSeconds = 3;

// Reads the arguments after the program's name. On failure answers false
// with a message that names the offending argument; `options` is then
// unspecified.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The text --help prints.
std::string usageText();

}  // namespace sonbridge_host

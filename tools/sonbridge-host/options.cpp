/*
 * Turns the command line into an Options record in two stages. parseOptions looks each argument up
 * in a table of flags, whose handlers check and store one value at a time; checkCombination then
 * judges the options together and fills in what they imply: the back-end, the default tone and the
 * side of each --device. Errors travel as strings, empty for success, and the first one ends the
 * parse. There is no separate record of which options were given: a field that has left its unset
 * value is the mark, so each handler must look at its field before storing.
 */
#include "tools/sonbridge-host/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace sonbridge_host {
namespace {

// The messages of --rate, --frame-size, --frame-sizes and --seconds spell their limits out as
// numbers, so a change here needs the same change there.
constexpr int32_t kMaxRate = 1000000;
constexpr int32_t kMaxFrameSize = 1 << 20;
constexpr double kMaxSeconds = 24 * 3600;
constexpr double kMaxToneHz = 500000;
// sortDevices knows what to do with one value or two; a third let through by a higher limit would
// be given no side.
constexpr size_t kMaxDevices = 2;

// A number on the command line is written in decimal: digits with an
// optional fraction after a point (".5", "0.5", "2.") and an optional
// exponent ("1e3", "4.8E+4"). No sign, no blanks, no hexadecimal, no
// "inf", whatever the C library would take.
bool isDecimalNumber(const std::string& text) {
  size_t i = 0;
  // Digits on both sides of the point are counted together, so ".5" and "2." pass with one digit
  // each while "." alone fails.
  size_t digits = 0;
  // Moves i past a run of digits and tells how many there were. The same i goes through all three
  // uses, so the text is checked in one pass from left to right.
  const auto skipDigits = [&]() {
    size_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++n;
    return n;
  };
  digits += skipDigits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += skipDigits();
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent that is begun must have digits: "1e" and "1e+" are refused.
    if (skipDigits() == 0) return false;
  }
  // Anything left over refuses the whole text: "48000Hz" stops at the H, while "4.8E+4" is used up
  // to its sixth and last character.
  return i == text.size();
}

bool parseDecimal(const std::string& text, double low, double high, double& value) {
  if (!isDecimalNumber(text)) return false;
  // strtod sets errno when a value is out of range but does not clear it on success, so an error
  // left by an earlier call would otherwise refuse a good number.
  errno = 0;
  const double parsed = std::strtod(text.c_str(), nullptr);
  if (errno != 0 || !std::isfinite(parsed) || parsed < low || parsed > high) return false;
  // Written on success alone: a refused text leaves the caller's field at its unset value. Both
  // limits are themselves accepted.
  value = parsed;
  return true;
}

// A whole number, in any of the decimal forms: "48000", "48e3", "4.8e4".
bool parseInteger(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  double parsed = 0;
  // The range is checked before the cast below, so the value is known to fit an int32_t. "48e3"
  // becomes 48000; "2.5" differs from its floor and is refused.
  if (!parseDecimal(text, low, high, parsed) || parsed != std::floor(parsed)) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// One row of the option table. takesValue decides whether parseOptions fetches a value from the
// command line; for a row without one, apply is handed an empty string and ignores it.
struct Flag {
  const char* name;
  bool takesValue;
  // Answers an error message, empty when the value was taken.
  std::function<std::string(Options&, const std::string&)> apply;
};

// The caller works out alreadyGiven from the option's own field, and must do so before it stores
// the new value there.
std::string once(bool alreadyGiven, const char* name) {
  return alreadyGiven ? std::string(name) + " is given twice" : std::string();
}

// An empty field stands for an option that was not given, so "--play=" has to be refused here:
// stored, it would look as if --play had never been written.
std::string needsText(const std::string& value, const char* name, const char* what) {
  return value.empty() ? std::string(name) + " needs " + what : std::string();
}

// Built on the first call and shared by the later ones, since parseOptions asks for it at each
// argument. The handlers capture nothing and work on the Options they are handed, so the table
// carries no state from one parse to the next. The names are distinct, so the order of the rows
// does not matter.
const std::vector<Flag>& flags() {
  static const std::vector<Flag> table = {
      {"--help", false, [](Options& o, const std::string&) { o.help = true; return std::string(); }},
      {"-h", false, [](Options& o, const std::string&) { o.help = true; return std::string(); }},
      {"/?", false, [](Options& o, const std::string&) { o.help = true; return std::string(); }},
      {"--version", false,
       [](Options& o, const std::string&) { o.version = true; return std::string(); }},
      {"--list", false, [](Options& o, const std::string&) { o.list = true; return std::string(); }},
      {"--json", false, [](Options& o, const std::string&) { o.json = true; return std::string(); }},
      {"--loopback", false,
       [](Options& o, const std::string&) { o.loopback = true; return std::string(); }},
      {"--exclusive", false,
       [](Options& o, const std::string&) { o.exclusive = true; return std::string(); }},
      {"--latency", false,
       [](Options& o, const std::string&) { o.latency = true; return std::string(); }},
      {"--verify", false,
       [](Options& o, const std::string&) { o.verify = true; return std::string(); }},
      {"--dialog", false,
       [](Options& o, const std::string&) { o.dialog = true; return std::string(); }},
      {"--plugin", true,
       [](Options& o, const std::string& v) {
         // The first error is kept: the check for text runs only when the option is new. The value
         // is stored even beside an error, but parseOptions stops there and returns false. The
         // other options that take a name or a file follow the same steps.
         std::string e = once(!o.pluginPath.empty(), "--plugin");
         if (e.empty()) e = needsText(v, "--plugin", "a path");
         o.pluginPath = v;
         return e;
       }},
      {"--backend", true,
       [](Options& o, const std::string& v) {
         // What --driver, --exclusive and the device options imply is worked out later, in
         // checkCombination, so this sees only an earlier --backend, wherever the others stand on
         // the line. The names are matched exactly, in lower case.
         if (o.backEnd != BackEnd::kUnset) return std::string("--backend is given twice");
         if (v == "asio") {
           o.backEnd = BackEnd::kASIO;
         } else if (v == "directsound") {
           o.backEnd = BackEnd::kDirectSound;
         } else if (v == "wasapi") {
           o.backEnd = BackEnd::kWASAPI;
         } else {
           return "--backend takes asio, directsound or wasapi, not \"" + v + "\"";
         }
         return std::string();
       }},
      {"--driver", true,
       [](Options& o, const std::string& v) {
         std::string e = once(!o.driver.empty(), "--driver");
         if (e.empty()) e = needsText(v, "--driver", "an ASIO driver's name");
         o.driver = v;
         return e;
       }},
      {"--device", true,
       [](Options& o, const std::string& v) {
         if (v.empty()) return std::string("--device needs a DirectSound device's name");
         if (o.devices.size() >= kMaxDevices) {
           return std::string("--device is given more than twice (one playback, one capture)");
         }
         // Kept in the order given, with no side yet: a --play-device or --record-device further
         // along the line can still change which side a single value is for.
         o.devices.push_back(v);
         return std::string();
       }},
      {"--play-device", true,
       [](Options& o, const std::string& v) {
         std::string e = once(!o.playDevice.empty(), "--play-device");
         if (e.empty()) e = needsText(v, "--play-device", "a DirectSound playback device's name");
         o.playDevice = v;
         return e;
       }},
      {"--record-device", true,
       [](Options& o, const std::string& v) {
         std::string e = once(!o.recordDevice.empty(), "--record-device");
         if (e.empty()) e = needsText(v, "--record-device", "a DirectSound capture device's name");
         o.recordDevice = v;
         return e;
       }},
      {"--rate", true,
       [](Options& o, const std::string& v) {
         // 0 marks a rate not given, which is why the smallest one accepted is 1.
         if (o.rate != 0) return std::string("--rate is given twice");
         if (!parseInteger(v, 1, kMaxRate, o.rate)) {
           return "--rate takes a whole number of hertz from 1 to 1000000, not \"" + v + "\"";
         }
         return std::string();
       }},
      {"--frame-size", true,
       [](Options& o, const std::string& v) {
         if (o.frameSize != 0) return std::string("--frame-size is given twice");
         if (!parseInteger(v, 1, kMaxFrameSize, o.frameSize)) {
           return "--frame-size takes a whole number of frames from 1 to 1048576, not \"" + v + "\"";
         }
         return std::string();
       }},
      {"--frame-sizes", true,
       [](Options& o, const std::string& v) {
         if (!o.frameSizes.empty()) return std::string("--frame-sizes is given twice");
         // Goes from comma to comma: "64,256,1024" is read from positions 0, 3 and 7. An empty
         // piece, as in "64,,256" or after a trailing comma, is no number and refuses the list.
         size_t from = 0;
         for (;;) {
           const size_t comma = v.find(',', from);
           const std::string one = v.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
           int32_t size = 0;
           if (!parseInteger(one, 1, kMaxFrameSize, size)) {
             return "--frame-sizes takes frame sizes from 1 to 1048576 set apart by commas, such "
                    "as 64,256,1024, not \"" + v + "\"";
           }
           // The order given is kept, and a size written twice stays in the list twice.
           o.frameSizes.push_back(size);
           if (comma == std::string::npos) break;
           from = comma + 1;
         }
         return std::string();
       }},
      {"--seconds", true,
       [](Options& o, const std::string& v) {
         // A length of 0 is a real request here (configure without running), so 0 and above mean
         // given and only a negative value means not given, unlike the rate and the frame size.
         if (o.seconds >= 0) return std::string("--seconds is given twice");
         if (!parseDecimal(v, 0, kMaxSeconds, o.seconds)) {
           return "--seconds takes a number of seconds from 0 to 86400, not \"" + v + "\"";
         }
         return std::string();
       }},
      {"--tone", true,
       [](Options& o, const std::string& v) {
         if (o.toneHz > 0) return std::string("--tone is given twice");
         // parseDecimal accepts its lower limit, so a 0 gets through it and is turned away by the
         // second test; 0 has to stay the mark of a tone not given.
         if (!parseDecimal(v, 0, kMaxToneHz, o.toneHz) || o.toneHz <= 0) {
           o.toneHz = 0;
           return "--tone takes a frequency in hertz above 0, not \"" + v + "\"";
         }
         return std::string();
       }},
      {"--play", true,
       [](Options& o, const std::string& v) {
         std::string e = once(!o.playFile.empty(), "--play");
         if (e.empty()) e = needsText(v, "--play", "a WAV file");
         o.playFile = v;
         return e;
       }},
      {"--record", true,
       [](Options& o, const std::string& v) {
         std::string e = once(!o.recordFile.empty(), "--record");
         if (e.empty()) e = needsText(v, "--record", "a WAV file");
         o.recordFile = v;
         return e;
       }},
      {"--save", true,
       [](Options& o, const std::string& v) {
         std::string e = once(!o.saveFile.empty(), "--save");
         if (e.empty()) e = needsText(v, "--save", "a file");
         o.saveFile = v;
         return e;
       }},
      {"--load", true,
       [](Options& o, const std::string& v) {
         std::string e = once(!o.loadFile.empty(), "--load");
         if (e.empty()) e = needsText(v, "--load", "a file");
         o.loadFile = v;
         return e;
       }},
  };
  return table;
}

// --device's values given their sides: the first names the playback
// device and the second the capture device; one value beside a named side
// names the other side; one value alone is looked for in both lists.
std::string sortDevices(Options& o) {
  const bool play = !o.playDevice.empty();
  const bool record = !o.recordDevice.empty();
  if (o.devices.size() == 2) {
    // Two values already fill both sides, so a side named as well leaves one device too many.
    if (play || record) {
      return "--device is given twice (playback, then capture) and --play-device or "
             "--record-device as well: name each device once";
    }
    o.playDevice = o.devices[0];
    o.recordDevice = o.devices[1];
  } else if (o.devices.size() == 1) {
    if (play && record) {
      return "--device names a third device beside --play-device and --record-device";
    }
    if (play) {
      o.recordDevice = o.devices[0];
    } else if (record) {
      o.playDevice = o.devices[0];
    } else {
      // Which list holds this name is not known here, so neither of the checks on an idle side
      // below applies to it.
      o.eitherDevice = o.devices[0];
    }
  }
  // Serves only to word the messages: after two --device values they speak of the first or the
  // second --device, the option that was typed.
  const bool fromDevice = o.devices.size() == 2;
  // Checked after the values have been given their sides, so that a device is held to the same
  // rule whether --play-device or --device named it. A device on a side that does not run is an
  // error rather than a name passed over.
  if (!o.playDevice.empty() && !o.wantsCardOutput()) {
    return std::string(fromDevice ? "the first --device" : "--play-device") +
           " names the playback device, but nothing is played (--tone, --play or --loopback "
           "plays on it)";
  }
  if (!o.recordDevice.empty() && !o.wantsCardInput()) {
    return std::string(fromDevice ? "the second --device" : "--record-device") +
           " names the capture device, but nothing is recorded (--record or --loopback "
           "records from it)";
  }
  return std::string();
}

// The combinations no single option can judge.
std::string checkCombination(Options& o) {
  // A request for help or the version passes whatever stands beside it, such as --help with both
  // --tone and --play. An error in a single option has already ended the parse before this point.
  if (o.help || o.version) return std::string();
  // The rules that set the back-end come first, because each later one tests what the earlier ones
  // chose. --driver with --exclusive, for example, becomes kASIO here and is then refused by the
  // rule for exclusive mode.
  if (!o.driver.empty()) {
    if (o.backEnd == BackEnd::kDirectSound) {
      return "--driver names an ASIO driver; with --backend directsound use --device";
    }
    o.backEnd = BackEnd::kASIO;
  }
  if (o.exclusive) {
    if (o.backEnd != BackEnd::kUnset && o.backEnd != BackEnd::kWASAPI) {
      return "--exclusive is WASAPI's exclusive mode; it goes with --backend wasapi";
    }
    o.backEnd = BackEnd::kWASAPI;
  }
  // A device named with no back-end chosen selects DirectSound. After --exclusive the back-end is
  // already kWASAPI and stays so, which is why this rule has to follow that one.
  if (o.namesDevice()) {
    if (o.backEnd == BackEnd::kASIO) {
      return "--device names a DirectSound device; with --backend asio use --driver";
    }
    // A WASAPI endpoint is named the same way.
    if (o.backEnd != BackEnd::kWASAPI) o.backEnd = BackEnd::kDirectSound;
  }
  if (o.json && !o.list) return "--json goes with --list";
  if (o.list) {
    // Each term tests a field against its own unset value: empty for names and lists, 0 for the
    // rate, the frame size and the tone, negative for the seconds. A --seconds 0 therefore counts
    // as given.
    const bool others = !o.driver.empty() || o.namesDevice() || o.rate || o.frameSize ||
                        !o.frameSizes.empty() ||
                        o.latency || o.verify ||
                        o.seconds >= 0 || o.toneHz > 0 || !o.playFile.empty() ||
                        !o.recordFile.empty() || o.loopback || o.dialog || !o.saveFile.empty() ||
                        !o.loadFile.empty();
    // A listing returns here, so the rules for a run below are not applied to it and no default
    // tone is set.
    return others ? "--list takes only --backend, --json and --plugin" : std::string();
  }
  if (!o.frameSizes.empty() && !o.latency) {
    return "--frame-sizes sweeps --latency over frame sizes; it goes with --latency";
  }
  if (!o.frameSizes.empty() && !o.recordFile.empty()) {
    return "--frame-sizes makes a run at each frame size and --record keeps one recording: "
           "record one frame size with --frame-size";
  }
  if (!o.frameSizes.empty() && o.frameSize != 0) {
    return "--frame-size and --frame-sizes both set the frame size: choose one";
  }
  // --latency beside --verify passes this rule and is caught by the next one.
  if (o.latency && (o.toneHz > 0 || !o.playFile.empty() || o.loopback)) {
    return "--latency plays its own impulses on the card output side; it cannot take --tone, "
           "--play or --loopback as well";
  }
  if (o.verify && (o.latency || o.toneHz > 0 || !o.playFile.empty() || o.loopback)) {
    return "--verify plays its own frame counter on the card output side; it cannot take "
           "--latency, --tone, --play or --loopback as well";
  }
  if (o.toneHz > 0 && !o.playFile.empty()) return "--tone and --play both feed the card output side: choose one";
  if (o.loopback && (o.toneHz > 0 || !o.playFile.empty())) {
    return "--loopback feeds the card output side from the card input side; it cannot take "
           "--tone or --play as well";
  }
  // The default tone is for a command line that asks for nothing to play or record. --dialog alone
  // gets none, since it shows the settings with the plug-in stopped.
  if (!o.wantsCardOutput() && !o.wantsCardInput() && !o.dialog) o.toneHz = kDefaultToneHz;
  // Has to follow the default tone: with --play-device alone, it is that tone which gives the
  // device something to play, and sortDevices would otherwise refuse the name.
  return sortDevices(o);
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  // A record left from an earlier parse would make its options look given already, and the
  // handlers would refuse them as given twice.
  options = Options();
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool inlineValue = false;
    // Only the first equals sign divides, so "--play=a=b.wav" gives the value "a=b.wav". An
    // argument without two leading dashes is not divided at all: "-h=1" is looked up whole and is
    // unknown.
    const size_t equals = name.find('=');
    if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      // The value is copied out first, as the next line cuts it off the name.
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inlineValue = true;
    }
    const Flag* flag = nullptr;
    for (const Flag& candidate : flags()) {
      if (name == candidate.name) flag = &candidate;
    }
    if (!flag) {
      // Only a leading dash makes an argument an option in the message; an empty argument or a
      // bare file name is reported as unexpected.
      error = name.compare(0, 1, "-") == 0 ? "unknown option " + name + " (see --help)"
                                          : "unexpected argument \"" + name + "\" (see --help)";
      return false;
    }
    if (flag->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--driver --list" asks for a driver
      // called "--list". Moving i on keeps the loop from reading the value again as an option.
      value = args[++i];
    } else if (!flag->takesValue && inlineValue) {
      error = name + " takes no value";
      return false;
    }
    error = flag->apply(options, value);
    if (!error.empty()) return false;
  }
  // Runs once every argument has been stored, so the order of the options on the line does not
  // affect which combinations are refused.
  error = checkCombination(options);
  return error.empty();
}

std::string usageText() {
  // Adjacent literals are joined into one string, so each line carries its own line break. The
  // text repeats by hand what the code keeps elsewhere: the names in flags(), the default tone,
  // the implied back-ends and the exit codes. A change to one of those needs a change here.
  return "usage: sonbridge-host [options]\n"
         "Runs sonbridge.dll on a sound card the way the host application does: creates\n"
         "the card output side, the card input side or both, configures them through\n"
         "the plug-in's own interface, streams, and prints a summary.\n"
         "\n"
         "  --list              list the ASIO drivers, DirectSound devices and WASAPI\n"
         "                      endpoints the plug-in sees, with channels, rates, buffer\n"
         "                      sizes, periods and latencies\n"
         "  --json              with --list: the same as one JSON object, for scripts\n"
         "  --backend B         asio, directsound or wasapi (default: DirectSound, or what\n"
         "                      --load restored); WASAPI endpoints are named as devices\n"
         "  --exclusive         WASAPI in exclusive mode (implies --backend wasapi)\n"
         "  --driver NAME       the ASIO driver to use (implies --backend asio)\n"
         "  --play-device NAME  the DirectSound playback device, for the card output side\n"
         "  --record-device NAME\n"
         "                      the DirectSound capture device, for the card input side\n"
         "  --device NAME       a DirectSound device found in either list; given twice,\n"
         "                      the playback device and then the capture device (each\n"
         "                      of these implies --backend directsound)\n"
         "  --rate HZ           sample rate\n"
         "  --frame-size N      frames per host frame (DirectSound; ASIO drivers set their\n"
         "                      own buffer size in their control panel)\n"
         "  --seconds S         length of the run, in the card's time (default 3, or the\n"
         "                      length of the --play file); 0 configures without running\n"
         "  --tone HZ           play a sine tone at half scale on the card output side\n"
         "  --play FILE.wav     play a 16, 24 or 32-bit PCM or 32-bit float WAV file\n"
         "  --record FILE.wav   record the card input side into a WAV file\n"
         "  --loopback          send the card input side straight to the card output side\n"
         "  --latency           measure the round trip: play an impulse a second, find it\n"
         "                      on the card's input (connect the output to the input with\n"
         "                      a cable or the driver's loopback) and compare with what\n"
         "                      the plug-in reports\n"
         "  --frame-sizes A,B,...\n"
         "                      with --latency: one measurement at each of these frame\n"
         "                      sizes, in one run of the tool, then a table of them\n"
         "  --verify            check the card frame by frame: play a frame counter on\n"
         "                      every output, read it back on the input each is looped\n"
         "                      to (output k to input k), and count per channel the\n"
         "                      frames exact, lost, repeated, skipped and altered\n"
         "  --dialog            show the settings dialogs until they are closed: alone,\n"
         "                      with the plug-in stopped and every control live (then\n"
         "                      --save keeps what was set); with --tone, --play, --record\n"
         "                      or --loopback, while the run streams\n"
         "  --save FILE         after the run, store each side's settings record in FILE\n"
         "  --load FILE         restore the settings records from FILE before configuring\n"
         "  --plugin PATH       the plug-in to load (default: sonbridge.dll beside this\n"
         "                      program)\n"
         "  --version           the versions of this program and of the plug-in\n"
         "  --help, -h, /?      this text\n"
         "\n"
         "Numbers are written in decimal, with a point for a fraction and an optional\n"
         "exponent: 48000, 2.5, .5, 1e3. With nothing to play or record, a 1000 Hz tone\n"
         "is played. Ctrl+C ends a run cleanly; the recording is still written. A run\n"
         "that fails, or records nothing, leaves the files of --record and --save as\n"
         "they were.\n"
         "\n"
         "Exit codes: 0 done, 1 the stream did not start or stopped, 2 bad arguments,\n"
         "3 the plug-in cannot be loaded, 4 driver or device not installed, 5 rate or\n"
         "frame size refused, 6 device cannot be opened, 7 file unreadable or unwritable,\n"
         "8 --latency heard no impulse back or --verify found frames not as sent, 9 a\n"
         "--load record names a back-end this plug-in does not have.\n";
}

}  // namespace sonbridge_host

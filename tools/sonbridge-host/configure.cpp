/*
 * Brings the plug-in to the back-end, device, rate and frame size the options ask for, then reads
 * back what is in force. configure() runs the choosers in a fixed order, since the drivers and
 * devices listed depend on the back-end and the rates on the device. Choosers send controls or
 * pick list entries, pump messages so that the plug-in can act on them, and go by what it then
 * reports. The first step that fails fills in the Failure with an exit code and a text for the
 * user and ends the sequence; what was set before it stays set.
 */
#include "tools/sonbridge-host/configure.h"

#include <algorithm>

#include "tools/sonbridge-host/asio_channel_types.h"
#include "tools/sonbridge-host/asio_diagnosis.h"
#include "tools/sonbridge-host/directsound_names.h"
#include "tools/sonbridge-host/plugin_controls.h"
#include "tools/sonbridge-host/wasapi_endpoints.h"

namespace sonbridge_host {
namespace {

// The values of the "Driver" property.
constexpr int32_t kPropertyASIO = 1;
// Also what backEndOfKind() falls back to for a value it does not know.
constexpr int32_t kPropertyDirectSound = 2;
constexpr int32_t kPropertyWASAPI = 3;
constexpr int kExclusiveBox = 1010;  // the dialog's check box, WASAPI only

// kUnset would come out as DirectSound here; chooseBackEnd() settles it before asking.
int32_t kindOf(BackEnd backEnd) {
  if (backEnd == BackEnd::kWASAPI) return kPropertyWASAPI;
  return backEnd == BackEnd::kASIO ? kPropertyASIO : kPropertyDirectSound;
}

BackEnd backEndOfKind(int32_t kind) {
  if (kind == kPropertyASIO) return BackEnd::kASIO;
  return kind == kPropertyWASAPI ? BackEnd::kWASAPI : BackEnd::kDirectSound;
}

// Answers false in every case, so a step can record its failure and leave in one statement.
bool fail(Failure& failure, int code, const std::string& message) {
  failure = {code, message};
  return false;
}

// Settles the back-end, switches the sides present to it and checks the switch. On success
// `chosen` is no longer kUnset, which the later steps rely on.
bool chooseBackEnd(PluginHost& plugin, const Options& options, BackEnd& chosen, Failure& failure) {
  chosen = options.backEnd;
  if (chosen == BackEnd::kUnset) {
    // What --load restored stays; DirectSound otherwise.
    const int32_t active = readProperty(plugin.anySide(), control_code::kBackEnd);
    chosen = backEndOfKind(active);
  }
  for (CardSide side : {CardSide::kOutput, CardSide::kInput}) {
    if (OzoEffect* instance = plugin.side(side)) {
      sendControl(instance, control_code::kBackEnd, kindOf(chosen));
      pumpMessages();
    }
  }
  // The result of sending the control is not looked at; the property read back decides whether the
  // switch took place.
  if (readProperty(plugin.anySide(), control_code::kBackEnd) != kindOf(chosen)) {
    return fail(failure, exit_code::kCannotOpen,
                std::string("the plug-in did not switch to ") + backEndName(chosen));
  }
  // Exclusive mode is the dialog's check box, as the user sets it.
  if (chosen == BackEnd::kWASAPI &&
      !setCheckBox(plugin.anySide(), kExclusiveBox, options.exclusive)) {
    return fail(failure, exit_code::kCannotOpen, "the plug-in did not take WASAPI's mode");
  }
  return true;
}

// Finds the driver wanted, selects it and makes sure that it has opened. The reasons for failing
// go from the most telling to the plainest: registered but not loadable, none installed at all,
// not among those listed. Without a name the plug-in's own selection stands and only its figures
// are checked.
bool chooseASIODriver(PluginHost& plugin, const Options& options, Failure& failure) {
  OzoEffect* owner = plugin.anySide();
  const std::vector<std::string> drivers = listEntries(owner, kDriverList);
  // A driver that is registered but cannot be loaded is not listed: the
  // user is told what is wrong with it rather than that it is missing.
  // A driver is named by its description, as the plug-in lists it, or by
  // its registry key, the name its installer gave it.
  std::string wanted = options.driver;
  // The registry key is tried only when the name as given is not listed, so a listed name wins
  // over a key spelled alike. `wanted` changes only to a name the list holds.
  if (!wanted.empty() && findEntry(drivers, wanted) < 0) {
    const std::string listed = listedNameOfKey(wanted);
    if (!listed.empty() && findEntry(drivers, listed) >= 0) wanted = listed;
  }
  const bool named = !wanted.empty();
  if (named ? findEntry(drivers, wanted) < 0 : drivers.empty()) {
    // Reached when the named driver is not listed or, with no name given, when nothing is. Without
    // a name the first unlisted driver is the one reported.
    for (const UnlistedASIODriver& unlisted : unlistedASIODrivers()) {
      // findEntry() on a list of one serves as the comparison, so names match by the same rule as
      // in the driver list; 0 is the only index it can find.
      if (named && findEntry({unlisted.name}, wanted) != 0) continue;
      return fail(failure, exit_code::kNotInstalled,
                  "ASIO driver \"" + unlisted.name + "\" is registered but cannot be loaded: " +
                      unlisted.reason + "; installing it again may mend it");
    }
  }
  // Tested before the named case, so that with no driver at all the user gets this text and not a
  // list of installed drivers with nothing in it.
  if (drivers.empty()) {
    return fail(failure, exit_code::kNotInstalled,
                "no ASIO driver is installed: the plug-in lists none (--backend directsound "
                "uses DirectSound instead)");
  }
  if (named) {
    const int index = findEntry(drivers, wanted);
    if (index < 0) {
      return fail(failure, exit_code::kNotInstalled,
                  "ASIO driver \"" + options.driver + "\" is not installed; installed: " +
                      quotedList(drivers));
    }
    sendControlText(owner, control_code::kSelectASIODriverByName, drivers[index]);
    pumpMessages();
    if (findEntry({selectedEntry(owner, kDriverList)}, drivers[index]) != 0) {
      return fail(failure, exit_code::kCannotOpen,
                  "the plug-in did not select ASIO driver \"" + drivers[index] + "\"");
    }
  }
  // With a name given this is the driver just selected; without one it is whatever the plug-in had
  // selected, which may be nothing.
  const std::string name = selectedEntry(owner, kDriverList);
  if (name.empty()) {
    return fail(failure, exit_code::kCannotOpen,
                "the plug-in selected no ASIO driver; installed: " + quotedList(drivers));
  }
  // A driver that does not load, or refuses to start up, leaves the plug-in
  // without any of its figures; the driver itself says which call failed.
  if (readProperty(owner, control_code::kFrameSize, 0) <= 0 ||
      readProperty(owner, control_code::kSampleRate, 0) <= 0) {
    // The driver is walked through only once the plug-in has come back without figures. An empty
    // answer gives no reason to pass on, so a general one takes its place.
    std::string reason = diagnoseASIODriver(name, ASIOWalk::kSetUp);
    if (reason.empty()) reason = "the plug-in reports no buffer size or sample rate for it";
    return fail(failure, exit_code::kCannotOpen,
                "ASIO driver \"" + name + "\" cannot be opened: " + reason);
  }
  return true;
}

// What a back-end calls the things a side is opened on.
const char* deviceNoun(BackEnd backEnd) { return backEnd == BackEnd::kWASAPI ? "endpoint" : "device"; }

// The names the other side's list holds, as the back-end reports them.
std::vector<std::string> otherSideNames(BackEnd backEnd, bool capture) {
  // Anything but WASAPI means DirectSound here: configure() sends ASIO to chooseASIODriver(),
  // which does not ask for names by side.
  if (backEnd != BackEnd::kWASAPI) return directSoundDeviceNames(capture);
  std::vector<std::string> names;
  for (const WasapiEndpointFacts& e : wasapiEndpoints(capture)) names.push_back(e.name);
  return names;
}

// One side of the card while its device is chosen. The texts are string literals, so plain
// pointers are enough; `instance` is not null, since chooseDevices() passes over a missing side;
// `devices` is the list as first read, and the indexes given to takeDevice() count in it.
struct DeviceSide {
  BackEnd backEnd;
  CardSide side;
  const char* kind;     // "playback" or "capture"
  const char* option;   // the option that names it
  const char* purpose;  // what the side's device is for
  OzoEffect* instance;
  std::vector<std::string> devices;
};

// "DirectSound device", "WASAPI endpoint".
std::string deviceWord(const DeviceSide& side) {
  return std::string(backEndName(side.backEnd)) + " " + deviceNoun(side.backEnd);
}

// `index` has to lie within side.devices, as the failure text reads the name there; the callers
// pass only indexes that findEntry() found.
bool takeDevice(const DeviceSide& side, int index, Failure& failure) {
  if (chooseEntry(side.instance, kDriverList, index)) return true;
  return fail(failure, exit_code::kCannotOpen,
              "the plug-in did not take " + deviceWord(side) + " \"" + side.devices[index] + "\"");
}

// A name that is not in its side's list: it may be a device of the other
// kind, which the user is told, or none at all.
bool notOnSide(const DeviceSide& side, const std::string& name, Failure& failure) {
  // The flag stands for the other side: a name missing from the playback list is looked up among
  // the capture devices, and the reverse.
  const bool capture = side.side == CardSide::kOutput;
  const char* other = capture ? "capture" : "playback";
  const std::string noun = deviceNoun(side.backEnd);
  const std::string looked = std::string("; looked for among the ") + side.kind + " " + noun +
                             "s, " + side.purpose + ": " + quotedList(side.devices);
  if (findEntry(otherSideNames(side.backEnd, capture), name) >= 0) {
    return fail(failure, exit_code::kNotInstalled,
                deviceWord(side) + " \"" + name + "\" is a " + other + " " + noun + ", not a " +
                    side.kind + " " + noun + looked + " (" + side.option + " names the " +
                    side.kind + " " + noun + ")");
  }
  return fail(failure, exit_code::kNotInstalled,
              deviceWord(side) + " \"" + name + "\" is not installed" + looked);
}

// Lists the devices of the sides present, takes those named for one side, then the one named for
// either side, and finally uses the rate list to see whether the playback device opens. Output is
// added before input, so with both present sides[0] is playback and sides[1] capture, which the
// texts below depend on.
bool chooseDevices(PluginHost& plugin, const Options& options, BackEnd backEnd, Failure& failure) {
  const std::string noun = deviceNoun(backEnd);
  const std::string word = std::string(backEndName(backEnd)) + " " + noun;
  std::vector<DeviceSide> sides;
  for (CardSide side : {CardSide::kOutput, CardSide::kInput}) {
    OzoEffect* instance = plugin.side(side);
    if (!instance) continue;
    const bool output = side == CardSide::kOutput;
    DeviceSide entry{backEnd,
                     side,
                     output ? "playback" : "capture",
                     output ? "--play-device" : "--record-device",
                     output ? "for what is played" : "for the recording",
                     instance,
                     listEntries(instance, kDriverList)};
    // A side without devices ends the step even if the user named none for it.
    if (entry.devices.empty()) {
      return fail(failure, exit_code::kNotInstalled,
                  std::string(backEndName(backEnd)) + " offers no " + entry.kind + " " + noun +
                      ": the machine has no sound card, or no driver for it");
    }
    sides.push_back(entry);
  }

  for (const DeviceSide& side : sides) {
    const std::string& name =
        side.side == CardSide::kOutput ? options.playDevice : options.recordDevice;
    // No name leaves the side on the device the plug-in has selected.
    if (name.empty()) continue;
    const int index = findEntry(side.devices, name);
    if (index < 0) return notOnSide(side, name, failure);
    if (!takeDevice(side, index, failure)) return false;
  }

  if (!options.eitherDevice.empty()) {
    const std::string& name = options.eitherDevice;
    std::vector<int> found;
    // found[k] is the place of the name in the list of sides[k], negative when it is not there, so
    // the two vectors have to stay in step.
    for (const DeviceSide& side : sides) found.push_back(findEntry(side.devices, name));
    // A name held by one side picks that side. Found as {2, -1} it counts 1 and playback entry 2
    // is taken; {2, 0} counts 2, and the user has to say which is meant.
    const auto holding = std::count_if(found.begin(), found.end(), [](int i) { return i >= 0; });
    if (holding > 1) {
      return fail(failure, exit_code::kUsage,
                  word + " \"" + name + "\" is both a playback " + noun + " and a capture " + noun +
                      "; say which with --play-device or --record-device (playback " + noun +
                      "s: " + quotedList(sides[0].devices) + "; capture " + noun + "s: " +
                      quotedList(sides[1].devices) + ")");
    }
    if (holding == 0) {
      // With a single side running, the other kind has not been searched yet; notOnSide() does
      // that and can tell the user that the name belongs there.
      if (sides.size() == 1) return notOnSide(sides[0], name, failure);
      return fail(failure, exit_code::kNotInstalled,
                  word + " \"" + name + "\" is not installed; looked for among the playback " +
                      noun + "s: " + quotedList(sides[0].devices) + "; and the capture " + noun +
                      "s: " + quotedList(sides[1].devices));
    }
    for (size_t k = 0; k < sides.size(); ++k) {
      if (found[k] >= 0 && !takeDevice(sides[k], found[k], failure)) return false;
    }
  }
  if (options.namesDevice()) {
    // The rate list follows the playback device; a refresh reads it again.
    for (const DeviceSide& side : sides) sendControl(side.instance, control_code::kBackEndChanged, 0);
    pumpMessages();
  }

  // An empty rate list is taken as a playback device that does not open. This is checked with no
  // device named too, and with the input side alone, where the text speaks of the default one.
  if (listEntries(plugin.anySide(), kRateList).empty()) {
    const std::string device =
        plugin.side(CardSide::kOutput) ? selectedEntry(plugin.side(CardSide::kOutput), kDriverList)
                                       : std::string("the default ") + noun;
    return fail(failure, exit_code::kCannotOpen,
                std::string(backEndName(backEnd)) + " cannot open the playback " + noun + " \"" +
                    device + "\": the plug-in found no sample rate it supports");
  }
  return true;
}

// "44100, 48000 Hz"
std::string rateList(const std::vector<std::string>& rates) {
  std::string list;
  for (const std::string& rate : rates) list += (list.empty() ? "" : ", ") + rate;
  return list + " Hz";
}

// Asks for options.rate and accepts it only if the plug-in then reports it; 0 means that no rate
// was asked for.
bool chooseRate(PluginHost& plugin, const Options& options, BackEnd backEnd, Failure& failure) {
  if (options.rate == 0) return true;
  OzoEffect* owner = plugin.anySide();
  const std::string wanted = std::to_string(options.rate);
  const std::vector<std::string> offered = listEntries(owner, kRateList);
  // Read before anything is sent, so a refusal can name the rate in force until then, even when
  // the list is empty.
  const int32_t before = readProperty(owner, control_code::kSampleRate, 0);
  // A file's own rate the card does not take: said as the user meets it.
  const auto refusedFileRate = [&]() {
    return fail(failure, exit_code::kRefused,
                "the card does not take " + wanted + " Hz, the rate of " + options.playFile +
                    "; it takes " + (offered.empty() ? std::to_string(before) + " Hz" : rateList(offered)) +
                    " (--rate HZ plays the file at another rate, without resampling)");
  };
  // With 44100 and 48000 offered, 96000 is refused here and nothing is sent. An empty list rules
  // nothing out: the control is sent and the value read back decides.
  if (!offered.empty() && findEntry(offered, wanted) < 0) {
    if (options.rateOfFile) return refusedFileRate();
    return fail(failure, exit_code::kRefused,
                std::string("the ") + backEndName(backEnd) + " back-end does not offer " + wanted +
                    " Hz here (it offers " + rateList(offered) + "); in force: " +
                    std::to_string(before) + " Hz");
  }
  sendControl(owner, control_code::kSampleRate, options.rate);
  pumpMessages();
  const int32_t inForce = readProperty(owner, control_code::kSampleRate, 0);
  if (inForce != options.rate) {
    if (options.rateOfFile) return refusedFileRate();
    return fail(failure, exit_code::kRefused,
                std::string("the ") + backEndName(backEnd) + " back-end refused " + wanted +
                    " Hz; in force: " + std::to_string(inForce) + " Hz");
  }
  return true;
}

// 0 means that no size was asked for. Under ASIO the size is only compared, not sent; the other
// back-ends get the control and are held to the value they report.
bool chooseFrameSize(PluginHost& plugin, const Options& options, BackEnd backEnd, Failure& failure) {
  if (options.frameSize == 0) return true;
  OzoEffect* owner = plugin.anySide();
  const int32_t before = readProperty(owner, control_code::kFrameSize, 0);
  if (backEnd == BackEnd::kASIO) {
    if (before == options.frameSize) return true;
    return fail(failure, exit_code::kRefused,
                "ASIO drivers choose their own buffer size: \"" +
                    selectedEntry(owner, kDriverList) + "\" uses " + std::to_string(before) +
                    " frames, not " + std::to_string(options.frameSize) +
                    "; change it in the driver's control panel: run with --driver \"" +
                    selectedEntry(owner, kDriverList) +
                    "\" --dialog and press Set, then close the dialogs");
  }
  sendControl(owner, control_code::kFrameSize, options.frameSize);
  pumpMessages();
  const int32_t inForce = readProperty(owner, control_code::kFrameSize, 0);
  // A size near the one asked for counts as a refusal too: only the exact number passes.
  if (inForce != options.frameSize) {
    return fail(failure, exit_code::kRefused,
                std::string("the ") + backEndName(backEnd) + " back-end refused a frame size of " +
                    std::to_string(options.frameSize) + "; in force: " + std::to_string(inForce) +
                    " frames");
  }
  return true;
}

}  // namespace

const char* backEndName(BackEnd backEnd) {
  if (backEnd == BackEnd::kWASAPI) return "WASAPI";
  return backEnd == BackEnd::kASIO ? "ASIO" : "DirectSound";
}

// `result` is written once every choice has been taken, so it holds what the plug-in ended up with
// rather than what was asked for. It is filled in as well when one of the pin checks below then
// fails.
bool configure(PluginHost& plugin, const Options& options, Configuration& result, Failure& failure) {
  BackEnd backEnd = BackEnd::kDirectSound;
  if (!chooseBackEnd(plugin, options, backEnd, failure)) return false;
  if (backEnd == BackEnd::kASIO) {
    if (!chooseASIODriver(plugin, options, failure)) return false;
  } else {
    if (!chooseDevices(plugin, options, backEnd, failure)) return false;
  }
  if (!chooseRate(plugin, options, backEnd, failure)) return false;
  if (!chooseFrameSize(plugin, options, backEnd, failure)) return false;
  result = readConfiguration(plugin);

  // Pins are checked only for a side that exists: an absent side keeps the count 0, and that is no
  // failure.
  if (plugin.side(CardSide::kOutput) && result.cardOutputPins <= 0) {
    return fail(failure, exit_code::kCannotOpen,
                "the card output side has no pins: the driver reports no output channel");
  }
  if (plugin.side(CardSide::kInput) && result.cardInputPins <= 0) {
    return fail(failure, exit_code::kCannotOpen,
                "the card input side has no pins: the driver reports no input channel");
  }
  return true;
}

// Builds a new Configuration from what the plug-in and, for WASAPI's period, the endpoints report;
// the options play no part. Shared figures come from whichever instance exists, device names and
// pin counts from the side's own.
Configuration readConfiguration(PluginHost& plugin) {
  Configuration c;
  OzoEffect* owner = plugin.anySide();
  OzoEffect* output = plugin.side(CardSide::kOutput);
  OzoEffect* input = plugin.side(CardSide::kInput);
  c.backEnd = backEndOfKind(readProperty(owner, control_code::kBackEnd));
  c.rate = readProperty(owner, control_code::kSampleRate, 0);
  c.frameSize = readProperty(owner, control_code::kFrameSize, 0);
  // Width code 2 is 32-bit; every other value, the default 1 included, is taken as 16-bit.
  c.scale = readProperty(owner, property_id::kSampleWidth, 1) == 2 ? CardScale::k32Bit
                                                                    : CardScale::k16Bit;
  // -1 marks a latency that is not reported, which keeps it apart from a real 0.
  c.inputLatency = readProperty(owner, property_id::kInputLatency, -1);
  c.outputLatency = readProperty(owner, property_id::kOutputLatency, -1);
  if (c.backEnd == BackEnd::kASIO) {
    c.asioDriver = selectedEntry(owner, kDriverList);
    c.framesPerTrigger = 1;
  } else {
    if (output) c.playbackDevice = selectedEntry(output, kDriverList);
    if (input) c.captureDevice = selectedEntry(input, kDriverList);
    // Each DirectSound trigger stands for the host frames the last message
    // 152 announced.
    c.framesPerTrigger = 1;
    // Each message overwrites the one before: after 2 and then 4, the result is 4. With no message
    // the 1 set above stands.
    for (const HostMessage& m : plugin.host().messagesWithCode(host_message::kFramesPerBlock)) {
      c.framesPerTrigger = static_cast<int32_t>(m.value);
    }
    if (c.framesPerTrigger < 1) c.framesPerTrigger = 1;
  }
  if (c.backEnd == BackEnd::kWASAPI) {
    c.exclusive = checkBoxOn(owner, kExclusiveBox);
    // With an output side the render endpoints are read, with the input side alone the capture
    // ones. If none is the default, the period stays 0.
    for (const WasapiEndpointFacts& e : wasapiEndpoints(!output)) {
      if (e.isDefault) c.devicePeriodMs = e.defaultPeriodMs;
    }
  }
  // The directions cross: what the card plays enters the instance, so the output side is counted
  // by its input pins and the input side by its output pins.
  if (output) c.cardOutputPins = plugin.host().inputPins(output);
  if (input) c.cardInputPins = plugin.host().outputPins(input);
  return c;
}

}  // namespace sonbridge_host

/*
 * Collects what each back-end offers into a DeviceListing and lays that out as text.
 * gatherDevices() works through the plug-in itself: it switches back-ends, chooses one device
 * after another and reads the rates the plug-in then offers, while listingText() only formats what
 * was gathered. The DirectSound and WASAPI gatherers put back the device they found selected
 * before they read the common figures. The back-end and the ASIO driver are not put back, so a
 * caller may find the plug-in in another state than before.
 */
#include "tools/sonbridge-host/device_list.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "tools/sonbridge-host/asio_channel_types.h"
#include "tools/sonbridge-host/asio_diagnosis.h"
#include "tools/sonbridge-host/plugin_controls.h"
#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

constexpr int32_t kPropertyASIO = 1;
constexpr int32_t kPropertyDirectSound = 2;

// The pump comes after the controls and before the caller reads a list, since the lists follow the
// back-end.
void switchTo(PluginHost& plugin, int32_t kind) {
  for (CardSide side : {CardSide::kOutput, CardSide::kInput}) {
    if (OzoEffect* instance = plugin.side(side)) sendControl(instance, control_code::kBackEnd, kind);
  }
  pumpMessages();
}

// strtol reads the leading digits and stops at the first other character: "48000 Hz" would give
// 48000, and an entry without a number gives 0.
std::vector<int32_t> rateList(OzoEffect* instance) {
  std::vector<int32_t> rates;
  for (const std::string& rate : listEntries(instance, kRateList)) {
    rates.push_back(static_cast<int32_t>(std::strtol(rate.c_str(), nullptr, 10)));
  }
  return rates;
}

int bitsOf(OzoEffect* instance) {
  const int32_t code = readProperty(instance, property_id::kSampleWidth, 0);
  return code == 2 ? 32 : code == 1 ? 16 : 0;
}

// Works in three rounds: the drivers are asked directly, then each one the plug-in lists is
// selected and its figures read, then those registered but not loadable are added at the end.
void gatherASIO(PluginHost& plugin, std::vector<ListedASIODriver>& drivers) {
  OzoEffect* instance = plugin.side(CardSide::kOutput);
  // The drivers are asked of themselves before the plug-in loads any (some
  // allow one instance at a time), by the names the plug-in lists them
  // under: the registry reader is the one the plug-in uses.
  const std::vector<std::string> registered = listedASIODrivers();
  // Keyed by name, so a name registered twice is asked only once.
  std::map<std::string, ASIODriverFacts> facts;
  for (const std::string& name : registered) {
    if (!facts.count(name)) facts[name] = askASIODriver(name);
  }
  switchTo(plugin, kPropertyASIO);
  const std::vector<std::string> names = listEntries(instance, kDriverList);
  for (const std::string& name : names) {
    ListedASIODriver driver;
    driver.name = name;
    // The plug-in's list decides what is shown: a name the registry reading did not yield still
    // gets its entry, with an error in place of facts.
    if (facts.count(name)) {
      driver.facts = facts[name];
    } else {
      driver.facts.error = "the registry holds no driver of that name";
    }
    sendControlText(instance, control_code::kSelectASIODriverByName, name);
    pumpMessages();
    driver.frames = readProperty(instance, control_code::kFrameSize, 0);
    // A missing buffer size is taken as a driver that did not open. Its rates and latencies are
    // then not read, and asioText() prints none of them.
    if (driver.frames <= 0) {
      driver.unloadable = diagnoseASIODriver(name, ASIOWalk::kSetUp);
      if (driver.unloadable.empty()) driver.unloadable = "the plug-in reports no buffer size for it";
    } else {
      driver.rates = rateList(instance);
      driver.rate = readProperty(instance, control_code::kSampleRate, 0);
      driver.sampleBits = bitsOf(instance);
      driver.inputLatency = readProperty(instance, property_id::kInputLatency, -1);
      driver.outputLatency = readProperty(instance, property_id::kOutputLatency, -1);
    }
    drivers.push_back(driver);
  }
  for (const UnlistedASIODriver& unlisted : unlistedASIODrivers()) {
    ListedASIODriver driver;
    driver.name = unlisted.name;
    // Marks an entry that has only a name and a reason; asioText() looks at this flag before
    // anything else it knows of the driver.
    driver.registeredOnly = true;
    driver.unloadable = "registered, but cannot be loaded: " + unlisted.reason;
    drivers.push_back(driver);
  }
}

// Through the plug-in under WASAPI: the rates offered with each render
// endpoint chosen (shared mode), and its block and latencies; beside them
// what each endpoint tells of itself.
// The entries the dialog offers that are no endpoint ("Default"), first,
// in the dialog's order, before the endpoints themselves.
void addPluginEntries(const std::vector<std::string>& listed, std::vector<WasapiEndpointFacts>& endpoints) {
  // Gathered apart and inserted in one go, which keeps the dialog's order and leaves `endpoints`
  // unchanged while it is searched. With "Default" and "Speakers" listed and "Speakers" the only
  // endpoint, the result is "Default", "Speakers".
  std::vector<WasapiEndpointFacts> own;
  for (const std::string& name : listed) {
    bool found = false;
    for (const WasapiEndpointFacts& e : endpoints) found = found || e.name == name;
    if (found) continue;
    WasapiEndpointFacts entry;
    entry.name = name;
    entry.standsForDefault = true;
    own.push_back(entry);
  }
  endpoints.insert(endpoints.begin(), own.begin(), own.end());
}

void gatherWASAPI(PluginHost& plugin, WasapiListing& w) {
  OzoEffect* output = plugin.side(CardSide::kOutput);
  switchTo(plugin, 3);
  w.render = wasapiEndpoints(false);
  w.capture = wasapiEndpoints(true);
  const std::vector<std::string> listed = listEntries(output, kDriverList);
  // This has to come before the loop below, which adds one list of rates for each member of
  // w.render, the entries added here included.
  addPluginEntries(listed, w.render);
  if (OzoEffect* input = plugin.side(CardSide::kInput)) {
    addPluginEntries(listEntries(input, kDriverList), w.capture);
  }
  // Noted before the loop moves the selection from endpoint to endpoint.
  const int chosen = findEntry(listed, selectedEntry(output, kDriverList));
  for (const WasapiEndpointFacts& endpoint : w.render) {
    const int index = findEntry(listed, endpoint.name);
    if (index >= 0) {
      chooseEntry(output, kDriverList, index);
      sendControl(output, control_code::kBackEndChanged, 0);
      pumpMessages();
    }
    // An endpoint the plug-in does not list gets an empty list rather than none, so that
    // renderRates[k] goes on belonging to render[k].
    w.renderRates.push_back(index >= 0 ? rateList(output) : std::vector<int32_t>());
  }
  // A negative index means that the selection was not found in the list; the last endpoint tried
  // then stays chosen.
  if (chosen >= 0) {
    chooseEntry(output, kDriverList, chosen);
    sendControl(output, control_code::kBackEndChanged, 0);
    pumpMessages();
  }
  // Read once the selection is back, so that the figures describe the endpoint that was in force
  // and not the last one tried.
  w.rate = readProperty(output, control_code::kSampleRate, 0);
  w.frames = readProperty(output, control_code::kFrameSize, 0);
  w.outputLatency = readProperty(output, property_id::kOutputLatency, -1);
  w.inputLatency = readProperty(output, property_id::kInputLatency, -1);
  w.sampleBits = bitsOf(output);
}

// Follows the same course as gatherWASAPI(): note the selection, try each playback device, put the
// selection back, read the common figures. Capture devices are not chosen in turn, as their rates
// come with their own facts.
void gatherDirectSound(PluginHost& plugin, DirectSoundListing& ds) {
  OzoEffect* output = plugin.side(CardSide::kOutput);
  switchTo(plugin, kPropertyDirectSound);
  ds.playback = directSoundDevices(false);
  ds.capture = directSoundDevices(true);
  const std::vector<std::string> playback = listEntries(output, kDriverList);
  const int chosen = findEntry(playback, selectedEntry(output, kDriverList));
  for (const DirectSoundDeviceFacts& device : ds.playback) {
    // The rate list follows the playback device chosen; a refresh reads it.
    const int index = findEntry(playback, device.name);
    if (index >= 0) {
      chooseEntry(output, kDriverList, index);
      sendControl(output, control_code::kBackEndChanged, 0);
      pumpMessages();
    }
    // directSoundText() pairs playbackRates[k] with playback[k], so a device the plug-in does not
    // list needs its empty entry too.
    ds.playbackRates.push_back(index >= 0 ? rateList(output) : std::vector<int32_t>());
  }
  if (chosen >= 0) {
    chooseEntry(output, kDriverList, chosen);
    sendControl(output, control_code::kBackEndChanged, 0);
    pumpMessages();
  }
  ds.rate = readProperty(output, control_code::kSampleRate, 0);
  ds.frames = readProperty(output, control_code::kFrameSize, 0);
  ds.outputLatency = readProperty(output, property_id::kOutputLatency, -1);
  ds.inputLatency = readProperty(output, property_id::kInputLatency, -1);
  // A block is taken as half the output latency: 2048 gives 1024, an odd number is rounded down,
  // and 0 or an unreported -1 gives 0.
  ds.blockFrames = ds.outputLatency > 0 ? ds.outputLatency / 2 : 0;
  ds.sampleBits = bitsOf(output);
}

std::string ratesText(const std::vector<int32_t>& rates) {
  if (rates.empty()) return "no rate (the plug-in cannot probe it)";
  std::string text;
  for (int32_t rate : rates) text += (text.empty() ? "" : ", ") + std::to_string(rate);
  return "rates " + text + " Hz";
}

// Keeps three cases apart: a negative count, which the gatherers store for a missing latency, a
// reported 0, and a real figure, where 256 at 44100 Hz gives "256 frames (5.8 ms)". Without a rate
// the milliseconds are left out, which also avoids a division by 0.
std::string framesMs(int32_t frames, int32_t rate) {
  if (frames < 0) return "not reported";
  if (frames == 0) return "0 (the driver reports none)";
  return rate > 0 ? format("%d frames (%.1f ms)", frames, 1000.0 * frames / rate)
                  : format("%d frames", frames);
}

std::string channelNames(const std::vector<ASIOChannelFacts>& channels) {
  std::vector<std::string> names;
  for (const ASIOChannelFacts& channel : channels) names.push_back(channel.name);
  return quotedList(names);
}

// -1 and 0 have meanings of their own in ASIO, so they are sorted out before the number is read as
// a step: 64 gives "steps of 64".
std::string granularityText(long granularity) {
  if (granularity == -1) return "powers of two";
  if (granularity == 0) return "the preferred size only";
  return format("steps of %ld", granularity);
}

void asioText(const DeviceListing& listing, std::string& text) {
  if (listing.asio.empty()) {
    text += "ASIO drivers: none installed\n";
    return;
  }
  // %u takes an unsigned int and size() may be wider, hence the cast.
  text += format("ASIO drivers (%u):\n", static_cast<unsigned>(listing.asio.size()));
  for (const ListedASIODriver& d : listing.asio) {
    text += "  \"" + d.name + "\"\n";
    // Tested before `unloadable`, which is set for these entries as well; they carry no facts that
    // could be described.
    if (d.registeredOnly) {
      text += "      " + d.unloadable + "\n";
      continue;
    }
    text += "      " + describeASIOChannelTypes(d.facts) + "\n";
    if (!d.unloadable.empty()) {
      text += "      cannot be opened: " + d.unloadable + "\n";
      continue;
    }
    text += "      " + ratesText(d.rates) + format("; in force %d Hz\n", d.rate);
    std::string buffer = format("buffer %d frames in force", d.frames);
    // The range is the driver's own answer, the size in force the plug-in's; without the former
    // only the latter is printed.
    if (d.facts.hasBufferSizes) {
      buffer += format("; min %ld, max %ld, preferred %ld, %s", d.facts.minSize, d.facts.maxSize,
                       d.facts.preferredSize, granularityText(d.facts.granularity).c_str());
    }
    text += "      " + buffer + "\n";
    text += format("      %d-bit samples; latency in %s, out %s\n", d.sampleBits,
                   framesMs(d.inputLatency, d.rate).c_str(), framesMs(d.outputLatency, d.rate).c_str());
    if (!d.facts.inputs.empty()) text += "      inputs: " + channelNames(d.facts.inputs) + "\n";
    if (!d.facts.outputs.empty()) text += "      outputs: " + channelNames(d.facts.outputs) + "\n";
  }
}

// isDefault wins if both flags are set, so a line carries one note at most.
std::string deviceLine(const DirectSoundDeviceFacts& device) {
  return "  \"" + device.name + "\"" +
         (device.isDefault ? " (default)" : device.standsForDefault ? " (whichever device is the default)" : "") +
         "\n";
}

std::string channelsText(int channels) {
  if (channels <= 0) return "channels unknown (the device cannot be opened)";
  return format("%d channel%s", channels, channels == 1 ? "" : "s");
}

void directSoundText(const DirectSoundListing& ds, std::string& text) {
  text += format("DirectSound playback devices, for the card output side (%u):\n",
                 static_cast<unsigned>(ds.playback.size()));
  for (size_t k = 0; k < ds.playback.size(); ++k) {
    text += deviceLine(ds.playback[k]);
    text += "      " + channelsText(ds.playback[k].channels) + "; " + ratesText(ds.playbackRates[k]) +
            "\n";
  }
  text += format("DirectSound capture devices, for the card input side (%u):\n",
                 static_cast<unsigned>(ds.capture.size()));
  // The rates here are those the device itself reports, so there is no second list to keep in
  // step.
  for (const DirectSoundDeviceFacts& device : ds.capture) {
    text += deviceLine(device);
    text += "      " + channelsText(device.channels) + "; " +
            (device.rates.empty() ? std::string("no standard rate reported")
                                  : ratesText(device.rates) + " (the formats it reports)") +
            "\n";
  }
  // With no device of either kind, the common figures would have nothing to describe.
  if (ds.playback.empty() && ds.capture.empty()) return;
  text += format("DirectSound, every device: rate in force %d Hz, frame size %d frames, block %d "
                 "frames, %d-bit samples,\n      latency in %s, out %s\n",
                 ds.rate, ds.frames, ds.blockFrames, ds.sampleBits,
                 framesMs(ds.inputLatency, ds.rate).c_str(),
                 framesMs(ds.outputLatency, ds.rate).c_str());
}

// 10 ms at 44100 Hz gives "10.0 ms (441 frames)"; when periodFrames() answers 0, the milliseconds
// stand alone.
std::string periodText(double ms, int32_t rate) {
  const int32_t frames = periodFrames(ms, rate);
  return frames > 0 ? format("%.1f ms (%d frames)", ms, frames) : format("%.1f ms", ms);
}

std::string endpointLine(const WasapiEndpointFacts& e) {
  std::string line = "  \"" + e.name + "\"" +
                     (e.isDefault ? " (default)" : e.standsForDefault ? " (whichever endpoint is the default)" : "") +
                     "\n";
  // An entry without a mix rate ends after its name: there is no format to show and no rate to
  // turn the periods into frames.
  if (e.mixRate > 0) {
    line += format("      mix %d Hz, %d channels, %d-bit%s; period ", e.mixRate, e.mixChannels, e.mixBits,
                   e.mixFloat ? " float" : "") +
            periodText(e.defaultPeriodMs, e.mixRate) + ", minimum " +
            periodText(e.minimumPeriodMs, e.mixRate) + "\n";
  }
  return line;
}

void wasapiText(const WasapiListing& w, std::string& text) {
  text += format("WASAPI render endpoints, for the card output side (%u):\n",
                 static_cast<unsigned>(w.render.size()));
  for (size_t k = 0; k < w.render.size(); ++k) {
    text += endpointLine(w.render[k]);
    // An endpoint without rates gets no line at all, where directSoundText() says in words that
    // there are none.
    if (k < w.renderRates.size() && !w.renderRates[k].empty()) {
      // With a mix rate of 48000 the line ends in "(other than 48000 resampled)"; an unknown mix
      // rate leaves the note out.
      const std::string resampled =
          w.render[k].mixRate > 0 ? format(" (other than %d resampled)", w.render[k].mixRate) : "";
      text += "      shared mode " + ratesText(w.renderRates[k]) + resampled + "\n";
    }
  }
  text += format("WASAPI capture endpoints, for the card input side (%u):\n",
                 static_cast<unsigned>(w.capture.size()));
  for (const WasapiEndpointFacts& e : w.capture) text += endpointLine(e);
  if (w.render.empty() && w.capture.empty()) return;
  text += format("WASAPI, shared mode: rate in force %d Hz, frame size %d frames, %d-bit samples,\n"
                 "      latency in %s, out %s\n",
                 w.rate, w.frames, w.sampleBits, framesMs(w.inputLatency, w.rate).c_str(),
                 framesMs(w.outputLatency, w.rate).c_str());
}

}  // namespace

// Rounds to the nearest frame: 3 ms at 44100 Hz is 132.3, so 132. The test is written as a
// negation so that a NaN, for which periodMs > 0 is false, gives 0 as well.
int32_t periodFrames(double periodMs, int32_t rate) {
  if (!(periodMs > 0) || rate <= 0) return 0;
  return static_cast<int32_t>(std::llround(periodMs * rate / 1000.0));
}

// kUnset asks for all the back-ends. The has flags tell what was asked for and not what was found:
// an ASIO section without drivers still says that none is installed.
DeviceListing gatherDevices(PluginHost& plugin, BackEnd only) {
  DeviceListing listing;
  listing.hasASIO = only == BackEnd::kUnset || only == BackEnd::kASIO;
  listing.hasDirectSound = only == BackEnd::kUnset || only == BackEnd::kDirectSound;
  listing.hasWASAPI = only == BackEnd::kUnset || only == BackEnd::kWASAPI;
  // The ASIO drivers last: a driver's library may leave something of its
  // own in the whole process (a hook in every thread started while it is
  // loaded) that another back-end would run into.
  if (listing.hasDirectSound) gatherDirectSound(plugin, listing.directSound);
  if (listing.hasWASAPI) gatherWASAPI(plugin, listing.wasapi);
  if (listing.hasASIO) gatherASIO(plugin, listing.asio);
  return listing;
}

// ASIO is printed first although it is gathered last. A blank line goes only between two sections,
// so WASAPI has to ask whether either of the others came before it.
std::string listingText(const DeviceListing& listing) {
  std::string text;
  if (listing.hasASIO) asioText(listing, text);
  if (listing.hasASIO && listing.hasDirectSound) text += "\n";
  if (listing.hasDirectSound) directSoundText(listing.directSound, text);
  if (listing.hasWASAPI) {
    if (listing.hasASIO || listing.hasDirectSound) text += "\n";
    wasapiText(listing.wasapi, text);
  }
  return text;
}

}  // namespace sonbridge_host

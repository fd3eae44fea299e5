/*
 * Builds the --list --json text by joining strings from the bottom up: small helpers turn numbers,
 * names and latencies into fragments, one builder for each kind of device joins them into an
 * object, and listingJson sets the results under a key for each back-end. It asks no device; the
 * gathered DeviceListing is the input. What is not known appears in two ways, and scripts can tell
 * them apart: single values become null, while some groups of keys are left out altogether, such
 * as the rates, buffer and latency of an ASIO driver that cannot be loaded.
 */
#include "tools/sonbridge-host/device_list_json.h"

#include "tools/sonbridge-host/asio_channel_types.h"
#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

// An empty list gives "[]", and 44100 with 48000 gives "[44100, 48000]".
std::string numbers(const std::vector<int32_t>& values) {
  std::string out = "[";
  for (size_t k = 0; k < values.size(); ++k) out += (k ? ", " : "") + std::to_string(values[k]);
  return out + "]";
}

// A negative frame count means not known, while 0 is a real latency and gives "0.000". The rate
// test also keeps the division from a zero. Starting from 1000.0 makes the product floating point:
// 512 frames at 48000 give 10.667.
std::string msOrNull(int32_t frames, int32_t rate) {
  if (frames < 0 || rate <= 0) return "null";
  return format("%.3f", 1000.0 * frames / rate);
}

// The -1 that the listing's latencies start with comes out as null; 0 stays a number.
std::string intOrNull(int32_t value) { return value < 0 ? "null" : std::to_string(value); }

std::string truth(bool value) { return value ? "true" : "false"; }

std::string channelsJson(const std::vector<ASIOChannelFacts>& channels) {
  std::string out = "[";
  for (size_t k = 0; k < channels.size(); ++k) {
    // The explicit std::string is needed: without it the separator and the literal would be two
    // char pointers, which cannot be added.
    out += (k ? ", " : "") + std::string("{\"name\": ") + jsonString(channels[k].name) +
           ", \"sampleType\": " + jsonString(sampleTypeName(channels[k].type)) + "}";
  }
  return out + "]";
}

std::string asioJson(const ListedASIODriver& d) {
  std::string out = "{\"name\": " + jsonString(d.name) + ", \"loadable\": " + truth(d.unloadable.empty());
  if (!d.unloadable.empty()) out += ", \"reason\": " + jsonString(d.unloadable);
  // Channels depend on the driver's own facts, rates and latencies below on the plug-in having
  // loaded it. The two tests are separate, so an entry may carry one group without the other.
  if (d.facts.error.empty() && !d.registeredOnly) {
    out += ", \"inputs\": " + channelsJson(d.facts.inputs) + ", \"outputs\": " +
           channelsJson(d.facts.outputs);
  }
  if (d.unloadable.empty()) {
    out += ", \"rates\": " + numbers(d.rates) + ", \"rate\": " + std::to_string(d.rate);
    // The buffer object is opened here and closed after the optional limits, so it holds at least
    // the frames in use.
    out += ", \"buffer\": {\"frames\": " + std::to_string(d.frames);
    if (d.facts.hasBufferSizes) {
      out += format(", \"min\": %ld, \"max\": %ld, \"preferred\": %ld, \"granularity\": %ld",
                    d.facts.minSize, d.facts.maxSize, d.facts.preferredSize, d.facts.granularity);
    }
    out += "}, \"sampleBits\": " + std::to_string(d.sampleBits);
    out += ", \"latency\": {\"inputFrames\": " + intOrNull(d.inputLatency) +
           ", \"outputFrames\": " + intOrNull(d.outputLatency) + ", \"inputMs\": " +
           msOrNull(d.inputLatency, d.rate) + ", \"outputMs\": " + msOrNull(d.outputLatency, d.rate) +
           "}";
  }
  return out + "}";
}

// Serves playback and capture alike; the caller chooses whose rates go in. A channel count of 0, a
// device that could not be asked, becomes null.
std::string deviceJson(const DirectSoundDeviceFacts& device, const std::vector<int32_t>& rates) {
  return "{\"name\": " + jsonString(device.name) + ", \"default\": " + truth(device.isDefault) +
         ", \"followsDefault\": " + truth(device.standsForDefault) + ", \"channels\": " +
         (device.channels > 0 ? std::to_string(device.channels) : "null") +
         ", \"rates\": " + numbers(rates) + "}";
}

// A period as WASAPI gives it (in units of 100 ns, so four decimals in ms
// are exact), with its length in frames at the mix rate.
std::string periodJson(double ms, int32_t rate, const char* name) {
  // The name is the prefix of both keys: "default" with 10 ms at 48000 gives "defaultMs": 10.0000
  // and "defaultFrames": 480. A period of 0 gives null for both.
  const int32_t frames = periodFrames(ms, rate);
  return format("\"%sMs\": ", name) + (ms > 0 ? format("%.4f", ms) : std::string("null")) +
         format(", \"%sFrames\": ", name) + (frames > 0 ? std::to_string(frames) : std::string("null"));
}

std::string latencyJson(int32_t input, int32_t output, int32_t rate) {
  return "{\"inputFrames\": " + intOrNull(input) + ", \"outputFrames\": " + intOrNull(output) +
         ", \"inputMs\": " + msOrNull(input, rate) + ", \"outputMs\": " + msOrNull(output, rate) + "}";
}

// Elements of an array, one a line at `indent`, the brackets on the key's
// line and the last one's indent less two.
template <typename Item, typename Text>
std::string arrayJson(const std::vector<Item>& items, const std::string& indent, Text text) {
  // The callback gets the index, not the item, so that a caller can pair the item with its entry
  // in a parallel list such as the rates. With an indent of six spaces the closing bracket stands
  // at four; an empty array stays "[]" on the key's line. The indent must have at least two
  // characters, or substr throws.
  std::string out = "[";
  for (size_t k = 0; k < items.size(); ++k) out += (k ? ",\n" : "\n") + indent + text(k);
  return out + (items.empty() ? "]" : "\n" + indent.substr(2) + "]");
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // The bytes are read as unsigned: where char is signed, the bytes of a UTF-8 sequence from 0x80
  // up would be negative and be taken for control characters below.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += format("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string wasapiEndpointJson(const WasapiEndpointFacts& e, const std::vector<int32_t>* rates) {
  std::string out = "{\"name\": " + jsonString(e.name) + ", \"default\": " + truth(e.isDefault) +
                    ", \"followsDefault\": " + truth(e.standsForDefault);
  // Without a mix format the endpoint could not be opened: its periods are
  // not known either.
  if (e.mixRate > 0) {
    out += format(", \"mix\": {\"rate\": %d, \"channels\": %d, \"sampleBits\": %d, \"float\": ", e.mixRate,
                  e.mixChannels, e.mixBits) +
           truth(e.mixFloat) + "}, \"period\": {" + periodJson(e.defaultPeriodMs, e.mixRate, "default") +
           ", " + periodJson(e.minimumPeriodMs, e.mixRate, "minimum") + "}";
  } else {
    out += ", \"mix\": null, \"period\": null";
  }
  // A null pointer and an empty list differ: the first leaves the key out, the second writes
  // "rates": [].
  if (rates) out += ", \"rates\": " + numbers(*rates);
  return out + "}";
}

std::string wasapiListingJson(const WasapiListing& w) {
  // Stands in for a render endpoint without an entry in renderRates, so that it still has the
  // "rates" key, as an empty array.
  static const std::vector<int32_t> kNone;
  std::string out = "{\n    \"render\": ";
  out += arrayJson(w.render, "      ", [&w](size_t k) {
    return wasapiEndpointJson(w.render[k], k < w.renderRates.size() ? &w.renderRates[k] : &kNone);
  });
  out += ",\n    \"capture\": ";
  out += arrayJson(w.capture, "      ", [&w](size_t k) { return wasapiEndpointJson(w.capture[k], nullptr); });
  out += ",\n    \"mode\": \"shared\", \"rate\": " + std::to_string(w.rate) + ", \"frameSize\": " +
         std::to_string(w.frames) + ", \"sampleBits\": " + std::to_string(w.sampleBits) +
         ",\n    \"latency\": " + latencyJson(w.inputLatency, w.outputLatency, w.rate) + "\n  }";
  return out;
}

std::string listingJson(const DeviceListing& listing, const std::string& pluginPath,
                        const std::string& pluginVersion) {
  // "plugin" is written unconditionally and first, which lets each back-end's section begin with
  // its own comma whichever of them are present.
  std::string out = "{\n  \"plugin\": {\"path\": " + jsonString(pluginPath) + ", \"version\": " +
                    (pluginVersion.empty() ? std::string("null") : jsonString(pluginVersion)) + "}";
  // A back-end that is not there has no key at all, whereas one without devices has empty arrays.
  if (listing.hasASIO) {
    out += ",\n  \"asio\": " +
           arrayJson(listing.asio, "    ", [&listing](size_t k) { return asioJson(listing.asio[k]); });
  }
  if (listing.hasDirectSound) {
    const DirectSoundListing& ds = listing.directSound;
    out += ",\n  \"directsound\": {\n    \"playback\": ";
    // One index serves both lists, so playbackRates must hold an entry for each playback device,
    // even an empty one.
    out += arrayJson(ds.playback, "      ",
                     [&ds](size_t k) { return deviceJson(ds.playback[k], ds.playbackRates[k]); });
    out += ",\n    \"capture\": ";
    // For capture the rates are those the device itself reports.
    out += arrayJson(ds.capture, "      ",
                     [&ds](size_t k) { return deviceJson(ds.capture[k], ds.capture[k].rates); });
    out += ",\n    \"rate\": " + std::to_string(ds.rate) + ", \"frameSize\": " + std::to_string(ds.frames) +
           ", \"blockFrames\": " + std::to_string(ds.blockFrames) + ", \"sampleBits\": " +
           std::to_string(ds.sampleBits) + ",\n    \"latency\": " +
           latencyJson(ds.inputLatency, ds.outputLatency, ds.rate) + "\n  }";
  }
  if (listing.hasWASAPI) out += ",\n  \"wasapi\": " + wasapiListingJson(listing.wasapi);
  return out + "\n}\n";
}

}  // namespace sonbridge_host

// The JSON form of --list: the WASAPI part exactly, every name escaped, and
// the other back-ends' keys in the shape scripts already read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sonbridge-host/device_list.h"
#include "tools/sonbridge-host/device_list_json.h"

namespace {

using namespace sonbridge_host;

// Builds device listings by hand and compares their JSON and plain-text forms with complete
// expected strings, so a change in key order, spacing or number of decimals fails here. The
// endpoint helper fills the facts of one WASAPI endpoint, and twoEndpoints combines two of them
// into a listing that three of the tests share. The checks go from a single endpoint through the
// WASAPI part to the whole document, where that part is appended after the other back-ends. No
// sound device is opened: the figures are all set in the tests.
WasapiEndpointFacts endpoint(const std::string& name, bool isDefault, int32_t rate, int32_t channels,
                             int32_t bits, bool isFloat, double periodMs, double minimumMs) {
  WasapiEndpointFacts e;
  e.name = name;
  e.isDefault = isDefault;
  e.mixRate = rate;
  e.mixChannels = channels;
  e.mixBits = bits;
  e.mixFloat = isFloat;
  e.defaultPeriodMs = periodMs;
  e.minimumPeriodMs = minimumMs;
  return e;
}

// The frame counts in the expected strings follow from period and mix rate, rounded to the
// nearest: 10 ms at 48000 Hz is 480 frames, and 1.3333 ms at 44100 Hz is 58.8, shown as 59. A mix
// with rate 0 is written as null, and so is its period; a minimum period of 0 becomes null on its
// own while the default period stays.
TEST(ListingJson, EachWasapiEndpointWithItsMixFormatPeriodsAndRates) {
  const std::vector<int32_t> rates{44100, 48000};
  const std::vector<int32_t> noRates;
  // Names with control bytes are built with an explicit length, since a plain literal would end at
  // the NUL: "A\0B" needs the 3 to keep its B. The UTF-8 literals are split before "e)" because
  // the e would otherwise be read as a further hex digit of the \x9f escape.
  struct Case {
    const char* what;
    WasapiEndpointFacts facts;
    // A pointer, so that two cases stay apart: null leaves the "rates" key out, as for capture
    // endpoints, while an empty list writes "rates": [].
    const std::vector<int32_t>* rates;
    std::string json;
  } cases[] = {
      {"a render endpoint", endpoint("Out: default", true, 48000, 2, 32, true, 10.0, 3.0), &rates,
       "{\"name\": \"Out: default\", \"default\": true, \"followsDefault\": false, \"mix\": {\"rate\": 48000, \"channels\": 2, "
       "\"sampleBits\": 32, \"float\": true}, \"period\": {\"defaultMs\": 10.0000, \"defaultFrames\": 480, "
       "\"minimumMs\": 3.0000, \"minimumFrames\": 144}, \"rates\": [44100, 48000]}"},
      {"a capture endpoint has no rates key, an integer mix, a period of 100 ns steps",
       endpoint("Mic", false, 44100, 1, 16, false, 2.9025, 1.3333), nullptr,
       "{\"name\": \"Mic\", \"default\": false, \"followsDefault\": false, \"mix\": {\"rate\": 44100, \"channels\": 1, "
       "\"sampleBits\": 16, \"float\": false}, \"period\": {\"defaultMs\": 2.9025, \"defaultFrames\": 128, "
       "\"minimumMs\": 1.3333, \"minimumFrames\": 59}}"},
      {"no rate the plug-in could probe", endpoint("Out", false, 48000, 8, 24, false, 10.0, 0), &noRates,
       "{\"name\": \"Out\", \"default\": false, \"followsDefault\": false, \"mix\": {\"rate\": 48000, \"channels\": 8, "
       "\"sampleBits\": 24, \"float\": false}, \"period\": {\"defaultMs\": 10.0000, \"defaultFrames\": 480, "
       "\"minimumMs\": null, \"minimumFrames\": null}, \"rates\": []}"},
      {"an endpoint that could not be opened", endpoint("Gone", false, 0, 0, 0, false, 0, 0), nullptr,
       "{\"name\": \"Gone\", \"default\": false, \"followsDefault\": false, \"mix\": null, \"period\": null}"},
      {"quotes and backslashes", endpoint("Speakers \"Front\" \\\\.\\Card\\", false, 0, 0, 0, false, 0, 0),
       nullptr,
       "{\"name\": \"Speakers \\\"Front\\\" \\\\\\\\.\\\\Card\\\\\", \"default\": false, \"followsDefault\": false, \"mix\": null, "
       "\"period\": null}"},
      {"control characters, DEL passes",
       endpoint(std::string("Line\n2\tA\r\x01\x1f\x7f", 12), false, 0, 0, 0, false, 0, 0), nullptr,
       "{\"name\": \"Line\\u000a2\\u0009A\\u000d\\u0001\\u001f\x7f\", \"default\": false, \"followsDefault\": false, \"mix\": null, "
       "\"period\": null}"},
      {"a NUL inside the name is escaped, not an end",
       endpoint(std::string("A\0B", 3), false, 0, 0, 0, false, 0, 0), nullptr,
       "{\"name\": \"A\\u0000B\", \"default\": false, \"followsDefault\": false, \"mix\": null, \"period\": null}"},
      {"UTF-8 passes as it is",
       endpoint("Lautsprecher (Gr\xc3\xb6\xc3\x9f" "e) \xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xbc",
                true, 0, 0, 0, false, 0, 0),
       nullptr,
       "{\"name\": \"Lautsprecher (Gr\xc3\xb6\xc3\x9f" "e) \xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x82\xab"
       "\xe3\x83\xbc\", \"default\": true, \"followsDefault\": false, \"mix\": null, \"period\": null}"},
      {"the dialog's Default, which follows whichever endpoint is the default",
       [] {
         WasapiEndpointFacts e = endpoint("Default", false, 0, 0, 0, false, 0, 0);
         // Sets the fact behind "followsDefault". It is separate from isDefault, so this entry
         // reads "default": false and "followsDefault": true.
         e.standsForDefault = true;
         return e;
       }(),
       &rates,
       "{\"name\": \"Default\", \"default\": false, \"followsDefault\": true, \"mix\": null, "
       "\"period\": null, \"rates\": [44100, 48000]}"},
      {"the empty name", endpoint("", false, 0, 0, 0, false, 0, 0), nullptr,
       "{\"name\": \"\", \"default\": false, \"followsDefault\": false, \"mix\": null, \"period\": null}"},
  };
  for (const Case& c : cases) {
    // The comparison covers the whole string, so a missing or additional key fails as surely as a
    // wrong value.
    EXPECT_EQ(wasapiEndpointJson(c.facts, c.rates), c.json) << c.what;
  }
}

// The listing with one endpoint per side that the tests below share. The quotes in the render name
// make the difference between escaped JSON and plain text visible.
WasapiListing twoEndpoints() {
  WasapiListing w;
  w.render.push_back(endpoint("Out: \"A\"", true, 48000, 2, 32, true, 10.0, 3.0));
  // Runs parallel to render: entry i holds the rates of render endpoint i. The capture side has no
  // such list.
  w.renderRates.push_back({44100, 48000});
  w.capture.push_back(endpoint("In: default", true, 48000, 2, 32, true, 10.0, 3.0));
  w.rate = 48000;
  w.frames = 256;
  w.sampleBits = 32;
  // Latencies are kept in frames and converted with the rate in force: 736 frames at 48000 Hz are
  // 15.333 ms, and 1920 are 40 ms.
  w.inputLatency = 736;
  w.outputLatency = 1920;
  return w;
}

TEST(ListingJson, TheWasapiPartHoldsBothSidesAndTheFiguresInForce) {
  EXPECT_EQ(wasapiListingJson(twoEndpoints()),
            "{\n"
            "    \"render\": [\n"
            "      {\"name\": \"Out: \\\"A\\\"\", \"default\": true, \"followsDefault\": false, \"mix\": {\"rate\": 48000, \"channels\": 2, "
            "\"sampleBits\": 32, \"float\": true}, \"period\": {\"defaultMs\": 10.0000, \"defaultFrames\": 480, "
            "\"minimumMs\": 3.0000, \"minimumFrames\": 144}, \"rates\": [44100, 48000]}\n"
            "    ],\n"
            "    \"capture\": [\n"
            "      {\"name\": \"In: default\", \"default\": true, \"followsDefault\": false, \"mix\": {\"rate\": 48000, \"channels\": 2, "
            "\"sampleBits\": 32, \"float\": true}, \"period\": {\"defaultMs\": 10.0000, \"defaultFrames\": 480, "
            "\"minimumMs\": 3.0000, \"minimumFrames\": 144}}\n"
            "    ],\n"
            "    \"mode\": \"shared\", \"rate\": 48000, \"frameSize\": 256, \"sampleBits\": 32,\n"
            "    \"latency\": {\"inputFrames\": 736, \"outputFrames\": 1920, \"inputMs\": 15.333, "
            "\"outputMs\": 40.000}\n"
            "  }");

  // No endpoint at all, and no latency reported: empty lists and nulls, the
  // same keys.
  EXPECT_EQ(wasapiListingJson(WasapiListing()),
            "{\n"
            "    \"render\": [],\n"
            "    \"capture\": [],\n"
            "    \"mode\": \"shared\", \"rate\": 0, \"frameSize\": 0, \"sampleBits\": 0,\n"
            "    \"latency\": {\"inputFrames\": null, \"outputFrames\": null, \"inputMs\": null, "
            "\"outputMs\": null}\n"
            "  }");

  // A render endpoint the plug-in did not list still says it offers no rate.
  WasapiListing unlisted = twoEndpoints();
  // Leaves one render endpoint with no entry in the parallel list, so the formatter has to cope
  // with a list of rates shorter than the list of endpoints.
  unlisted.renderRates.clear();
  // The searched piece runs on into the end of the array, which ties the empty list to the last
  // render endpoint; a capture endpoint has no "rates" key that could match.
  EXPECT_NE(wasapiListingJson(unlisted).find("\"minimumFrames\": 144}, \"rates\": []}\n    ],\n"),
            std::string::npos)
      << wasapiListingJson(unlisted);
}

TEST(ListingJson, TheTextShowsThePeriodsInFramesAsTheJsonDoes) {
  DeviceListing listing;
  listing.hasWASAPI = true;
  listing.wasapi = twoEndpoints();
  // The text form prints names unescaped, so the quotes of "A" stand bare inside the outer ones.
  // The rate of the mix, 48000, is the one named as not resampled.
  EXPECT_EQ(listingText(listing),
            "WASAPI render endpoints, for the card output side (1):\n"
            "  \"Out: \"A\"\" (default)\n"
            "      mix 48000 Hz, 2 channels, 32-bit float; period 10.0 ms (480 frames), minimum 3.0 ms (144 frames)\n"
            "      shared mode rates 44100, 48000 Hz (other than 48000 resampled)\n"
            "WASAPI capture endpoints, for the card input side (1):\n"
            "  \"In: default\" (default)\n"
            "      mix 48000 Hz, 2 channels, 32-bit float; period 10.0 ms (480 frames), minimum 3.0 ms (144 frames)\n"
            "WASAPI, shared mode: rate in force 48000 Hz, frame size 256 frames, 32-bit samples,\n"
            "      latency in 736 frames (15.3 ms), out 1920 frames (40.0 ms)\n");

  // Rounding goes both ways: 3.0 ms at 44100 Hz is 132.3 frames and gives 132, while 1.3333 ms is
  // 58.8 and gives 59. A period of zero or less, or a rate of zero, gives 0 frames.
  struct Case {
    double ms;
    int32_t rate, frames;
  } cases[] = {{10.0, 48000, 480}, {3.0, 44100, 132}, {2.9025, 44100, 128}, {1.3333, 44100, 59},
               {0, 48000, 0},      {-1, 48000, 0},    {10.0, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(periodFrames(c.ms, c.rate), c.frames) << c.ms << " ms at " << c.rate;
}

TEST(ListingJson, TheOtherBackEndsKeepTheirKeysAndTheWasapiPartComesLast) {
  DeviceListing listing;
  // The has flags decide which back-ends get a key in the document. With hasWASAPI left unset, the
  // first comparison below expects no "wasapi" key at all.
  listing.hasASIO = listing.hasDirectSound = true;
  ListedASIODriver gone;
  gone.name = "Gone \\ Card";
  gone.registeredOnly = true;
  // This text comes out as "reason" beside "loadable": false. The backslash in the driver's name
  // has to be doubled in the JSON, as those in the plug-in's path are.
  gone.unloadable = "registered, but cannot be loaded: no DLL";
  listing.asio.push_back(gone);
  DirectSoundDeviceFacts out;
  out.name = "Out: default";
  out.isDefault = true;
  out.channels = 2;
  listing.directSound.playback.push_back(out);
  listing.directSound.playbackRates.push_back({44100, 48000});
  listing.directSound.rate = 44100;
  listing.directSound.frames = 8192;
  listing.directSound.blockFrames = 8192;
  listing.directSound.sampleBits = 16;
  // At 44100 Hz, 16384 frames are 371.519 ms, the figure expected for both directions.
  listing.directSound.inputLatency = 16384;
  listing.directSound.outputLatency = 16384;
  // Ends after the DirectSound part, without the newline and brace that close the document, so the
  // same text serves both comparisons: closed at once, or continued with the WASAPI part.
  const std::string before =
      "{\n"
      "  \"plugin\": {\"path\": \"C:\\\\x\\\\sonbridge.dll\", \"version\": \"1.0.0\"},\n"
      "  \"asio\": [\n"
      "    {\"name\": \"Gone \\\\ Card\", \"loadable\": false, \"reason\": \"registered, but cannot be loaded: "
      "no DLL\"}\n"
      "  ],\n"
      "  \"directsound\": {\n"
      "    \"playback\": [\n"
      "      {\"name\": \"Out: default\", \"default\": true, \"followsDefault\": false, \"channels\": 2, "
      "\"rates\": [44100, 48000]}\n"
      "    ],\n"
      "    \"capture\": [],\n"
      "    \"rate\": 44100, \"frameSize\": 8192, \"blockFrames\": 8192, \"sampleBits\": 16,\n"
      "    \"latency\": {\"inputFrames\": 16384, \"outputFrames\": 16384, \"inputMs\": 371.519, "
      "\"outputMs\": 371.519}\n"
      "  }";
  EXPECT_EQ(listingJson(listing, "C:\\x\\sonbridge.dll", "1.0.0"), before + "\n}\n");

  listing.hasWASAPI = true;
  listing.wasapi = twoEndpoints();
  // The WASAPI part is taken from wasapiListingJson, whose exact text has its own test above; what
  // counts here is its place after the others and that nothing before it has moved.
  EXPECT_EQ(listingJson(listing, "C:\\x\\sonbridge.dll", "1.0.0"),
            before + ",\n  \"wasapi\": " + wasapiListingJson(listing.wasapi) + "\n}\n");
}

}  // namespace

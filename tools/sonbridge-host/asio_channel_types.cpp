/*
 * Looks up ASIO registrations by walking the registry, and words the sample types a driver
 * reports. Each lookup hands asio_registry a file-local callback and a pointer to a result on its
 * own stack, which the callback fills in during the walk. Names are converted to UTF-8 before they
 * are compared or returned. The describing functions take their facts from askASIODriver, which in
 * turn finds the driver's class through findASIOClass here.
 */
#include "tools/sonbridge-host/asio_channel_types.h"

#include <cctype>

#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <map>
#include <vector>

#include "drivers/asio/asio_interface.h"
#include "drivers/asio/asio_registry.h"
#include "drivers/asio/asio_sample_types.h"
#include "tools/sonbridge-host/asio_facts.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

// State of one findASIOClass walk. Both pointers belong to the caller; id is meaningful once found
// is true.
struct ClassSearch {
  const std::string* listedName;
  CLSID* id;
  bool found;
};

// The first registration whose given name is the one looked for, as the
// plug-in's catalogue loads the first of that name.
void matchRegistration(const asio_registry::Registration& registration, void* context) {
  ClassSearch& search = *static_cast<ClassSearch*>(context);
  // The callback has no return value to end the walk with, so later registrations still arrive
  // here and must not replace the first match.
  if (search.found) return;
  char name[asio_registry::kGivenNameBytes];
  asio_registry::givenName(registration, name);
  if (ansiToUtf8(name) != *search.listedName) return;
  wchar_t wide[100] = {};
  // The limit of 99 leaves the last element of the zeroed buffer as terminator. A registration
  // whose name matches but whose class identifier does not parse leaves found false, so a later
  // one of the same name can still be taken.
  if (MultiByteToWideChar(CP_ACP, 0, registration.classId, -1, wide, 99) > 0 &&
      CLSIDFromString(wide, search.id) == NOERROR) {
    search.found = true;
  }
}

}  // namespace

namespace {

// Needs the walk that also reports registrations with problems; those without one are skipped
// here, as they belong to the plug-in's own list.
void collectUnlisted(const asio_registry::Registration& registration, void* context) {
  if (registration.problem == asio_registry::Problem::kNone) return;
  char name[asio_registry::kGivenNameBytes];
  asio_registry::givenName(registration, name);
  static_cast<std::vector<UnlistedASIODriver>*>(context)->push_back(
      {ansiToUtf8(name), asio_registry::problemText(registration.problem)});
}

}  // namespace

namespace {

void collectListed(const asio_registry::Registration& registration, void* context) {
  char name[asio_registry::kGivenNameBytes];
  asio_registry::givenName(registration, name);
  static_cast<std::vector<std::string>*>(context)->push_back(ansiToUtf8(name));
}

// State of one listedNameOfKey walk. An empty listed doubles as "nothing found yet", so there is
// no separate flag.
struct KeySearch {
  std::string key;  // lower-cased
  std::string listed;
};

void matchKey(const asio_registry::Registration& registration, void* context) {
  KeySearch& search = *static_cast<KeySearch*>(context);
  if (!search.listed.empty()) return;
  std::string key = ansiToUtf8(registration.keyName);
  // The cast to unsigned char matters: a UTF-8 byte above 127 may be a negative char, for which
  // tolower is undefined.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (key != search.key) return;
  char name[asio_registry::kGivenNameBytes];
  asio_registry::givenName(registration, name);
  search.listed = ansiToUtf8(name);
}

}  // namespace

std::string listedNameOfKey(const std::string& keyName) {
  KeySearch search;
  search.key = keyName;
  // Lowered in the same way as the registry's key in matchKey, since the two are compared byte for
  // byte.
  for (char& c : search.key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  asio_registry::forEachRegistration(&matchKey, &search);
  return search.listed;
}

std::vector<std::string> listedASIODrivers() {
  std::vector<std::string> names;
  asio_registry::forEachRegistration(&collectListed, &names);
  return names;
}

std::vector<UnlistedASIODriver> unlistedASIODrivers() {
  std::vector<UnlistedASIODriver> drivers;
  asio_registry::forEachRegistrationWithProblems(&collectUnlisted, &drivers);
  return drivers;
}

bool findASIOClass(const std::string& listedName, CLSID* id) {
  ClassSearch search{&listedName, id, false};
  asio_registry::forEachRegistration(&matchRegistration, &search);
  return search.found;
}

namespace {

// Counts the channels of one direction by type. The map orders them by type number, so the text
// does not depend on the channel order: "out" with types 0, 4, 0 gives "out 2 x Int16MSB, 1 x
// Float64MSB", and with no types "out none".
std::string summary(const char* side, const std::vector<long>& types) {
  std::map<long, int> counts;
  for (long type : types) ++counts[type];
  std::string text = side;
  bool first = true;
  for (const auto& [type, count] : counts) {
    text += (first ? " " : ", ") + std::to_string(count) + " x " + sampleTypeName(type);
    first = false;
  }
  if (types.empty()) text += " none";
  return text;
}

}  // namespace

std::string sampleTypeName(long type) {
  switch (type) {
    case asio_sample_type::kInt16LSB: return "Int16LSB";
    case asio_sample_type::kInt24LSB: return "Int24LSB";
    case asio_sample_type::kInt32LSB: return "Int32LSB";
    case asio_sample_type::kFloat32LSB: return "Float32LSB";
    case asio_sample_type::kFloat64LSB: return "Float64LSB";
    case asio_sample_type::kInt32LSB16: return "Int32LSB16";
    case asio_sample_type::kInt32LSB18: return "Int32LSB18";
    case asio_sample_type::kInt32LSB20: return "Int32LSB20";
    case asio_sample_type::kInt32LSB24: return "Int32LSB24";
    case 0: return "Int16MSB";
    case 1: return "Int24MSB";
    case 2: return "Int32MSB";
    case 3: return "Float32MSB";
    case 4: return "Float64MSB";
    // An unknown number is kept in the text, so that a driver's unusual type can still be told
    // from the output.
    default: return "type " + std::to_string(type);
  }
}

std::string describeSampleTypes(const std::vector<long>& in, const std::vector<long>& out) {
  return summary("in", in) + "; " + summary("out", out);
}

// A driver that could not be asked yields its error in place of the types. Otherwise one channel
// of a movable type, in either direction, is enough to leave out the closing warning.
std::string describeASIOChannelTypes(const ASIODriverFacts& facts) {
  if (!facts.error.empty()) return "sample types unknown: " + facts.error;
  std::vector<long> in, out;
  bool streamable = false;
  for (const ASIOChannelFacts& channel : facts.inputs) in.push_back(channel.type);
  for (const ASIOChannelFacts& channel : facts.outputs) out.push_back(channel.type);
  for (long type : in) streamable = streamable || isStreamedSampleType(type);
  for (long type : out) streamable = streamable || isStreamedSampleType(type);
  std::string text = "sample types: " + describeSampleTypes(in, out);
  if (!streamable) text += " (none the plug-in can move: it will not start)";
  return text;
}

// Creates and starts the driver through askASIODriver for this one line; a caller that already
// holds the facts should use the other overload, which does not touch the driver.
std::string describeASIOChannelTypes(const std::string& listedName) {
  return describeASIOChannelTypes(askASIODriver(listedName));
}

}  // namespace sonbridge_host

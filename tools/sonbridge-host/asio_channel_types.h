// The sample types of an installed ASIO driver's channels, asked of the
// driver itself: the plug-in's own interface tells the host only the width
// of its samples, and a user choosing a driver wants to know whether the
// plug-in can move that driver's samples at all.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace sonbridge_host {

// One line such as "in 2 x Int32LSB; out 2 x Float32LSB", or why the driver
// could not be asked. `listedName` is the name as the plug-in lists it (at
// most 31 characters, longer ones cut to 28 and "...").
std::string describeASIOChannelTypes(const std::string& listedName);
struct ASIODriverFacts;
// The same line from facts already asked.
std::string describeASIOChannelTypes(const ASIODriverFacts& facts);

// The ASIO name of a sample type, e.g. "Float32LSB"; "type N" when unknown.
std::string sampleTypeName(long type);

// The class identifier registered under the name as the plug-in lists it,
// found as the plug-in's own walk of the ASIO registrations finds it first.
bool findASIOClass(const std::string& listedName, CLSID* id);

// An ASIO driver that is registered but that the plug-in does not list, and
// why: its registration names no class, or a class whose DLL is not there.
struct UnlistedASIODriver {
  std::string name;    // as the plug-in would list it
  std::string reason;
};
std::vector<UnlistedASIODriver> unlistedASIODrivers();
// The names the plug-in lists, in its order, read from the registry as it
// reads them.
std::vector<std::string> listedASIODrivers();

// The name the plug-in lists a driver under (its description, when it has
// one), for a driver whose registry key is `keyName` (case aside); empty
// when no listed driver has that key.
std::string listedNameOfKey(const std::string& keyName);

// "in 2 x Int32LSB; out 1 x Int16LSB, 1 x Float32LSB".
std::string describeSampleTypes(const std::vector<long>& in, const std::vector<long>& out);

}  // namespace sonbridge_host

// What an installed ASIO driver tells of itself when asked directly: its
// channels with their names and sample types, and its buffer sizes. The
// plug-in's interface gives the host only the size in force; a user
// choosing a card wants the range the driver's panel offers.
//
// Asked only while the plug-in holds no driver of that name, as some
// drivers allow one instance at a time.
#pragma once

#include <string>
#include <vector>

namespace sonbridge_host {

struct ASIOChannelFacts {
  std::string name;  // the driver's, within its 32-byte field
  long type = 0;
};

struct ASIODriverFacts {
  std::string error;  // why the driver could not be asked; empty when it was
  std::vector<ASIOChannelFacts> inputs, outputs;
  bool hasBufferSizes = false;
  long minSize = 0, maxSize = 0, preferredSize = 0, granularity = 0;
};

// `listedName` is the name as the plug-in lists it.
ASIODriverFacts askASIODriver(const std::string& listedName);

}  // namespace sonbridge_host

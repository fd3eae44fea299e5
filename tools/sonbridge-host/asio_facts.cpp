/*
 * Creates a driver by its listed name, asks it for its channels and buffer sizes, and releases it
 * before returning. The outcome is one ASIODriverFacts: a failure to find, create or start the
 * driver, or to count its channels, goes into error, and later failures just leave the facts
 * shorter. The driver is never asked to create buffers or to start.
 */
#include "tools/sonbridge-host/asio_facts.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "drivers/asio/asio_interface.h"
#include "tools/sonbridge-host/asio_channel_types.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

// As many channels each way as are worth listing.
constexpr long kMaxChannels = 256;

void askChannels(IASIO* driver, ASIODriverFacts& facts) {
  long inputs = 0, outputs = 0;
  if (driver->getChannels(&inputs, &outputs) != asio_error::kOK) {
    facts.error = "the driver reports no channels";
    return;
  }
  for (long k = 0; k < inputs + outputs && k < kMaxChannels; ++k) {
    ASIOChannelInfo info;
    std::memset(&info, 0, sizeof info);
    info.isInput = k < inputs ? 1 : 0;
    info.channel = k < inputs ? k : k - inputs;
    // The channels read so far are kept and error stays empty, so a list may be shorter than the
    // driver's count.
    if (driver->getChannelInfo(&info) != asio_error::kOK) break;
    info.name[sizeof info.name - 1] = '\0';
    (k < inputs ? facts.inputs : facts.outputs).push_back({ansiToUtf8(info.name), info.type});
  }
  // A refusal here is not an error: the channels stand, and the flag tells the reader to disregard
  // the four sizes.
  facts.hasBufferSizes = driver->getBufferSize(&facts.minSize, &facts.maxSize, &facts.preferredSize,
                                               &facts.granularity) == asio_error::kOK;
}

}  // namespace

ASIODriverFacts askASIODriver(const std::string& listedName) {
  ASIODriverFacts facts;
  CLSID id;
  if (!findASIOClass(listedName, &id)) {
    facts.error = "no registration of that name";
    return facts;
  }
  const HRESULT com = CoInitialize(nullptr);
  IASIO* driver = nullptr;
  if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, reinterpret_cast<void**>(&driver))) ||
      !driver) {
    facts.error = "the driver cannot be created";
    driver = nullptr;
  } else if (!driver->init(nullptr)) {
    facts.error = "the driver refuses to start up";
  } else {
    askChannels(driver, facts);
  }
  // Reached with a driver that refused init as well, since it was created and still holds a
  // reference.
  if (driver) driver->Release();
  // The driver's library goes with it, not at the process's end: nothing of
  // it stays behind in threads started later.
  CoFreeUnusedLibrariesEx(0, 0);
  if (SUCCEEDED(com)) CoUninitialize();
  return facts;
}

}  // namespace sonbridge_host

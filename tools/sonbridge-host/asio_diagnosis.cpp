/*
 * Creates a driver, takes it through its set-up calls and, on request, a brief start, and returns
 * the first obstacle as text. diagnoseASIODriver handles COM and the driver's lifetime, while Walk
 * makes the calls in order and stops at the first one that fails. An empty string means success
 * throughout, so each failing path has to return some words. The driver's own message is added
 * where it gives one.
 */
#include "tools/sonbridge-host/asio_diagnosis.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "drivers/asio/asio_interface.h"
#include "drivers/asio/asio_sample_types.h"
#include "tools/sonbridge-host/asio_channel_types.h"
#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

// As many channels each way as the plug-in opens.
constexpr long kMaxChannelsEachWay = 128;

// The walk's own callbacks: a switch that comes while it starts the driver
// is answered and ignored.
void __cdecl ignoreSwitch(long, ASIOBool) {}
void __cdecl ignoreRate(ASIOSampleRate) {}
long __cdecl answerNothing(long, long, void*, double*) { return 0; }
ASIOTime* __cdecl ignoreTimedSwitch(ASIOTime* time, long, ASIOBool) { return time; }
// Static, so the table and its functions outlive the driver, which is given a pointer to it in
// createBuffers.
ASIOCallbacks walkCallbacks = {ignoreSwitch, ignoreRate, answerNothing, ignoreTimedSwitch};

std::string hresultText(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  const std::string words = systemText(static_cast<DWORD>(result));
  return words.empty() ? std::string(code) : std::string(code) + ", " + words;
}

// The driver's own text, read within its 124-byte field whatever it wrote.
std::string driverText(IASIO* driver) {
  char text[124];
  std::memset(text, 0, sizeof text);
  driver->getErrorMessage(text);
  // The driver may have filled the whole field without a terminator.
  text[sizeof text - 1] = '\0';
  return ansiToUtf8(text);
}

// Builds, for instance, "start failed (-999, hardware malfunction)", followed by the driver's
// message in quotes when it has one. The message is asked of the driver here, after the failure it
// should explain.
std::string failed(IASIO* driver, const char* call, long error) {
  std::string text = std::string(call) + " failed (" + asioErrorText(error) + ")";
  const std::string own = driverText(driver);
  return own.empty() ? text : text + ": \"" + own + "\"";
}

// Borrows the driver: whoever created it releases it after run returns.
class Walk {
 public:
  explicit Walk(IASIO* driver) : driver_(driver) {}

  std::string run(ASIOWalk walk) {
    // init answers true for success, the reverse of the calls below, where any nonzero result is
    // an error code.
    if (!driver_->init(nullptr)) {
      const std::string own = driverText(driver_);
      return own.empty() ? "init failed and the driver gives no reason"
                         : "init failed: \"" + own + "\"";
    }
    long inputs = 0, outputs = 0;
    if (const long e = driver_->getChannels(&inputs, &outputs)) return failed(driver_, "getChannels", e);
    if (inputs <= 0 && outputs <= 0) return "it reports no input and no output channel";
    // Done after the check above, so at least one direction still has a channel. A negative count
    // becomes 0 and a large one is cut: 200 inputs and 2 outputs are walked as 128 and 2.
    inputs = std::clamp(inputs, 0L, kMaxChannelsEachWay);
    outputs = std::clamp(outputs, 0L, kMaxChannelsEachWay);
    long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    if (const long e = driver_->getBufferSize(&minSize, &maxSize, &preferred, &granularity)) {
      return failed(driver_, "getBufferSize", e);
    }
    if (preferred <= 0) return "it reports a buffer size of " + std::to_string(preferred) + " frames";
    ASIOSampleRate rate = 0;
    if (const long e = driver_->getSampleRate(&rate)) return failed(driver_, "getSampleRate", e);
    if (!(rate >= 1)) return "it reports a sample rate of " + std::to_string(static_cast<long>(rate)) + " Hz";

    std::vector<long> in, out;
    bool movable = false;
    // One index runs over both directions, inputs first, and the driver's numbering restarts at 0
    // for outputs: with 2 inputs and 2 outputs, k = 3 asks for output 1.
    for (long k = 0; k < inputs + outputs; ++k) {
      ASIOChannelInfo info;
      std::memset(&info, 0, sizeof info);
      info.isInput = k < inputs ? 1 : 0;
      info.channel = k < inputs ? k : k - inputs;
      if (const long e = driver_->getChannelInfo(&info)) return failed(driver_, "getChannelInfo", e);
      (k < inputs ? in : out).push_back(info.type);
      movable = movable || isStreamedSampleType(info.type);
    }
    // A single movable channel in either direction is enough to go on; the others do not end the
    // walk.
    if (!movable) {
      return "no channel has a sample type the plug-in can move (" + describeSampleTypes(in, out) +
             "; it moves Int16LSB, Int24LSB, Int32LSB, Float32LSB and Float64LSB)";
    }
    // Up to here nothing has been allocated in the driver by createBuffers, so there is nothing to
    // dispose of.
    if (walk == ASIOWalk::kSetUp) return std::string();

    std::vector<ASIOBufferInfo> buffers;
    // The same order and numbering as in the channel loop. The null pointers are the two buffer
    // halves, which the driver fills in.
    for (long i = 0; i < inputs; ++i) buffers.push_back(ASIOBufferInfo{1, i, {nullptr, nullptr}});
    for (long j = 0; j < outputs; ++j) buffers.push_back(ASIOBufferInfo{0, j, {nullptr, nullptr}});
    if (const long e = driver_->createBuffers(buffers.data(), static_cast<long>(buffers.size()),
                                              preferred, &walkCallbacks)) {
      return failed(driver_, "createBuffers", e);
    }
    const long started = driver_->start();
    // stop answers only a start that succeeded, whereas the buffers exist either way and are
    // disposed of in both cases.
    if (started == 0) driver_->stop();
    driver_->disposeBuffers();
    return started == 0 ? std::string() : failed(driver_, "start", started);
  }

 private:
  IASIO* driver_;
};

}  // namespace

// A code without a name here gives the bare number, so the text is never empty.
std::string asioErrorText(long error) {
  const char* name = nullptr;
  switch (error) {
    case asio_error::kNotPresent: name = "not present"; break;
    case asio_error::kHardwareMalfunction: name = "hardware malfunction"; break;
    case asio_error::kInvalidParameter: name = "invalid parameter"; break;
    case asio_error::kInvalidMode: name = "invalid mode"; break;
    case asio_error::kSPNotAdvancing: name = "sample position not advancing"; break;
    case asio_error::kNoClock: name = "no clock"; break;
    case asio_error::kNoMemory: name = "no memory"; break;
    default: break;
  }
  return name ? std::to_string(error) + ", " + name : std::to_string(error);
}

std::string diagnoseASIODriver(const std::string& listedName, ASIOWalk walk) {
  CLSID id;
  if (!findASIOClass(listedName, &id)) return "no registration under that name is left";
  const HRESULT com = CoInitialize(nullptr);
  IASIO* driver = nullptr;
  std::string reason;
  const HRESULT created =
      CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, reinterpret_cast<void**>(&driver));
  if (FAILED(created) || !driver) {
    wchar_t text[64] = {};
    StringFromGUID2(id, text, 64);
    reason = "its COM class " + toUtf8(text) + " cannot be created (" + hresultText(created) + ")";
    driver = nullptr;
  } else {
    reason = Walk(driver).run(walk);
    // The order matters from here on: the driver is released first, so that its library counts as
    // unused when COM is asked to free such libraries, and COM itself is closed last.
    driver->Release();
  }
  // The driver's library goes with it (see askASIODriver).
  CoFreeUnusedLibrariesEx(0, 0);
  // Also true when COM was already initialised on this thread in the same mode, a call that must
  // be balanced as well; a failed CoInitialize must not be.
  if (SUCCEEDED(com)) CoUninitialize();
  return reason;
}

}  // namespace sonbridge_host

#include "drivers/asio/asio_driver_calls.h"

#include <cstring>

#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/driver_thread.h"
#include "drivers/asio/vendor_panel.h"

namespace asio_call {
namespace {
constexpr int kDriverNameBytes = 32;
constexpr int kErrorMessageBytes = 124;

template <class T>
void zero(T* value) {
  if (value) std::memset(value, 0, sizeof *value);
}

// Runs call on the driver thread; `failed` when it cannot run there.
template <class R, class F>
R onDriverThread(R failed, F call) {
  R result = failed;
  if (!driver_thread::run([&] { result = call(); })) return failed;
  return result;
}

template <class F>
void onDriverThread(F call) {
  driver_thread::run(call);
}
}  // namespace

ASIOBool init(void* sysHandle) {
  return onDriverThread<ASIOBool>(0, [&]() -> ASIOBool {
    IASIO* driver = loadedDriverInterface.load();
    return driver ? driver->init(sysHandle) : 0;
  });
}

// The driver writes its texts into fixed fields; they are terminated here
// whatever it wrote.
void getDriverName(char* name32) {
  if (!name32) return;
  std::memset(name32, 0, kDriverNameBytes);
  onDriverThread([&] {
    if (IASIO* driver = loadedDriverInterface.load()) driver->getDriverName(name32);
  });
  name32[kDriverNameBytes - 1] = '\0';
}

long getDriverVersion() {
  return onDriverThread<long>(0, [&]() -> long {
    IASIO* driver = loadedDriverInterface.load();
    return driver ? driver->getDriverVersion() : 0;
  });
}

void getErrorMessage(char* text124) {
  if (!text124) return;
  std::memset(text124, 0, kErrorMessageBytes);
  onDriverThread([&] {
    if (IASIO* driver = loadedDriverInterface.load()) driver->getErrorMessage(text124);
  });
  text124[kErrorMessageBytes - 1] = '\0';
}

ASIOError start() {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    return driver ? driver->start() : asio_error::kNotPresent;
  });
}

ASIOError stop() {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    return driver ? driver->stop() : asio_error::kNotPresent;
  });
}

ASIOError getChannels(long* inputs, long* outputs) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    if (driver) return driver->getChannels(inputs, outputs);
    zero(inputs);
    zero(outputs);
    return asio_error::kNotPresent;
  });
}

ASIOError getLatencies(long* input, long* output) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    if (driver) return driver->getLatencies(input, output);
    zero(input);
    zero(output);
    return asio_error::kNotPresent;
  });
}

ASIOError getBufferSize(long* minSize, long* maxSize, long* preferred, long* granularity) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    if (driver) return driver->getBufferSize(minSize, maxSize, preferred, granularity);
    zero(minSize);
    zero(maxSize);
    zero(preferred);
    zero(granularity);
    return asio_error::kNotPresent;
  });
}

ASIOError canSampleRate(ASIOSampleRate rate) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    return driver ? driver->canSampleRate(rate) : asio_error::kNotPresent;
  });
}

ASIOError getSampleRate(ASIOSampleRate* rate) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    if (driver) return driver->getSampleRate(rate);
    zero(rate);
    return asio_error::kNotPresent;
  });
}

ASIOError setSampleRate(ASIOSampleRate rate) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    return driver ? driver->setSampleRate(rate) : asio_error::kNotPresent;
  });
}

ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) {
  IASIO* driver = loadedDriverInterface.load();
  if (driver) return driver->getSamplePosition(position, time);
  zero(position);
  zero(time);
  return asio_error::kNotPresent;
}

// The channel and direction the caller filled in stay; the rest is zeroed.
ASIOError getChannelInfo(ASIOChannelInfo* info) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    if (driver) {
      const ASIOError result = driver->getChannelInfo(info);
      if (info) info->name[sizeof info->name - 1] = '\0';
      return result;
    }
    if (info) {
      info->isActive = 0;
      info->channelGroup = 0;
      info->type = 0;
      std::memset(info->name, 0, sizeof info->name);
    }
    return asio_error::kNotPresent;
  });
}

ASIOError createBuffers(ASIOBufferInfo* infos, long channels, long bufferSize,
                        ASIOCallbacks* callbacks) {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    if (driver) return driver->createBuffers(infos, channels, bufferSize, callbacks);
    for (long k = 0; infos && k < channels; ++k) infos[k].buffers[0] = infos[k].buffers[1] = nullptr;
    return asio_error::kNotPresent;
  });
}

ASIOError disposeBuffers() {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [&]() -> ASIOError {
    IASIO* driver = loadedDriverInterface.load();
    return driver ? driver->disposeBuffers() : asio_error::kNotPresent;
  });
}

// A driver's panel may be modal: its loop runs on the driver thread, and
// the caller's windows are kept alive meanwhile, as that loop would have
// kept them on the caller's thread. What they ask that needs the driver is
// refused as during the vendor panel's wait.
ASIOError controlPanel() {
  const PanelCallScope panelOpen;
  ASIOError result = asio_error::kNotPresent;
  driver_thread::runPumping([&] {
    IASIO* driver = loadedDriverInterface.load();
    result = driver ? driver->controlPanel() : asio_error::kNotPresent;
  });
  return result;
}

ASIOError askOutputReady() {
  return onDriverThread<ASIOError>(asio_error::kNotPresent, [] { return outputReady(); });
}

ASIOError outputReady() {
  IASIO* driver = loadedDriverInterface.load();
  return driver ? driver->outputReady() : asio_error::kNotPresent;
}

}  // namespace asio_call

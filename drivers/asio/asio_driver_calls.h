// The calls the plug-in makes on the loaded ASIO driver. Each goes through
// loadedDriverInterface; with no driver loaded it answers -1000 (not
// present) without calling and zeroes what it would have written, so a
// caller never reads stale or undefined out-values. All but the two
// streaming calls (getSamplePosition, outputReady) run on the driver
// thread, whichever thread asks; when that thread cannot be made they
// answer as with no driver.
#pragma once

#include "drivers/asio/asio_interface.h"

namespace asio_call {

// The driver's init answers true or false; with no driver it is false.
ASIOBool init(void* sysHandle);
void getDriverName(char* name32);
long getDriverVersion();
void getErrorMessage(char* text124);
ASIOError start();
ASIOError stop();
ASIOError getChannels(long* inputs, long* outputs);
ASIOError getLatencies(long* input, long* output);
ASIOError getBufferSize(long* minSize, long* maxSize, long* preferred, long* granularity);
ASIOError canSampleRate(ASIOSampleRate rate);
ASIOError getSampleRate(ASIOSampleRate* rate);
ASIOError setSampleRate(ASIOSampleRate rate);
ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time);
ASIOError getChannelInfo(ASIOChannelInfo* info);
ASIOError createBuffers(ASIOBufferInfo* infos, long channels, long bufferSize,
                        ASIOCallbacks* callbacks);
ASIOError disposeBuffers();
ASIOError controlPanel();
// Streaming: on the calling thread (the buffer switch's, or the host's
// processing).
ASIOError outputReady();
// The same call outside streaming (whether the driver takes it at all), on
// the driver thread.
ASIOError askOutputReady();

}  // namespace asio_call

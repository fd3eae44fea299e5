// The four ASIO callbacks handed to the driver at createBuffers. They carry
// no object and work on asioCallbackTarget. They run on the driver's thread
// once per buffer period: they allocate nothing, take no lock and copy no
// sample.
#pragma once

#include <atomic>

#include "drivers/asio/asio_interface.h"

class ASIODriver;

// The one driver object the callbacks work on: the ASIO back-end sets it
// when it is made and clears it when it goes.
extern std::atomic<ASIODriver*> asioCallbackTarget;

void __cdecl onBufferSwitch(long halfIndex, ASIOBool processNow);
void __cdecl onSampleRateDidChange(ASIOSampleRate rate);
long __cdecl onAsioMessage(long selector, long value, void* message, double* opt);
ASIOTime* __cdecl onBufferSwitchTimeInfo(ASIOTime* time, long halfIndex, ASIOBool processNow);

// The four, in ASIO's order.
ASIOCallbacks asioCallbacks();

// True on the thread that is inside a buffer switch now (the driver's
// streaming thread, and with it the host's trigger and any processing done
// inside it). Whatever such a thread asks must not wait for the driver's
// stop, which waits for that very switch to return.
bool insideBufferSwitch();

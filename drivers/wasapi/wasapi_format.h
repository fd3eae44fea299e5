// The device formats the WASAPI back-end streams, and how the host's samples
// are converted to and from each: 32-bit float, 32-bit integer, 24 bits in a
// 32-bit container, packed 24-bit and 16-bit integer PCM, any channel count.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <cstdint>

#include "drivers/wasapi/wasapi_ring.h"

// How the rings convert `format`; channels 0 when the back-end cannot move it.
DeviceSamples deviceSamplesFor(const WAVEFORMATEX& format);

// The scale of the host's samples for `format` (CardPort::sampleWidth):
// 1 for 16-bit samples, 2 for every other.
int32_t hostScaleFor(const WAVEFORMATEX& format);

// Kinds of sample, best first: the order an exclusive stream tries them.
enum class SampleKind { kFloat32, kInt32, kInt24In32, kInt24Packed, kInt16 };
constexpr int kSampleKinds = 5;

// A complete extensible format of `kind` with `channels` (speaker `mask`) at `rate`.
WAVEFORMATEXTENSIBLE formatOf(SampleKind kind, int channels, DWORD mask, int32_t rate);

// What a shared stream asks for: the mix format's channels at `rate`, as
// 16-bit integers when the mix is 16-bit, else as 32-bit floats.
WAVEFORMATEXTENSIBLE sharedFormatFor(const WAVEFORMATEX& mix, int32_t rate);

// The speaker mask of `format` (0 when it names none).
DWORD channelMaskOf(const WAVEFORMATEX& format);

// "32-bit float", "16-bit" ...: for device lists and the run's summary.
const char* describeSamples(const WAVEFORMATEX& format);

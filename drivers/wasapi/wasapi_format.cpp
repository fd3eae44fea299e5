/*
 * Maps between a device's wave format and what the rings need to move its samples.
 * deviceSamplesFor picks the conversion kernels for a given format, while formatOf builds a
 * complete format from a sample kind, and sharedFormatFor goes through it to turn a mix format
 * into a request. The readers rest on the helpers below, which accept plain and extensible headers
 * alike. Nothing here keeps state.
 */
#include "drivers/wasapi/wasapi_format.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstring>

#include "drivers/card_port.h"
#include "drivers/conversion_kernels.h"

namespace {

// The casts to WAVEFORMATEXTENSIBLE below depend on this test: 22 is the number of bytes that
// structure adds to WAVEFORMATEX, so with a smaller cbSize they would read past the format.
bool isExtensible(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22;
}

bool isFloat(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  return isExtensible(f) && IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat,
                                        KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

bool isPcm(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_PCM) return true;
  return isExtensible(f) && IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat,
                                        KSDATAFORMAT_SUBTYPE_PCM);
}

int validBits(const WAVEFORMATEX& f) {
  if (isExtensible(f)) {
    const WORD valid = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).Samples.wValidBitsPerSample;
    // An extensible header may leave the count 0; the container's width then stands in, as for a
    // plain header.
    if (valid) return valid;
  }
  return f.wBitsPerSample;
}

}  // namespace

DeviceSamples deviceSamplesFor(const WAVEFORMATEX& f) {
  const sample_conversion::ConversionKernels& k = sample_conversion::bestKernels();
  DeviceSamples none{0, 0, nullptr, nullptr};
  if (f.nChannels < 1 || f.nChannels > CardPort::kMaxChannels) return none;
  // Frames must be packed without padding: two channels of 24 bits need a block of 6 bytes. A
  // format that says otherwise is refused, since the sample sizes returned below would not match
  // its layout.
  if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) return none;
  const int channels = f.nChannels;
  if (isFloat(f) && f.wBitsPerSample == 32) {
    return {channels, 4, k.float32.fromHost, k.float32.toHost};
  }
  if (!isPcm(f)) return none;
  // 24 valid bits in a 32-bit container are left-justified: the 32-bit
  // value itself, whose low byte the device ignores.
  if (f.wBitsPerSample == 32) return {channels, 4, k.int32.fromHost, k.int32.toHost};
  if (f.wBitsPerSample == 24) return {channels, 3, k.int24.fromHost, k.int24.toHost};
  // Fewer valid bits in a 16-bit container are refused, not converted.
  if (f.wBitsPerSample == 16 && validBits(f) == 16) {
    return {channels, 2, k.int16.fromHost, k.int16.toHost};
  }
  return none;
}

int32_t hostScaleFor(const WAVEFORMATEX& f) { return f.wBitsPerSample == 16 ? 1 : 2; }

WAVEFORMATEXTENSIBLE formatOf(SampleKind kind, int channels, DWORD mask, int32_t rate) {
  WAVEFORMATEXTENSIBLE x;
  std::memset(&x, 0, sizeof x);
  int container = 32;
  int valid = 32;
  if (kind == SampleKind::kInt24In32) valid = 24;
  if (kind == SampleKind::kInt24Packed) container = valid = 24;
  if (kind == SampleKind::kInt16) container = valid = 16;
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = static_cast<WORD>(channels);
  x.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  x.Format.wBitsPerSample = static_cast<WORD>(container);
  x.Format.nBlockAlign = static_cast<WORD>(channels * container / 8);
  x.Format.nAvgBytesPerSec = x.Format.nSamplesPerSec * x.Format.nBlockAlign;
  // cbSize counts just the bytes after the WAVEFORMATEX part, which is what isExtensible checks
  // when such a format is read back.
  x.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  x.Samples.wValidBitsPerSample = static_cast<WORD>(valid);
  x.dwChannelMask = mask;
  x.SubFormat = kind == SampleKind::kFloat32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

DWORD channelMaskOf(const WAVEFORMATEX& f) {
  if (isExtensible(f)) return reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).dwChannelMask;
  if (f.nChannels == 1) return SPEAKER_FRONT_CENTER;
  if (f.nChannels == 2) return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  return 0;
}

WAVEFORMATEXTENSIBLE sharedFormatFor(const WAVEFORMATEX& mix, int32_t rate) {
  const bool sixteen = isPcm(mix) && mix.wBitsPerSample == 16;
  const int channels = mix.nChannels >= 1 && mix.nChannels <= CardPort::kMaxChannels ? mix.nChannels : 2;
  return formatOf(sixteen ? SampleKind::kInt16 : SampleKind::kFloat32, channels, channelMaskOf(mix), rate);
}

const char* describeSamples(const WAVEFORMATEX& f) {
  if (isFloat(f)) return f.wBitsPerSample == 32 ? "32-bit float" : "float";
  // The valid bits matter for the text alone here; deviceSamplesFor converts both kinds with the
  // same kernels.
  if (f.wBitsPerSample == 32) return validBits(f) == 24 ? "24-bit in 32" : "32-bit";
  if (f.wBitsPerSample == 24) return "24-bit";
  if (f.wBitsPerSample == 16) return "16-bit";
  return "other";
}

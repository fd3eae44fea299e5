// Moving one host frame between the pins and the card: the card output side
// writes its input pins into the back-end's output stores, the card input
// side reads the back-end's captured samples into its output pins.
//
// The host's pin records are outside input: whatever count a pin holds, no
// sample is read or written beyond a ring slot, a capture channel or an ASIO
// buffer half, and a negative count moves nothing.
#include <algorithm>
#include <cstring>

#include "drivers/asio/asio_driver.h"
#include "drivers/asio/asio_driver_calls.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/driver_state.h"
#include "drivers/card_format.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"
#include "drivers/sample_conversion.h"

namespace {

int pinCount(const PinRecord* pin) { return pin ? std::max(pin->count, 0) : 0; }
double* pinSamples(const PinRecord* pin) { return pin ? pin->samples : nullptr; }

// How many of `count` samples fit from `position` into a store of `length`.
int fitting(int position, int count, int length) {
  return std::max(0, std::min(count, length - position));
}

// The position after a frame of `count` samples: on by what fitted, back to
// 0 at the store's end. A pin count the host sets near the int32 limit can
// neither overflow the position nor move it outside the store.
int advanced(int position, int count, int length) {
  const int next = position + fitting(position, count, length);
  return next >= length ? 0 : next;
}

// Each ASIO channel is moved by its own sample type; a channel of a type the
// plug-in does not stream has no format and is not touched.
ASIOSampleType outputType(const ASIODriver& asio, int channel) {
  return asio.channelInfos[asio.inputChannels + channel].type;
}
ASIOSampleType inputType(const ASIODriver& asio, int channel) {
  return asio.channelInfos[channel].type;
}
const CardFormat& outputFormat(const ASIODriver& asio, int channel) {
  return cardFormatFor(outputType(asio, channel));
}
const CardFormat& inputFormat(const ASIODriver& asio, int channel) {
  return cardFormatFor(inputType(asio, channel));
}

void clearHalf(void* half, const CardFormat& format, int count) {
  std::memset(half, 0, static_cast<size_t>(count) * format.bytesPerSample);
}

bool halfStartsNonZero(const void* half, const CardFormat& format) {
  const uint8_t* bytes = static_cast<const uint8_t*>(half);
  for (int b = 0; b < format.bytesPerSample; ++b) {
    if (bytes[b] != 0) return true;
  }
  return false;
}

}  // namespace

int PlugIn::Process(PinRecord** inputs, PinRecord** outputs, uint8_t* flags) {
  if (!flags || !(flags[0] & 1)) return 1;
  const int32_t kind = activeDriverKind.load();
  if (role == instance_role::kCardOutput) {
    if (kind == driver_kind::kDirectSound && sharedDSDriver) writeRing(inputs);
    if (kind == driver_kind::kASIO && sharedASIODriver) writeASIOOutputs(inputs);
  } else if (role == instance_role::kCardInput) {
    if (kind == driver_kind::kDirectSound && sharedDSDriver) readCapture(outputs);
    if (kind == driver_kind::kASIO && sharedASIODriver) readASIOInputs(outputs);
  }
  return 1;
}

void PlugIn::writeRing(PinRecord** inputs) {
  DSDriver& ds = *sharedDSDriver;
  const int s = ds.writeSlot.load();
  EnterCriticalSection(&ds.slotLocks[s]);
  const int n = GetInputPinCount();
  if (n <= 0 || !inputs) {
    LeaveCriticalSection(&ds.slotLocks[s]);
    return;
  }
  const int length = ds.getBlockLength();
  for (int i = 0; i < n && i < DSDriver::kChannels; ++i) {
    int16_t* channel = ds.playbackRing[s][i];
    if (!channel) continue;  // the ring exists only while the back-end runs
    const int count = fitting(writePosition, pinCount(inputs[i]), length);
    const double* samples = pinSamples(inputs[i]);
    if (samples) {
      sample_conversion::hostToCard16(samples, channel + writePosition, count);
    } else {
      std::memset(channel + writePosition, 0, static_cast<size_t>(count) * sizeof(int16_t));
    }
  }
  writePosition = advanced(writePosition, ds.playbackRing[s][0] ? pinCount(inputs[0]) : 0, length);
  LeaveCriticalSection(&ds.slotLocks[s]);
  silencePending = false;
}

void PlugIn::writeASIOOutputs(PinRecord** inputs) {
  ASIODriver& asio = *sharedASIODriver;
  const int n = std::min(GetInputPinCount(), static_cast<int>(asio.outputChannels));
  if (n <= 0 || !inputs) return;
  std::atomic<void*>* halves = asio.currentOutputBuffers;
  const int length = asio.preferredBufferSize;
  for (int i = 0; i < n && halves; ++i) {
    void* half = halves[i].load();
    const CardFormat& format = outputFormat(asio, i);
    if (!half || !format.bytesPerSample) continue;  // no switch yet, or a type left alone
    const double* samples = pinSamples(inputs[i]);
    if (samples) {
      const double factor = hostToChannelFactor(asio.sampleFormat, outputType(asio, i));
      fromHostScaled(format, factor, samples, half, fitting(0, pinCount(inputs[i]), length));
    } else {
      clearHalf(half, format, length);
    }
  }
  silencePending = false;
  if (asio.postOutput) asio_call::outputReady();
}

void PlugIn::readCapture(PinRecord** outputs) {
  DSDriver& ds = *sharedDSDriver;
  const int n = GetOutputPinCount();
  if (n <= 0 || !outputs) return;
  const int length = ds.getBlockLength();
  for (int i = 0; i < n && i < DSDriver::kChannels; ++i) {
    const int16_t* channel = ds.captureChannels[i];
    double* samples = pinSamples(outputs[i]);
    const int count = pinCount(outputs[i]);
    if (!channel || !samples || count == 0) continue;
    const int moved = fitting(readPosition, count, length);
    sample_conversion::card16ToHost(channel + readPosition, samples, moved);
    std::fill(samples + moved, samples + count, 0.0);
  }
  readPosition = advanced(readPosition, ds.captureChannels[0] ? pinCount(outputs[0]) : 0, length);
}

void PlugIn::readASIOInputs(PinRecord** outputs) {
  ASIODriver& asio = *sharedASIODriver;
  const int n = std::min(GetOutputPinCount(), static_cast<int>(asio.inputChannels));
  if (n <= 0 || !outputs) return;
  std::atomic<void*>* halves = asio.currentInputBuffers;
  const int length = asio.preferredBufferSize;
  for (int i = 0; i < n && halves; ++i) {
    const void* half = halves[i].load();
    const CardFormat& format = inputFormat(asio, i);
    double* samples = pinSamples(outputs[i]);
    const int count = pinCount(outputs[i]);
    if (!half || !format.bytesPerSample || !samples || count == 0) continue;
    const int moved = fitting(0, count, length);
    toHostScaled(format, hostToChannelFactor(asio.sampleFormat, inputType(asio, i)), half, samples,
                 moved);
    std::fill(samples + moved, samples + count, 0.0);
  }
}

int PlugIn::OnHostEvent(int kind, int code, int, int) {
  if (kind != 1) return 0;
  if (code == 1) silencePending = true;
  if (code == 2 && silencePending) silenceOutputs();
  return 0;
}

// The host announced a stop (code 1) and no output was written since: clear
// what the card would otherwise keep repeating.
void PlugIn::silenceOutputs() {
  const int32_t kind = activeDriverKind.load();
  if (kind == driver_kind::kDirectSound && sharedDSDriver) {
    DSDriver& ds = *sharedDSDriver;
    const int s = ds.writeSlot.load();
    EnterCriticalSection(&ds.slotLocks[s]);
    const int frames = std::min(ds.getFrameSize(), ds.getBlockLength());
    const int n = GetInputPinCount();
    for (int i = 0; i < n && i < DSDriver::kChannels; ++i) {
      int16_t* channel = ds.playbackRing[s][i];
      if (channel && channel[0] != 0) std::memset(channel, 0, frames * sizeof(int16_t));
    }
    LeaveCriticalSection(&ds.slotLocks[s]);
  }
  if (kind == driver_kind::kASIO && sharedASIODriver) {
    ASIODriver& asio = *sharedASIODriver;
    std::atomic<void*>* halves = asio.currentOutputBuffers;
    const int n = std::min(static_cast<int>(asio.outputChannels), GetInputPinCount());
    for (int i = 0; i < n && halves; ++i) {
      void* half = halves[i].load();
      const CardFormat& format = outputFormat(asio, i);
      if (half && format.bytesPerSample && halfStartsNonZero(half, format)) {
        clearHalf(half, format, asio.preferredBufferSize);
      }
    }
    if (asio.postOutput) asio_call::outputReady();
  }
}

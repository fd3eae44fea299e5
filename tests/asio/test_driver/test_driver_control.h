// The test ASIO driver's control block, shared by the driver DLL and the
// tests. COM loads the DLL from the path the tests register; the test
// process loads the same file, so both see one module and one control
// block, reached through the exported TestDriverControl.
//
// The DLL serves kClassCount COM classes, each with its own behaviour, so
// that several drivers can be registered at once under different names and
// class identifiers. Every call the plug-in makes is logged with its class.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "drivers/asio/asio_interface.h"

namespace test_driver {

constexpr int kClassCount = 4;
constexpr int kMaxChannels = 256;
constexpr int kMaxTimes = 64;
constexpr int kMaxListedRates = 16;
constexpr int kLogTextBytes = 60;

// {5B0A9C10-7E21-4C4B-9A51-00000000C0xx}, xx = class index.
inline CLSID classId(int index) {
  CLSID id = {0x5B0A9C10, 0x7E21, 0x4C4B, {0x9A, 0x51, 0, 0, 0, 0, 0xC0, 0}};
  id.Data4[7] = static_cast<unsigned char>(index);
  return id;
}

// Calls a test can make fail: ASIOError calls answer -999, init false.
// getErrorMessage then gives "<call> refused", naming the last one.
enum Call : uint32_t {
  kInit = 1u << 0,
  kGetChannels = 1u << 1,
  kGetBufferSize = 1u << 2,
  kGetSampleRate = 1u << 3,
  kGetChannelInfo = 1u << 4,
  kGetSamplePosition = 1u << 5,
  kCreateBuffers = 1u << 6,
  kStart = 1u << 7,  // and no switch comes
};

constexpr double kNoRate = 0;

// Both modules touch the same atomics with their own code: only lock-free
// ones work that way.
static_assert(std::atomic<double>::is_always_lock_free, "rates are shared between modules");
static_assert(std::atomic<int32_t>::is_always_lock_free, "");
static_assert(std::atomic<int64_t>::is_always_lock_free, "");

struct Behaviour {
  std::atomic<int32_t> failCreate{0};  // the class factory refuses
  std::atomic<uint32_t> failingCalls{0};
  std::atomic<int32_t> inputChannels{2};
  std::atomic<int32_t> outputChannels{2};
  std::atomic<int32_t> inputTypes[kMaxChannels];
  std::atomic<int32_t> outputTypes[kMaxChannels];
  std::atomic<int32_t> minSize{64}, maxSize{2048}, preferredSize{256}, granularity{64};
  std::atomic<int32_t> inputLatency{256}, outputLatency{512};
  std::atomic<double> sampleRate{48000};
  std::atomic<int32_t> keepsRate{0};  // setSampleRate leaves the rate as it is
  // canSampleRate answers listedRateAnswer for the listed rates, rateAnswer
  // for all others.
  std::atomic<int32_t> rateAnswer{0};
  std::atomic<double> listedRates[kMaxListedRates];
  std::atomic<int32_t> listedRateCount{0};
  std::atomic<int32_t> listedRateAnswer{asio_error::kNoClock};
  std::atomic<int32_t> outputReadyAnswer{0};
  // Texts filling the whole field without a terminator.
  std::atomic<int32_t> unterminatedTexts{0};

  // Streaming: each switch, wherever it comes from, takes the next scripted
  // system time (the last one again when they run out, 0 with none).
  std::atomic<int32_t> deliversTimeInfo{1};  // bufferSwitchTimeInfo, else bufferSwitch
  std::atomic<uint32_t> timeFlags{asio_time_flags::kSystemTimeValid |
                                  asio_time_flags::kSamplePositionValid};
  std::atomic<uint32_t> timesHi[kMaxTimes];
  std::atomic<uint32_t> timesLo[kMaxTimes];
  std::atomic<int32_t> timeCount{0};
  std::atomic<int32_t> threadSwitches{0};  // switches the thread delivers after start
  std::atomic<int32_t> periodMs{1};
  // Above 0: the thread delivers switch n at n periods of this many
  // microseconds after start, as a card's clock does, whatever the switches
  // before it took; a late switch stays late.
  std::atomic<int32_t> periodUs{0};
  std::atomic<int32_t> forcedHalfIndex{-1};  // -1: halves alternate 0, 1, 0 ...
  std::atomic<int32_t> switchInsideStart{0};
  std::atomic<int32_t> switchInsideCreateBuffers{0};
  // createBuffers, its buffers made, waits this long before it returns,
  // with insideCreateBuffers set meanwhile: a test acts while a start is
  // between createBuffers and streaming.
  std::atomic<int32_t> createBuffersPauseMs{0};
  std::atomic<int32_t> insideCreateBuffers{0};

  // controlPanel opens a top-level window with the vendor's title on the
  // calling thread; it closes itself this long after (0: no window).
  std::atomic<int32_t> panelOpenMs{0};

  // Samples: before each switch the input halves get the pattern (frames
  // counted from the run's first switch) and, when outputFill is 0 to 255,
  // the output halves get that byte everywhere; after it the output halves
  // are kept, up to captureFrames frames per channel.
  std::atomic<int32_t> fillInputs{0};
  // A loopback cable: before each switch, input k's half gets what the
  // plug-in wrote to output k in the switch before (one buffer later), as
  // bytes, where both sides have the same sample type; at switch
  // loopSilentSwitch (counted from 1; 0: never) it gets silence instead.
  std::atomic<int32_t> loopsOutputs{0};
  std::atomic<int32_t> loopSilentSwitch{0};
  std::atomic<int32_t> outputFill{-1};
  std::atomic<int32_t> captureFrames{0};
  // Each switch's duration, from the call to its return, is kept; when paced
  // by periodUs, from the moment it was due, so that its lateness counts.
  std::atomic<int32_t> recordDurations{0};
  // Input frames count on from where the class's last object stopped, and
  // the kept output grows across createBuffers: a run that reloads the
  // driver reads as one stream.
  std::atomic<int32_t> continuousStream{0};
  std::atomic<int64_t> framesStreamed{0};

  // What a real driver does when its settings change under a stream: right
  // after switch eventAfterSwitch of an object's run (counted from 1; 0 =
  // never), its streaming thread first changes the card (each value that
  // is not 0), then calls the plug-in eventRepeat times: asioMessage with
  // eventSelector and eventValue, or, for selector 0, sampleRateDidChange
  // with the rate now in force. The event is spent once it has fired, or
  // once it has fired in eventTimes runs, one each. Buffers already made
  // keep their size until they are made again. refuseLoadAfterEvent makes
  // every later load of the class fail.
  std::atomic<int32_t> eventAfterSwitch{0};
  std::atomic<int32_t> eventTimes{1};
  std::atomic<int32_t> eventSelector{0};
  std::atomic<int32_t> eventValue{0};
  std::atomic<int32_t> eventRepeat{1};
  std::atomic<int32_t> changeSizeTo{0};
  std::atomic<double> changeRateTo{0};
  std::atomic<int32_t> changeInputLatencyTo{0};
  std::atomic<int32_t> changeOutputLatencyTo{0};
  std::atomic<int32_t> refuseLoadAfterEvent{0};
  std::atomic<int32_t> eventsFired{0};
  std::atomic<int32_t> lastEventAnswer{0};
  // Sample position: each switch advances it by one buffer, and by this
  // many frames more after the switches listed in positionJumpAfter
  // (counted from 1; 0 = unused).
  std::atomic<int32_t> positionJumpFrames{0};
  std::atomic<int32_t> positionJumpAfter[4];

  void setDefaults() {
    failCreate = 0;
    failingCalls = 0;
    inputChannels = 2;
    outputChannels = 2;
    setAllTypes(asio_sample_type::kInt32LSB);
    minSize = 64;
    maxSize = 2048;
    preferredSize = 256;
    granularity = 64;
    inputLatency = 256;
    outputLatency = 512;
    sampleRate = 48000;
    keepsRate = 0;
    rateAnswer = 0;
    for (auto& rate : listedRates) rate = kNoRate;
    listedRateCount = 0;
    listedRateAnswer = asio_error::kNoClock;
    outputReadyAnswer = 0;
    unterminatedTexts = 0;
    deliversTimeInfo = 1;
    timeFlags = asio_time_flags::kSystemTimeValid | asio_time_flags::kSamplePositionValid;
    for (int k = 0; k < kMaxTimes; ++k) timesHi[k] = timesLo[k] = 0;
    timeCount = 0;
    threadSwitches = 0;
    periodMs = 1;
    periodUs = 0;
    forcedHalfIndex = -1;
    switchInsideStart = 0;
    switchInsideCreateBuffers = 0;
    createBuffersPauseMs = 0;
    insideCreateBuffers = 0;
    panelOpenMs = 0;
    fillInputs = 0;
    loopsOutputs = 0;
    loopSilentSwitch = 0;
    outputFill = -1;
    captureFrames = 0;
    recordDurations = 0;
    continuousStream = 0;
    framesStreamed = 0;
    eventAfterSwitch = 0;
    eventTimes = 1;
    eventSelector = 0;
    eventValue = 0;
    eventRepeat = 1;
    changeSizeTo = 0;
    changeRateTo = 0;
    changeInputLatencyTo = 0;
    changeOutputLatencyTo = 0;
    refuseLoadAfterEvent = 0;
    eventsFired = 0;
    lastEventAnswer = 0;
    positionJumpFrames = 0;
    for (auto& at : positionJumpAfter) at = 0;
  }
  void setAllTypes(int32_t type) {
    for (int k = 0; k < kMaxChannels; ++k) inputTypes[k] = outputTypes[k] = type;
  }
  void addTime(uint32_t hi, uint32_t lo) {
    const int k = timeCount;
    if (k >= kMaxTimes) return;
    timesHi[k] = hi;
    timesLo[k] = lo;
    timeCount = k + 1;
  }
  void addTimeNs(uint64_t ns) { addTime(static_cast<uint32_t>(ns >> 32), static_cast<uint32_t>(ns)); }
  void listRates(std::initializer_list<double> rates, int32_t answer) {
    int k = 0;
    for (double rate : rates) {
      if (k < kMaxListedRates) listedRates[k++] = rate;
    }
    listedRateCount = k;
    listedRateAnswer = answer;
  }
};

struct LogEntry {
  int32_t classIndex;
  char text[kLogTextBytes];
};

struct Control {
  Behaviour classes[kClassCount];
  std::atomic<int32_t> liveObjects{0};
  std::atomic<bool> everMade{false};  // a driver object was made in this process
  // Switches delivered by any object: from its thread, inside start and
  // inside createBuffers.
  std::atomic<int32_t> switchesDelivered{0};
  std::atomic<int32_t> outputReadyCalls{0};

  // Back to the defaults: behaviours, counters, log; closes panels left open
  // (call on the thread that opened them).
  void (__cdecl* reset)();
  void (__cdecl* clearLog)();
  int32_t (__cdecl* logSize)();
  // Copies entry index; false when there is none.
  bool (__cdecl* logEntry)(int32_t index, LogEntry* entry);
  // The kept output of one channel of one class: copies at most maxBytes,
  // answers how many bytes were kept.
  int32_t (__cdecl* captured)(int32_t classIndex, int32_t channel, void* into, int32_t maxBytes);
  // The kept switch durations in microseconds, in order; answers the count.
  int32_t (__cdecl* durations)(double* into, int32_t max);
  // For switches paced by periodUs, how late each call began after it was
  // due, in microseconds, in the order of the durations.
  int32_t (__cdecl* latenesses)(double* into, int32_t max);
};

typedef Control* (__cdecl* ControlFunction)();
constexpr char kControlExport[] = "TestDriverControl";

// Frames of output the driver keeps per channel, and switch durations.
constexpr int kMaxCaptureFrames = 1 << 16;
constexpr int kMaxDurations = 1 << 16;

// The samples the driver writes into its input halves: for every supported
// type a pattern whose bytes come back unchanged through the host's doubles
// (floats that are whole steps of 2^-31, containers within their bits).
// Returns the sample's width in bytes.
inline int patternSample(int32_t type, int channel, int64_t frame, uint8_t* out) {
  const uint32_t raw = static_cast<uint32_t>((channel + 1) * 1000003 + frame * 7919 + frame * frame * 13);
  const int32_t value = static_cast<int32_t>(raw);
  switch (type) {
    case asio_sample_type::kInt16LSB: {
      const int16_t v = static_cast<int16_t>(value);
      std::memcpy(out, &v, 2);
      return 2;
    }
    case asio_sample_type::kInt24LSB:
      out[0] = static_cast<uint8_t>(raw);
      out[1] = static_cast<uint8_t>(raw >> 8);
      out[2] = static_cast<uint8_t>(raw >> 16);
      return 3;
    case asio_sample_type::kFloat32LSB: {
      const float v = static_cast<float>(static_cast<int16_t>(value)) / 32768.0f;
      std::memcpy(out, &v, 4);
      return 4;
    }
    case asio_sample_type::kFloat64LSB: {
      const double v = static_cast<double>(value) / 2147483648.0;
      std::memcpy(out, &v, 8);
      return 8;
    }
    case asio_sample_type::kInt32LSB16:
    case asio_sample_type::kInt32LSB18:
    case asio_sample_type::kInt32LSB20:
    case asio_sample_type::kInt32LSB24: {
      const int bits = type == asio_sample_type::kInt32LSB16   ? 16
                       : type == asio_sample_type::kInt32LSB18 ? 18
                       : type == asio_sample_type::kInt32LSB20 ? 20
                                                               : 24;
      const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(value) << (32 - bits)) >> (32 - bits);
      std::memcpy(out, &v, 4);
      return 4;
    }
    default:
      std::memcpy(out, &value, 4);
      return 4;
  }
}
constexpr char kFileName[] = "asio_test_driver.dll";

}  // namespace test_driver

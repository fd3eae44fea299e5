// The ASIO driver interface as every installed ASIO driver implements it:
// the IASIO COM interface, its records and callbacks, in the published
// 32-bit binary layout (4-byte packing, 32-bit long).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <cstdint>

typedef long ASIOBool;
typedef long ASIOError;
typedef double ASIOSampleRate;
typedef long ASIOSampleType;

namespace asio_error {
constexpr ASIOError kOK = 0;
// A second success value beside kOK and not 0, so a plain test against 0 would read it as failure.
constexpr ASIOError kSuccess = 0x3f4847a0;
constexpr ASIOError kNotPresent = -1000;
constexpr ASIOError kHardwareMalfunction = -999;
constexpr ASIOError kInvalidParameter = -998;
constexpr ASIOError kInvalidMode = -997;
constexpr ASIOError kSPNotAdvancing = -996;
constexpr ASIOError kNoClock = -995;
constexpr ASIOError kNoMemory = -994;
}  // namespace asio_error

namespace asio_sample_type {
constexpr ASIOSampleType kInt16LSB = 16;
constexpr ASIOSampleType kInt24LSB = 17;
constexpr ASIOSampleType kInt32LSB = 18;
constexpr ASIOSampleType kFloat32LSB = 19;
constexpr ASIOSampleType kFloat64LSB = 20;
// These four fill 4 bytes like kInt32LSB but use only the number of bits their names end in, so
// each needs its own kernels.
constexpr ASIOSampleType kInt32LSB16 = 24;
constexpr ASIOSampleType kInt32LSB18 = 25;
constexpr ASIOSampleType kInt32LSB20 = 26;
constexpr ASIOSampleType kInt32LSB24 = 27;
}  // namespace asio_sample_type

namespace asio_time_flags {
// These bits say which AsioTimeInfo fields hold data: flags of 3 vouch for systemTime and
// samplePosition but not for sampleRate.
constexpr unsigned long kSystemTimeValid = 1;
constexpr unsigned long kSamplePositionValid = 2;
constexpr unsigned long kSampleRateValid = 4;
constexpr unsigned long kSpeedValid = 8;
}  // namespace asio_time_flags

namespace asio_selector {
constexpr long kSelectorSupported = 1;
constexpr long kEngineVersion = 2;
constexpr long kResetRequest = 3;
constexpr long kBufferSizeChange = 4;
constexpr long kResyncRequest = 5;
constexpr long kLatenciesChanged = 6;
constexpr long kSupportsTimeInfo = 7;
constexpr long kSupportsTimeCode = 8;
constexpr long kSupportsInputMonitor = 10;
}  // namespace asio_selector

#pragma pack(push, 4)

// A 64-bit count split high word first, the reverse of a little-endian 64-bit integer in memory,
// so it must be put together by arithmetic: hi 1 and lo 5 make 4294967301.
struct ASIOSamples {
  unsigned long hi;
  unsigned long lo;
};

struct ASIOTimeStamp {
  unsigned long hi;
  unsigned long lo;
};

struct ASIODriverInfo {
  long asioVersion;
  long driverVersion;
  char name[32];
  char errorMessage[124];
  void* sysRef;
};

struct ASIOClockSource {
  long index;
  long associatedChannel;
  long associatedGroup;
  ASIOBool isCurrentSource;
  char name[32];
};

struct ASIOChannelInfo {
  long channel;
  ASIOBool isInput;
  ASIOBool isActive;
  long channelGroup;
  ASIOSampleType type;
  char name[32];
};

// The caller fills in isInput and channelNum, and createBuffers the two pointers. ASIOHalves reads
// this array and the ASIOChannelInfo array by the same index, so both must list the channels in
// the same order.
struct ASIOBufferInfo {
  ASIOBool isInput;
  long channelNum;
  void* buffers[2];
};

struct AsioTimeInfo {
  double speed;
  ASIOTimeStamp systemTime;
  ASIOSamples samplePosition;
  ASIOSampleRate sampleRate;
  unsigned long flags;
  char reserved[12];
};

// The packing matters here: the fields add up to 8 + 8 + 4 + 64 = 84 bytes, which 8-byte alignment
// of the double would pad to 88, and ASIOTime would grow with it.
struct ASIOTimeCode {
  double speed;
  ASIOSamples timeCodeSamples;
  unsigned long flags;
  char future[64];
};

struct ASIOTime {
  long reserved[4];
  AsioTimeInfo timeInfo;
  ASIOTimeCode timeCode;
};

// A driver may keep the pointer it gets in createBuffers, so the record must outlive the buffers.
// The functions must be __cdecl, as the driver calls them with that convention.
struct ASIOCallbacks {
  void (__cdecl *bufferSwitch)(long doubleBufferIndex, ASIOBool directProcess);
  void (__cdecl *sampleRateDidChange)(ASIOSampleRate sRate);
  long (__cdecl *asioMessage)(long selector, long value, void* message, double* opt);
  // Called in place of bufferSwitch when the host's asioMessage answers kSupportsTimeInfo with 1.
  ASIOTime* (__cdecl *bufferSwitchTimeInfo)(ASIOTime* params, long doubleBufferIndex,
                                            ASIOBool directProcess);
};

#pragma pack(pop)

static_assert(sizeof(long) == 4, "ASIO's long is 32 bits");
static_assert(sizeof(ASIOSamples) == 8, "");
static_assert(sizeof(ASIOTimeStamp) == 8, "");
static_assert(sizeof(ASIODriverInfo) == 168, "");
static_assert(sizeof(ASIOClockSource) == 48, "");
static_assert(sizeof(ASIOChannelInfo) == 52, "");
// Two longs and two 4-byte pointers make 16; a build with 8-byte pointers would get 24 and stop
// here.
static_assert(sizeof(ASIOBufferInfo) == 16, "");
static_assert(sizeof(AsioTimeInfo) == 48, "");
static_assert(sizeof(ASIOTimeCode) == 84, "");
static_assert(sizeof(ASIOTime) == 148, "");
static_assert(sizeof(ASIOCallbacks) == 16, "");
// The fields the back-end reads or writes, where the published layout puts them.
static_assert(offsetof(ASIODriverInfo, name) == 8, "");
static_assert(offsetof(ASIODriverInfo, errorMessage) == 40, "");
static_assert(offsetof(ASIODriverInfo, sysRef) == 164, "");
static_assert(offsetof(ASIOChannelInfo, type) == 16, "");
static_assert(offsetof(ASIOChannelInfo, name) == 20, "");
static_assert(offsetof(ASIOBufferInfo, buffers) == 8, "");
static_assert(offsetof(AsioTimeInfo, systemTime) == 8, "");
static_assert(offsetof(AsioTimeInfo, samplePosition) == 16, "");
static_assert(offsetof(AsioTimeInfo, sampleRate) == 24, "");
static_assert(offsetof(AsioTimeInfo, flags) == 32, "");
static_assert(offsetof(ASIOTime, timeInfo) == 16, "");
static_assert(offsetof(ASIOTime, timeCode) == 64, "");
static_assert(offsetof(ASIOTimeCode, flags) == 16, "");

// IUnknown's three operations are stdcall; the driver's own are plain C++
// virtual functions, thiscall on 32-bit. getClockSources, setClockSource and
// future are never called but hold their vtable slots.
struct IASIO : public IUnknown {
  // The declaration order is the vtable order, so a method added, removed or moved here makes the
  // later calls land in wrong slots. Unlike the ASIOError methods, init answers non-zero for
  // success.
  virtual ASIOBool init(void* sysHandle) = 0;
  virtual void getDriverName(char* name) = 0;
  virtual long getDriverVersion() = 0;
  virtual void getErrorMessage(char* text) = 0;
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getChannels(long* numInputChannels, long* numOutputChannels) = 0;
  virtual ASIOError getLatencies(long* inputLatency, long* outputLatency) = 0;
  virtual ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                                  long* granularity) = 0;
  // The answer is an error code, not a truth value: kOK means the rate is supported.
  virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
  virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
  virtual ASIOError getClockSources(ASIOClockSource* clocks, long* numSources) = 0;
  virtual ASIOError setClockSource(long reference) = 0;
  virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels,
                                  long bufferSize, ASIOCallbacks* callbacks) = 0;
  // The halves createBuffers handed out are gone after this, so no transfer may still be using
  // them.
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError controlPanel() = 0;
  virtual ASIOError future(long selector, void* opt) = 0;
  // A driver without use for this call answers kNotPresent, which does not mean the stream has
  // failed.
  virtual ASIOError outputReady() = 0;
};

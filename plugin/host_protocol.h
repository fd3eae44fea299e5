// The host's side of the binary interface: the callback, its message codes and
// the fixed record layouts exchanged with the host. Everything here is seen by a
// 32-bit host built with Microsoft's compiler, so every size and offset is pinned.
#pragma once

#include <cstddef>
#include <cstdint>

class OzoEffect;

// callback(instance or null, message code, integer argument, pointer-sized value)
extern "C" typedef int32_t (__cdecl *HostCallback)(OzoEffect* instance, int32_t code,
                                                   int32_t arg, intptr_t value);

namespace host_message {
constexpr int32_t kSetInputPinCount = 2;
constexpr int32_t kSetOutputPinCount = 3;
constexpr int32_t kPinFormatSize = 11;
constexpr int32_t kSaveSettings = 13;
constexpr int32_t kLoadSettings = 14;
constexpr int32_t kOwnerQuery = 15;
constexpr int32_t kProcessingQuery = 22;
constexpr int32_t kDeclareProperty = 27;
constexpr int32_t kPropertyChanged = 29;
constexpr int32_t kFramePanel = 128;
constexpr int32_t kGetInputPinCount = 129;
constexpr int32_t kGetOutputPinCount = 130;
constexpr int32_t kControlMessage = 133;
constexpr int32_t kNewOwnerContext = 135;
constexpr int32_t kOwnerContextLeft = 136;
constexpr int32_t kFrameSizeReport = 137;
constexpr int32_t kSampleRateReport = 138;
constexpr int32_t kTrigger = 141;
constexpr int32_t kFramesPerBlock = 152;
}  // namespace host_message

// Control codes delivered to OnControlMessage share their numbers with the
// property ids.
namespace control_code {
constexpr int32_t kSampleRate = 128;
constexpr int32_t kFrameSize = 129;
constexpr int32_t kOwnerContext = 1024;
constexpr int32_t kBackEndChanged = 1025;
constexpr int32_t kRole = 1032;
constexpr int32_t kSelectASIODriverByName = 1033;
constexpr int32_t kBackEnd = 2048;
}  // namespace control_code

// Values the host may read with GetPropertyValue that it is not offered
// as properties: figures of the stream, and counts of the ASIO driver's
// troubles since the back-end was made (a host takes differences across a
// run).
namespace property_id {
constexpr int32_t kSampleWidth = -1;     // 1 = 16-bit, 2 = 32-bit
constexpr int32_t kInputLatency = -2;    // frames
constexpr int32_t kOutputLatency = -3;   // frames
constexpr int32_t kResyncRequests = -5;  // the driver lost samples and said so
constexpr int32_t kPositionJumps = -6;   // switches whose sample position skipped
}  // namespace property_id

// One pin of a host frame. The plug-in reads `samples` and `count` and writes
// only the samples.
struct PinRecord {
  double* samples;  // null when the pin is not connected
  int32_t reserved1;
  int32_t reserved2;
  int32_t count;    // samples in this frame
};
static_assert(sizeof(PinRecord) == 16, "pin record is 16 bytes");
static_assert(offsetof(PinRecord, count) == 12, "pin count is the 4th word");

// Five 32-bit words written by GetPinFormat.
struct PinFormatRecord {
  int32_t word[5];
};
static_assert(sizeof(PinFormatRecord) == 20, "pin format record is 20 bytes");

// Property descriptor handed to the host with message 27.
struct PropertyDescriptor {
  char name[280];
  uint8_t isChoice;
  uint8_t zero[3];
  int32_t four1;
  int32_t four2;
  int32_t id;
  const struct ChoiceList* choices;
};
static_assert(sizeof(PropertyDescriptor) == 300, "property descriptor is 300 bytes");
static_assert(offsetof(PropertyDescriptor, isChoice) == 280, "kind byte at 280");
static_assert(offsetof(PropertyDescriptor, id) == 292, "property id at 292");
static_assert(offsetof(PropertyDescriptor, choices) == 296, "choice list at 296");

struct ChoiceEntry {
  char text[280];
  const int32_t* value;
  uint32_t unused;
};
static_assert(sizeof(ChoiceEntry) == 288, "choice entry is 288 bytes");

struct ChoiceList {
  int32_t two;
  int32_t sixteen;
  int32_t count;
  const ChoiceEntry* first;
};
static_assert(sizeof(ChoiceList) == 16, "choice list is 16 bytes");

// The settings record an instance writes through the host, in eight pieces.
struct SettingsRecord {
  int32_t driverKind;
  int32_t dsFrameSize;
  int32_t dsSampleRate;
  int32_t role;
  uint8_t captureDevice[16];
  uint8_t playbackDevice[16];
  char asioDriverName[128];
  int32_t reserved;
};
static_assert(sizeof(SettingsRecord) == 180, "settings record is 180 bytes");
static_assert(offsetof(SettingsRecord, captureDevice) == 16, "capture device at 16");
static_assert(offsetof(SettingsRecord, playbackDevice) == 32, "playback device at 32");
static_assert(offsetof(SettingsRecord, asioDriverName) == 48, "driver name at 48");
static_assert(offsetof(SettingsRecord, reserved) == 176, "reserved word at 176");

// The record goes through the host in these eight pieces, in this order;
// writer and reader agree piece by piece.
struct SettingsPiece {
  size_t offset;
  int32_t bytes;
};
constexpr SettingsPiece kSettingsPieces[] = {
    {offsetof(SettingsRecord, driverKind), 4},     {offsetof(SettingsRecord, dsFrameSize), 4},
    {offsetof(SettingsRecord, dsSampleRate), 4},   {offsetof(SettingsRecord, role), 4},
    {offsetof(SettingsRecord, captureDevice), 16}, {offsetof(SettingsRecord, playbackDevice), 16},
    {offsetof(SettingsRecord, asioDriverName), 128}, {offsetof(SettingsRecord, reserved), 4},
};

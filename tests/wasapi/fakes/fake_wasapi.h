// Fake WASAPI objects behind the back-end's table of entry points: one
// render and one capture endpoint whose clients do what a test scripts
// (refuse a format, ask for an aligned period, refuse events, go away
// mid-run) and record what the back-end did. The test plays the device:
// it sets the padding or queues capture packets, then sets the event the
// back-end handed over.
#pragma once

#include <windows.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <mmreg.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/wasapi/wasapi_api.h"

namespace fake_wasapi {

class World;
class FakeClient;

// What one endpoint does; the test sets it before the back-end opens.
struct EndpointScript {
  bool present = true;
  GUID guid{};
  WAVEFORMATEXTENSIBLE mix{};
  int64_t defaultPeriod = 100000;  // 10 ms
  int64_t minimumPeriod = 30000;
  UINT32 sharedBufferFrames = 1440;
  // Exclusive mode: which sample kinds IsFormatSupported takes (by bits:
  // 32 float, 32, 24 in 32, 24, 16 as bits 0 to 4), and how Initialize answers.
  unsigned exclusiveKinds = 0x1f;
  HRESULT exclusiveEventResult = S_OK;   // first event-driven Initialize
  HRESULT exclusivePolledResult = S_OK;
  UINT32 unalignedBufferFrames = 0;      // answered by GetBufferSize after NOT_ALIGNED
  UINT32 exclusiveBufferFrames = 480;
};

// One Initialize call as the back-end made it.
struct InitializeCall {
  AUDCLNT_SHAREMODE mode;
  DWORD flags;
  int64_t duration;
  int64_t periodicity;
  WAVEFORMATEXTENSIBLE format;
  HRESULT answer;
};

// One endpoint's state as the test drives it. Frames rendered are kept in
// order, interleaved, as the device's bytes.
struct Endpoint {
  EDataFlow flow;
  EndpointScript script;
  std::mutex mutex;
  std::vector<InitializeCall> initializes;
  std::vector<uint8_t> rendered;          // render: every frame released
  std::deque<std::vector<uint8_t>> packets;  // capture: queued packets
  std::deque<DWORD> packetFlags;
  std::atomic<UINT32> padding{0};         // render: frames queued in the device
  std::atomic<bool> invalidated{false};   // every streaming call fails from now on
  std::atomic<int> activations{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> getBuffers{0};
  std::atomic<int> releases{0};           // ReleaseBuffer calls
  std::atomic<int> wakes{0};              // padding or packet-size questions
  std::atomic<HANDLE> event{nullptr};
  std::atomic<int> liveObjects{0};
  std::atomic<UINT32> frameBytes{8};
};

class World {
 public:
  // Installs itself as the back-end's table; the destructor puts the
  // system's back.
  World();
  ~World();

  Endpoint render;
  Endpoint capture;

  std::atomic<HRESULT> coInitializeResult{S_OK};
  std::atomic<int> coInitializes{0};
  std::atomic<int> coUninitializes{0};
  // The back-end's clock, in microseconds: still unless a test moves it.
  std::atomic<int64_t> microseconds{0};
  std::atomic<bool> mmcssRefused{false};
  std::atomic<int> mmcssJoins{0};
  std::atomic<int> mmcssReverts{0};
  // The back-end's listener for default-device changes, while registered.
  std::atomic<IMMNotificationClient*> listener{nullptr};

  // The render frames the back-end released so far, as float32 or int16.
  std::vector<float> renderedFloats();
  std::vector<int16_t> renderedInt16();
  // Queues one capture packet of `frames` frames with these bytes.
  void queuePacket(const std::vector<uint8_t>& bytes, UINT32 frames, DWORD flags = 0);
  // Objects handed to the back-end and not yet released to zero.
  int liveObjects() const;

  static World* current;
  WasapiApi table;
};

// Helpers for a mix format.
WAVEFORMATEXTENSIBLE floatMix(int channels, int rate);
WAVEFORMATEXTENSIBLE int16Mix(int channels, int rate);

}  // namespace fake_wasapi

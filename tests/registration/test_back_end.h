// A back-end that exists in the test build only, registered in both tables
// under kind SONBRIDGE_TEST_BACK_END: it shows what any further back-end
// gets from its registration lines alone. It plays no sound; it records what
// the plug-in asks of it, and the test makes it ask its client for things.
#pragma once

#include <windows.h>

#include <cstdint>

#include "drivers/card_client.h"
#include "drivers/card_port.h"
#include "drivers/device_choice.h"
#include "drivers/generic_driver.h"

class TestBackEnd final : public BackEndBase, public CardPort, public DeviceChoice {
 public:
  static constexpr int32_t kKind = SONBRIDGE_TEST_BACK_END;
  static constexpr int kRadioId = SONBRIDGE_TEST_BACK_END_RADIO;
  static constexpr int kEntries = 3;

  TestBackEnd(HWND hostWindow, CardClient& client);

  int setFrameSize(int frames) override;
  int setSampleRate(int hertz) override;
  int getSampleRate() override { return rate; }
  int getFrameSize() override { return frames; }
  int start() override;
  int stop() override;
  FrameSizeSource frameSizeSource() override { return FrameSizeSource::kTyped; }
  // What a reload does: the card changed to `reloadedFrames` at `reloadedRate`.
  bool serviceRequests() override;

  int channelsOn(int32_t) override { return 2; }
  int32_t sampleWidth() override { return 2; }
  int32_t inputLatency() override { return 0; }
  int32_t outputLatency() override { return 0; }
  int sampleRates(double* rates, int max) override;
  bool writeFrame(const ChannelView*, int, int32_t&) override { return true; }
  void readFrame(const ChannelView*, int, int32_t&) override {}
  void silenceOutputs(int) override {}

  bool offersChoice() override { return true; }
  bool choosesPerSide() override { return true; }
  // "Out 0".."Out 2" for the output side, "In 0".."In 2" for the input side.
  void listEntries(int32_t side, ChoiceEntries& entries) override;
  Chosen chooseEntry(int32_t side, int position) override;
  void savedIdentity(int32_t, uint8_t*, int) override {}
  void chooseByIdentity(int32_t, const uint8_t*, int) override {}

  // Wakes the host's thread for requests, as a back-end that saw its
  // device change does.
  void askForReload() { client_.wakeForRequests(); }

  int32_t frames = 256;
  int32_t rate = 48000;
  int32_t reloadedFrames = 512;
  int32_t reloadedRate = 96000;
  int chosen[2] = {0, 0};  // [0] output side, [1] input side
  int served = 0;

 private:
  CardClient& client_;
};

// The object while it exists, else null.
extern TestBackEnd* testBackEnd;

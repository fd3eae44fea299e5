// Sound through the built DLL and the project's test ASIO driver, streaming
// on the driver's own thread: what the driver puts into its input halves
// comes back out of its output halves through both instances, sample-exact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/asio/asio_test_support.h"
#include "host/plugin_module.h"
#include "host/processing_loop.h"

namespace {

using test_driver::patternSample;

constexpr int kBufferFrames = 256;
constexpr int kSwitches = 24;

class ASIOStreaming : public ASIOPluginTest {
 protected:
  void SetUp() override {
    ASIOPluginTest::SetUp();
    registerDriver("Loop Card", 0);
    test_driver::Behaviour& card = behaviour(0);
    card.inputChannels = 2;
    card.outputChannels = 2;
    card.preferredSize = kBufferFrames;
    card.threadSwitches = kSwitches;
    card.fillInputs = 1;
    card.captureFrames = kBufferFrames * kSwitches;
  }

  // The run starts with the dialogs' answer to choosing ASIO still queued.
  void createBothSides() { ASIOPluginTest::createBothSides(AfterChoosingASIO::DontPump); }

  // One host run: every switch the driver delivers is processed.
  void run(ProcessingLoop& loop) {
    loop.frameLength = kBufferFrames;
    loop.prepare();
    output->StartProcessing();
    if (input) input->StartProcessing();
    test_driver::Control* control = driverModule().control();
    ASSERT_TRUE(eventually([&] { return control->switchesDelivered.load() >= kSwitches; }));
    output->StopProcessing();
    if (input) input->StopProcessing();
    loop.detach();
  }

  std::vector<uint8_t> keptOutput(int channel) {
    test_driver::Control* control = driverModule().control();
    std::vector<uint8_t> bytes(static_cast<size_t>(control->captured(0, channel, nullptr, 0)));
    control->captured(0, channel, bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  std::vector<uint8_t> pattern(int32_t type, int channel, int frames) {
    std::vector<uint8_t> bytes;
    uint8_t sample[8];
    for (int n = 0; n < frames; ++n) {
      const int width = patternSample(type, channel, n, sample);
      bytes.insert(bytes.end(), sample, sample + width);
    }
    return bytes;
  }
};

TEST_F(ASIOStreaming, InputHalvesComeBackOutOfTheOutputHalvesSampleExact) {
  using namespace asio_sample_type;
  // Each channel is moved by its own type; the last case mixes two.
  struct Case { int32_t type0; int32_t type1; };
  for (Case c : {Case{kInt16LSB, kInt16LSB}, Case{kInt24LSB, kInt24LSB}, Case{kInt32LSB, kInt32LSB},
                 Case{kFloat32LSB, kFloat32LSB}, Case{kFloat64LSB, kFloat64LSB},
                 Case{kInt32LSB16, kInt32LSB16}, Case{kInt32LSB18, kInt32LSB18},
                 Case{kInt32LSB20, kInt32LSB20}, Case{kInt32LSB24, kInt32LSB24},
                 Case{kInt16LSB, kFloat32LSB}}) {
    SCOPED_TRACE(std::to_string(c.type0) + "/" + std::to_string(c.type1));
    driverModule().control()->reset();
    SetUp();
    behaviour(0).setAllTypes(c.type0);
    behaviour(0).inputTypes[1] = c.type1;
    behaviour(0).outputTypes[1] = c.type1;
    createBothSides();
    EXPECT_EQ(host.inputPins(output), 2);
    EXPECT_EQ(host.outputPins(input), 2);
    ProcessingLoop loop(host);
    loop.loopback = true;
    run(loop);
    EXPECT_EQ(loop.framesProcessed(), kSwitches) << "one host frame per buffer switch";
    for (int channel = 0; channel < 2; ++channel) {
      const int32_t type = channel == 0 ? c.type0 : c.type1;
      EXPECT_EQ(keptOutput(channel), pattern(type, channel, kBufferFrames * kSwitches))
          << "channel " << channel;
    }
    TearDown();
  }
}

TEST_F(ASIOStreaming, HostSamplesAreTruncatedAndSixteenBitSamplesLimited) {
  struct Case { int32_t type; double host; std::vector<uint8_t> card; };
  const std::vector<Case> cases = {
      {asio_sample_type::kInt16LSB, 40000.7, {0xFF, 0x7F}},   // 32767
      {asio_sample_type::kInt16LSB, -40000.7, {0x00, 0x80}},  // -32768
      {asio_sample_type::kInt16LSB, -1.9, {0xFF, 0xFF}},
      {asio_sample_type::kInt32LSB, 1.9, {1, 0, 0, 0}},
      {asio_sample_type::kInt32LSB, -40000.9, {0xC0, 0x63, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    driverModule().control()->reset();
    SetUp();
    behaviour(0).setAllTypes(c.type);
    createBothSides();
    host.destroy(input);  // only the card output side
    input = nullptr;
    ProcessingLoop loop(host);
    loop.generator = [&](int, int64_t) { return c.host; };
    run(loop);
    const std::vector<uint8_t> kept = keptOutput(0);
    ASSERT_EQ(kept.size(), c.card.size() * kBufferFrames * kSwitches);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.begin() + c.card.size()), c.card);
    EXPECT_EQ(std::vector<uint8_t>(kept.end() - c.card.size(), kept.end()), c.card);
    TearDown();
  }
}

// The host knows one scale per driver, the first channel's (its sample width):
// a channel of a type with another scale is moved on that one scale.
TEST_F(ASIOStreaming, ChannelsOfMixedTypesAreMovedOnTheHostsOneScale) {
  using namespace asio_sample_type;
  const float step16 = 1.0f / 32768.0f;  // one 16-bit step as a float sample
  struct Case { int32_t type0; int32_t type1; double host; std::vector<uint8_t> card0, card1; };
  auto floatBytes = [](float f) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
  };
  const std::vector<Case> cases = {
      // 16-bit scale: one step is one 16-bit step on the float channel too
      {kInt16LSB, kFloat32LSB, 1.0, {1, 0}, floatBytes(step16)},
      // 32-bit scale: 65536 is one step of the 16-bit channel
      {kFloat32LSB, kInt16LSB, 65536.0, floatBytes(step16), {1, 0}},
      // and a 16-bit channel under the 32-bit scale saturates instead of wrapping
      {kInt32LSB, kInt16LSB, 3e9, {0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type0) + "/" + std::to_string(c.type1));
    driverModule().control()->reset();
    SetUp();
    behaviour(0).setAllTypes(c.type0);
    behaviour(0).outputTypes[1] = c.type1;
    createBothSides();
    host.destroy(input);
    input = nullptr;
    ProcessingLoop loop(host);
    loop.generator = [&](int, int64_t) { return c.host; };
    run(loop);
    const std::vector<uint8_t> first = keptOutput(0);
    const std::vector<uint8_t> second = keptOutput(1);
    ASSERT_GE(first.size(), c.card0.size());
    ASSERT_GE(second.size(), c.card1.size());
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + c.card0.size()), c.card0);
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.begin() + c.card1.size()), c.card1);
    TearDown();
  }
}

TEST_F(ASIOStreaming, OutputReadyFollowsEveryFrameOnlyWhenTheDriverAskedForIt) {
  struct Case { int32_t answer; int perFrame; };
  for (Case c : {Case{0, 1}, Case{asio_error::kNotPresent, 0}}) {
    SCOPED_TRACE(c.answer);
    driverModule().control()->reset();
    SetUp();
    behaviour(0).outputReadyAnswer = c.answer;
    createBothSides();
    ProcessingLoop loop(host);
    loop.loopback = true;
    const int before = driverModule().control()->outputReadyCalls.load();
    run(loop);
    // start asks once whether the driver wants it; then one call per frame.
    EXPECT_EQ(driverModule().control()->outputReadyCalls.load() - before,
              1 + c.perFrame * kSwitches);
    TearDown();
  }
}

TEST_F(ASIOStreaming, APinWithoutABufferZeroesItsHalfAndExtraPinsAreIgnored) {
  behaviour(0).outputFill = 0x5A;
  createBothSides();
  host.destroy(input);
  input = nullptr;
  host.setPins(output, 4, 0);  // more host pins than the card's two outputs
  ProcessingLoop loop(host);
  loop.generator = [](int pin, int64_t n) { return static_cast<double>(pin * 1000 + n % 100); };
  loop.unconnectedInputs = {1};
  run(loop);
  const std::vector<uint8_t> first = keptOutput(0);
  const std::vector<uint8_t> second = keptOutput(1);
  ASSERT_EQ(second.size(), 4u * kBufferFrames * kSwitches);
  for (uint8_t byte : second) ASSERT_EQ(byte, 0) << "the unconnected pin's half is silent";
  int32_t sample;
  std::memcpy(&sample, first.data() + 4 * 7, 4);
  EXPECT_EQ(sample, 7);
}

}  // namespace

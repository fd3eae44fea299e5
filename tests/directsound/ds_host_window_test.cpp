// The window DirectSound's cooperative level gets, on fake devices that
// refuse a null or stale window as Windows' DirectSound does: when the host's
// window is null or no longer a window, a hidden window of the plug-in's own,
// made on the host's thread, takes its place, so that the rates are listed
// and the run opens; it goes with the driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/directsound/fake_driver_fixture.h"

namespace {

HWND makeWindow() {
  return CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

HWND windowGivenToTheLastCooperativeLevel(fake_dsound::World& world) {
  const std::vector<fake_dsound::Call> calls = world.callsNamed("DirectSound8::SetCooperativeLevel");
  return calls.empty() ? nullptr : reinterpret_cast<HWND>(calls.back().args[0]);
}

class DSHostWindow : public DirectSoundTest {
 protected:
  void SetUp() override {
    DirectSoundTest::SetUp();
    world.refuseInvalidWindows = true;
    world.caps.dwMaxSecondarySampleRate = 96000;
  }
  fake_dsound::World world;
};

TEST_F(DSHostWindow, ANullOrStaleHostWindowIsReplacedByOneOfThePluginsOwn) {
  enum class Given { kNull, kStale, kGoneAfterwards, kLive };
  const struct {
    const char* what;
    Given given;
  } cases[] = {
      {"a null window", Given::kNull},
      {"a window destroyed before LoadEffect", Given::kStale},
      {"a window destroyed after the driver was made", Given::kGoneAfterwards},
      {"a live window", Given::kLive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    world.clearCalls();
    HWND given = nullptr;
    if (c.given != Given::kNull) given = makeWindow();
    if (c.given == Given::kStale) DestroyWindow(given);
    HWND own = nullptr;
    {
      DSDriver driver(given, client);
      if (c.given == Given::kGoneAfterwards) DestroyWindow(given);

      EXPECT_EQ(driver.getSupportedSampleRates(nullptr), 12) << "the probe's device took the window";
      HWND probed = windowGivenToTheLastCooperativeLevel(world);
      ASSERT_TRUE(IsWindow(probed));
      EXPECT_EQ(GetWindowThreadProcessId(probed, nullptr), GetCurrentThreadId())
          << "a window of the host's thread";
      if (c.given == Given::kLive) {
        EXPECT_EQ(probed, given);
      } else {
        own = probed;
      }

      client.sides = 1;
      EXPECT_EQ(driver.start(), 1);
      EXPECT_EQ(world.count("PlaybackBuffer::Play"), 1) << "the run plays";
      EXPECT_EQ(windowGivenToTheLastCooperativeLevel(world), probed);
      driver.stop();
    }
    if (own) {
      EXPECT_FALSE(IsWindow(own)) << "the plug-in's window goes with the driver";
    }
    if (c.given == Given::kLive) DestroyWindow(given);
    EXPECT_TRUE(world.everythingReleased());
  }
}

}  // namespace

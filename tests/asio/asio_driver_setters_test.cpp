// ASIODriver's setFrameSize and setSampleRate: each a load for the change
// and a load to read the sizes back, through real COM activation; and the
// wait for the M-Audio Fast Track Pro control panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "drivers/asio/asio_catalog.h"
#include "drivers/asio/asio_driver.h"
#include "tests/asio/asio_test_support.h"
#include "tests/asio/expected_calls.h"

namespace ec = expected_calls;
using expected_calls::operator+;

using ASIOSetterTest = ASIODriverTest;

TEST_F(ASIOSetterTest, FrameSizeIsWhateverTheDriverPrefersAfterItsPanel) {
  for (int requested : {64, 8192}) {
    SCOPED_TRACE(requested);
    // The size chosen in the panel shows on the second load.
    behaviour(0).preferredSize = requested == 64 ? 128 : 1024;
    behaviour(0).inputLatency = 100;
    clearCalls();
    EXPECT_EQ(driver->setFrameSize(requested), requested == 64 ? 128 : 1024);
    EXPECT_EQ(driver->getFrameSize(), driver->preferredBufferSize);
    EXPECT_EQ(driver->inputLatency(), 100);
    EXPECT_EQ(calls(0), (ec::load() + ec::Calls{"controlPanel"} + ec::unload() + ec::rereadSizes()));
    EXPECT_EQ(liveDrivers(), 0);
  }
}

TEST_F(ASIOSetterTest, SampleRateIsSetOnOneLoadAndReadBackOnAnother) {
  EXPECT_EQ(driver->setSampleRate(44100), 44100);
  EXPECT_EQ(driver->getSampleRate(), 44100);
  EXPECT_EQ(calls(0), (ec::load() + ec::Calls{"setSampleRate 44100", "getSampleRate"} +
                       ec::unload() + ec::rereadSizes()));
  EXPECT_EQ(liveDrivers(), 0);
}

TEST_F(ASIOSetterTest, DriverThatKeepsItsRateReportsIt) {
  behaviour(0).keepsRate = 1;
  EXPECT_EQ(driver->setSampleRate(44100), 48000);
  EXPECT_EQ(driver->getSampleRate(), 48000);
}

TEST_F(ASIOSetterTest, InitFailingClearsTheCapabilities) {
  behaviour(0).failingCalls = test_driver::kInit;
  EXPECT_EQ(driver->setFrameSize(512), 0);
  EXPECT_EQ(driver->getSampleRate(), 0);
  EXPECT_EQ(driver->infoValid, 0);
  EXPECT_EQ(liveDrivers(), 0);
  ASSERT_EQ(driver->selectDriverByName("Alpha"), 0);  // probing fails the same way
  EXPECT_EQ(driver->setSampleRate(44100), 0);
  EXPECT_EQ(driver->getFrameSize(), 0);
}

TEST_F(ASIOSetterTest, WhileRunningNothingIsLoaded) {
  ASSERT_EQ(driver->start(), 1);
  clearCalls();
  EXPECT_EQ(driver->setFrameSize(64), 256);
  EXPECT_EQ(driver->setSampleRate(44100), 48000);
  EXPECT_EQ(driver->selectDriver(0), 0);
  EXPECT_EQ(driver->selectDriverByName("Alpha"), 0);
  EXPECT_EQ(calls(), ec::Calls{});
  EXPECT_EQ(liveDrivers(), 1);
  driver->stop();
}

TEST_F(ASIOSetterTest, WithNoSelectedNameNothingIsLoaded) {
  driver->driverIndex = -1;
  EXPECT_EQ(driver->setFrameSize(64), 256);
  EXPECT_EQ(driver->setSampleRate(44100), 48000);
  driver->driverIndex = 0;
  driver->driverNames[0][0] = '\0';
  EXPECT_EQ(driver->setFrameSize(64), 256);
  EXPECT_EQ(driver->start(), 0);
  EXPECT_EQ(calls(), ec::Calls{});
}

// The panel stand-in opens on the calling thread and closes itself on a
// timer, which fires only while that thread's messages are dispatched.
class VendorPanelWaitTest : public ASIOTest {
 protected:
  std::unique_ptr<ASIODriver> driverNamed(const std::string& name) {
    registerDriver(name, 0);
    auto driver = std::make_unique<ASIODriver>(nullptr, client);
    driver->becomesActive();
    EXPECT_EQ(driver->infoValid, 1);
    clearCalls();
    return driver;
  }
  static long indexOf(const ec::Calls& calls, const std::string& call, size_t from = 0) {
    auto found = std::find(calls.begin() + std::min(from, calls.size()), calls.end(), call);
    return found == calls.end() ? -1 : static_cast<long>(found - calls.begin());
  }
};

TEST_F(VendorPanelWaitTest, VendorsDriverReadsTheSizesOnlyAfterThePanelHasClosed) {
  auto driver = driverNamed("M-Audio USB ASIO");
  behaviour(0).panelOpenMs = 300;
  EXPECT_EQ(driver->setFrameSize(64), 256);
  EXPECT_EQ(calls(0), (ec::load() + ec::Calls{"controlPanel", "panel opened", "panel closed"} +
                       ec::unload() + ec::rereadSizes()));
}

TEST_F(VendorPanelWaitTest, OtherDriversDoNotWaitForTheirPanel) {
  auto driver = driverNamed("Fast Track Pro Panel");
  behaviour(0).panelOpenMs = 300;
  EXPECT_EQ(driver->setFrameSize(64), 256);
  // Nothing dispatched the panel's timer: it is still open.
  EXPECT_EQ(calls(0), (ec::load() + ec::Calls{"controlPanel", "panel opened"} + ec::unload() +
                       ec::rereadSizes()));
}

TEST_F(VendorPanelWaitTest, VendorsDriverWithoutAPanelGivesUpAndReadsTheSizes) {
  // Twenty looks a tenth of a second apart (the schedule's own test counts
  // them); here: it returns, and in the right order.
  auto driver = driverNamed("m-audio usb asio");
  EXPECT_EQ(driver->setFrameSize(64), 256);
  EXPECT_EQ(calls(0), (ec::load() + ec::Calls{"controlPanel"} + ec::unload() + ec::rereadSizes()));
}

namespace {
int deliveredToHostWindow = 0;
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP + 7) ++deliveredToHostWindow;
  return DefWindowProcA(window, message, w, l);
}
}  // namespace

TEST_F(VendorPanelWaitTest, WaitKeepsTheThreadsWindowsAlive) {
  // A window of the host's thread gets its posted messages during the wait.
  auto driver = driverNamed("M-AUDIO USB ASIO");
  behaviour(0).panelOpenMs = 200;
  deliveredToHostWindow = 0;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = &hostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "VendorPanelWaitTestWindow";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 10, 10, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageA(window, WM_APP + 7, 0, 0));
  driver->setFrameSize(64);
  EXPECT_EQ(deliveredToHostWindow, 1);
  DestroyWindow(window);
  UnregisterClassA(windowClass.lpszClassName, windowClass.hInstance);
}

TEST_F(VendorPanelWaitTest, QuitMessageTakenDuringTheWaitIsLeftForTheHost) {
  auto driver = driverNamed("M-Audio USB ASIO");
  behaviour(0).panelOpenMs = 100;
  PostQuitMessage(3);
  driver->setFrameSize(64);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
}

// The dialog under ASIO, on the project's test driver registered as a
// vendor's driver is: the list of installed drivers, choosing one, its rates,
// and "Set", which opens the driver's own panel between two messages 128.
#include <gtest/gtest.h>

#include <algorithm>

#include "drivers/asio/asio_driver.h"
#include "drivers/driver_state.h"
#include "tests/dialog/dialog_test_support.h"

namespace {

class ASIOControls : public DialogTest {
 protected:
  // Three installed drivers and the card output side under ASIO.
  PlugIn* createWithThreeDrivers() {
    registerDriver("A Card", 0);
    registerDriver("B Card", 1);
    registerDriver("C Card", 2);
    PlugIn* p = create();
    chooseBackEndByHost(p, driver_kind::kASIO);
    return p;
  }
};

TEST_F(ASIOControls, ListTheInstalledDriversInTheirOrderAndSelectTheOneInUse) {
  PlugIn* p = createWithThreeDrivers();
  DialogView dialog = view(p);
  EXPECT_EQ(dialog.entries(IDC_DRIVER), (std::vector<std::string>{"A Card", "B Card", "C Card"}));
  EXPECT_EQ(dialog.itemData(IDC_DRIVER), (std::vector<LRESULT>{0, 1, 2}))
      << "each entry carries its position in the installed list, no block of its own";
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 0);

  sharedASIODriver->selectDriver(1);
  p->OnControlMessage(control_code::kBackEndChanged, nullptr, 0);
  EXPECT_EQ(dialog.entries(IDC_DRIVER).size(), 3u);
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 1);
}

TEST_F(ASIOControls, AnEmptyNameEndsTheList) {
  registerDriver("A Card", 0);
  registerDriver("B Card", 1);
  registry.addDriver("C Card", testClassIdText(2), "");  // described by an empty text
  registerDriver("D Card", 2);
  PlugIn* p = create();
  chooseBackEndByHost(p, driver_kind::kASIO);
  ASSERT_EQ(sharedASIODriver->driverCount, 4);
  DialogView dialog = view(p);
  struct Case { int driverIndex; int selects; };
  for (Case c : {Case{1, 1}, Case{3, -1}}) {
    SCOPED_TRACE("driver " + std::to_string(c.driverIndex) + " in use");
    sharedASIODriver->driverIndex = c.driverIndex;
    p->OnControlMessage(control_code::kBackEndChanged, nullptr, 0);
    EXPECT_EQ(dialog.entries(IDC_DRIVER), (std::vector<std::string>{"A Card", "B Card"}));
    EXPECT_EQ(dialog.selection(IDC_DRIVER), c.selects);
  }
}

TEST_F(ASIOControls, ChoosingADriverProbesItTellsTheOtherInstanceAndShowsItsRatesAndSize) {
  PlugIn* p = createWithThreeDrivers();
  behaviour(1).rateAnswer = asio_error::kNoClock;
  behaviour(1).listRates({44100, 96000}, 0);
  behaviour(1).sampleRate = 96000;
  behaviour(1).preferredSize = 128;
  behaviour(1).inputChannels = 6;
  behaviour(1).outputChannels = 4;
  DialogView dialog = view(p);
  host.clearMessages();
  clearCalls();

  dialog.choose(IDC_DRIVER, 1);
  EXPECT_EQ(sharedASIODriver->driverIndex, 1);
  EXPECT_FALSE(calls(1).empty()) << "B Card was probed";
  EXPECT_EQ(reports(host.messages(), {2, 3, 133, 137, 138}),
            (std::vector<std::string>{"137:1=128", "138:1=96000", "2:4", "133:1025"}));
  EXPECT_EQ(host.messagesWithCode(host_message::kControlMessage).at(0).value, 0)
      << "1025 after a driver change carries no value";
  EXPECT_EQ(dialog.entries(IDC_SAMPLERATE), (std::vector<std::string>{"44100", "96000"}));
  EXPECT_EQ(dialog.itemData(IDC_SAMPLERATE), (std::vector<LRESULT>{44100, 96000}));
  EXPECT_EQ(dialog.selection(IDC_SAMPLERATE), 1);
  EXPECT_EQ(dialog.text(IDC_FRAMESIZE), "128");
  EXPECT_FALSE(dialog.enabled(IDC_FRAMESIZE)) << "the driver's panel chooses the size";
}

// The host names a driver (1033): the list then shows the driver in force,
// also when the choice is refused because the driver streams.
TEST_F(ASIOControls, ADriverChosenByNameIsSelectedInTheListOnlyOnceItIsInUse) {
  PlugIn* p = createWithThreeDrivers();
  DialogView dialog = view(p);
  p->OnControlMessage(control_code::kSelectASIODriverByName, const_cast<char*>("b card"), 0);
  HostDouble::pumpMessages();
  EXPECT_EQ(sharedASIODriver->driverIndex, 1);
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 1);

  host.answers.processing = 1;
  p->StartProcessing();
  HostDouble::pumpMessages();
  ASSERT_TRUE(sharedASIODriver->isRunning());
  p->OnControlMessage(control_code::kSelectASIODriverByName, const_cast<char*>("C Card"), 0);
  HostDouble::pumpMessages();
  EXPECT_EQ(sharedASIODriver->driverIndex, 1) << "refused while the driver streams";
  EXPECT_EQ(dialog.selection(IDC_DRIVER), 1) << "the list shows the driver in force";
  host.answers.processing = 0;
  p->StopProcessing();
  HostDouble::pumpMessages();
}

TEST_F(ASIOControls, SetOpensTheDriversPanelBetweenMessages128AndReportsANewSize) {
  struct Case {
    const char* edit;
    int32_t panelChooses;
    bool panel;
    std::vector<std::string> reports;
    const char* shown;
    uint32_t failing = 0;  // driver calls refused from the panel on
  };
  const Case cases[] = {
      {"256", 256, true, {"128:0", "128:1"}, "256"},
      {"999", 256, true, {"128:0", "128:1"}, "256"},  // the panel, not the edit, decides
      {"64", 512, true, {"128:0", "128:1", "137:1=512"}, "512"},
      {"", 1024, false, {}, "512"},  // not a number: nothing is applied
      // A driver that cannot give its sizes after the panel: the size read
      // before stays, and the host hears of no new one.
      {"512", 1024, true, {"128:0", "128:1"}, "512", test_driver::kGetBufferSize},
  };
  registerDriver("A Card", 0);
  PlugIn* p = create();
  chooseBackEndByHost(p, driver_kind::kASIO);
  DialogView dialog = view(p);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("edit \"") + c.edit + "\"");
    std::vector<std::vector<std::string>> driverCallsAt128;
    host.answerOverride = [&](const HostMessage& m, int32_t&) {
      if (m.code != host_message::kFramePanel) return false;
      driverCallsAt128.push_back(calls(0));
      // The user picks a buffer size in the panel.
      if (m.arg == 0) behaviour(0).preferredSize = c.panelChooses;
      if (m.arg == 0) behaviour(0).failingCalls = c.failing;
      return false;
    };
    host.clearMessages();
    clearCalls();
    // The edit is disabled under ASIO; it holds what the last refresh wrote.
    SetDlgItemTextA(dialog.window(), IDC_FRAMESIZE, c.edit);
    dialog.click(IDC_SET);
    host.answerOverride = nullptr;
    behaviour(0).failingCalls = 0;

    EXPECT_EQ(reports(host.messages(), {128, 137, 138}), c.reports);
    EXPECT_EQ(dialog.text(IDC_FRAMESIZE), c.shown);
    if (!c.panel) {
      EXPECT_TRUE(calls(0).empty());
      continue;
    }
    ASSERT_EQ(driverCallsAt128.size(), 2u);
    EXPECT_TRUE(driverCallsAt128[0].empty()) << "128 with 0 comes before the driver is touched";
    const std::vector<std::string>& atSecond = driverCallsAt128[1];
    EXPECT_NE(std::find(atSecond.begin(), atSecond.end(), "controlPanel"), atSecond.end())
        << "128 with 1 comes after the panel";
    EXPECT_EQ(calls(0).size(), atSecond.size()) << "nothing after 128 with 1 touches the driver";
  }
}

TEST_F(ASIOControls, ChoosingARateReportsTheRateTheDriverTookAndAnyNewBufferSize) {
  registerDriver("A Card", 0);
  behaviour(0).rateAnswer = asio_error::kNoClock;
  behaviour(0).listRates({44100, 48000, 96000}, 0);
  PlugIn* p = create();
  chooseBackEndByHost(p, driver_kind::kASIO);
  DialogView dialog = view(p);
  ASSERT_EQ(dialog.entries(IDC_SAMPLERATE), (std::vector<std::string>{"44100", "48000", "96000"}));
  ASSERT_EQ(dialog.selection(IDC_SAMPLERATE), 1);

  struct Case { const char* what; int position; bool keepsRate; int32_t sizeAfter;
                std::vector<std::string> reports; int selects; const char* shown; };
  const Case cases[] = {
      {"96000 with a new buffer size", 2, false, 512, {"138:1=96000", "137:1=512"}, 2, "512"},
      {"44100 the driver refuses", 0, true, 512, {}, 2, "512"},
      {"the rate in force", 2, false, 512, {}, 2, "512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    behaviour(0).keepsRate = c.keepsRate ? 1 : 0;
    behaviour(0).preferredSize = c.sizeAfter;
    host.clearMessages();
    dialog.choose(IDC_SAMPLERATE, c.position);
    EXPECT_EQ(reports(host.messages(), {137, 138}), c.reports);
    EXPECT_EQ(dialog.selection(IDC_SAMPLERATE), c.selects);
    EXPECT_EQ(dialog.text(IDC_FRAMESIZE), c.shown);
  }
}

}  // namespace

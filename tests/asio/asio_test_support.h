// What the ASIO tests stand on: the test driver registered in Wine's
// registry exactly as a vendor's driver registers itself, so the plug-in's
// own registry walk and COM activation run unchanged, and the driver's
// control block to script it and read its call log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/asio/asio_driver.h"
#include "tests/asio/test_driver/test_driver_control.h"
#include "host/host_double.h"
#include "host/plugin_module.h"
#include "tests/recording_card_client.h"

// "{5B0A9C10-7E21-4C4B-9A51-00000000C0xx}" of test class index.
std::string testClassIdText(int classIndex);
std::string lowerCase(std::string text);
std::string upperCase(std::string text);
// Where the build put the test driver: beside the test executables.
std::string testDriverPath();

// Writes ASIO registrations and COM classes; everything it wrote, and
// anything an earlier run left, goes again at both ends of its life.
class ASIORegistry {
 public:
  ASIORegistry();
  ~ASIORegistry();
  ASIORegistry(const ASIORegistry&) = delete;
  ASIORegistry& operator=(const ASIORegistry&) = delete;

  // HKLM\Software\ASIO with no driver under it.
  void createEmptyDriverList();
  // HKLM\Software\ASIO\<key> with "clsid" and, when not null, "description".
  void addDriver(const std::string& key, const std::string& classIdText, const char* description);
  // A value of exactly these bytes, terminator or not.
  void setRawText(const std::string& key, const char* valueName, const void* bytes, size_t size);
  // HKCR\CLSID\<classKey>\InprocServer32 naming serverPath, stored as a
  // value of `type` (REG_SZ or REG_EXPAND_SZ).
  void addClass(const std::string& classKey, const std::string& serverPath, DWORD type = REG_SZ);

  static void removeEverything();
};

class TestDriverModule {
 public:
  TestDriverModule();
  ~TestDriverModule();
  test_driver::Control* control() const { return control_; }
  std::string error;

 private:
  HMODULE module_ = nullptr;
  test_driver::Control* control_ = nullptr;
};

// Fixture of every test that works with registered test drivers: a clean
// registry, a reset test driver, a host double for the instances made and a
// recording client for the drivers made.
class ASIOTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers test class classIndex (its COM class once) under name, with
  // the name as description.
  void registerDriver(const std::string& name, int classIndex);
  test_driver::Behaviour& behaviour(int classIndex);
  // The log's texts, of one class or (-1) of all, "A:init" style for all.
  std::vector<std::string> calls(int classIndex = -1);
  void clearCalls();
  int liveDrivers();

  static TestDriverModule& driverModule();

  ASIORegistry registry;
  HostDouble host;
  RecordingCardClient client;

 private:
  bool classRegistered_[test_driver::kClassCount] = {};
};

// An ASIODriver made on the test driver registered as "Alpha" (class 0),
// probed, with the call log cleared; stopped and destroyed at the end.
class ASIODriverTest : public ASIOTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Shapes the card before the driver is made; the test driver's defaults
  // otherwise.
  virtual void describeCard(test_driver::Behaviour&) {}

  std::unique_ptr<ASIODriver> driver;
};

// The built plug-in loaded over ASIOTest's registry, and the two card sides
// a host makes of it; every instance still live is destroyed before the
// plug-in is unloaded.
class ASIOPluginTest : public ASIOTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Drivers that must be in the registry before the plug-in is loaded.
  virtual void registerDriversBeforeLoading() {}

  void destroyInstances();
  // The card output side and the card input side, the host's message loop
  // run once so the dialogs' first report has been heard.
  void createSides();
  enum class AfterChoosingASIO { Pump, DontPump };
  // createSides, then the card output side chooses ASIO (control 2048);
  // with DontPump the dialogs' answer to that stays in the queue.
  void createBothSides(AfterChoosingASIO after = AfterChoosingASIO::Pump);

  PluginModule plugin;
  OzoEffect* output = nullptr;
  OzoEffect* input = nullptr;
};

// Waits, pumping the thread's messages, until condition holds or a
// generous deadline passes; the result of condition at the end.
template <class Condition>
bool eventually(Condition condition) {
  for (int k = 0; k < 10000 && !condition(); ++k) {
    HostDouble::pumpMessages();
    Sleep(1);
  }
  return condition();
}

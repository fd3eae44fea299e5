// Instances of the plug-in's linked code with both back-ends available: two
// test ASIO drivers registered in Wine's registry, each answering with its
// own figures, and fake DirectSound with one chosen device each way besides
// the defaults. The host double keeps each instance's saved settings.
#pragma once

#include <string>
#include <vector>

#include "tests/asio/asio_test_support.h"
#include "tests/directsound/fakes/fake_dsound.h"
#include "tests/linked_plugin.h"

class SettingsTest : public ASIOTest {
 protected:
  // Class 0: 2 in, 2 out, 32-bit, 256 frames, 48000 Hz, latencies 256 and 512.
  static constexpr const char* kAlpha = "Alpha Card";
  // Class 1: 4 in, 6 out, 16-bit, 512 frames, 44100 Hz, latencies 300 and 700.
  static constexpr const char* kBeta = "Beta Card";
  static const GUID kPlaybackId;
  static const GUID kCaptureId;

  void SetUp() override;
  void TearDown() override;

  // Creates an instance and lets the host's message loop deliver the
  // dialog's first report.
  PlugIn* create();
  void destroy(PlugIn* instance) { host.destroy(instance); }
  // Ends every instance, and with the last the back-ends; no kind chosen.
  void endInstances();
  // The host sets the "Driver" property.
  void chooseBackEnd(PlugIn* instance, int32_t kind);
  // The record SaveSettings writes, alone.
  std::vector<uint8_t> save(PlugIn* instance);
  // The host hands `bytes` back to LoadSettings.
  void load(PlugIn* instance, const std::vector<uint8_t>& bytes);
  // Position of an installed driver in the back-end's list, -1 when absent.
  int driverPosition(const std::string& name);

  // The instance's dialog, as the user sees it.
  bool checked(PlugIn* instance, int control);
  int selection(PlugIn* instance, int control);
  std::string selectedText(PlugIn* instance, int control);
  std::string text(PlugIn* instance, int control);

  // Messages an instance sent since the log was cleared, with their codes.
  std::vector<HostMessage> sentBy(PlugIn* instance, int32_t code);

  fake_dsound::World world;
  PluginModule plugin = linkedPlugin();
};

// Sets a back-end pointer to null for the scope, as when its object could
// not be made, and puts it back.
template <class Driver>
class MissingBackEnd {
 public:
  explicit MissingBackEnd(SharedObject<Driver>& pointer) : pointer_(pointer), kept_(pointer) {
    pointer_ = nullptr;
  }
  ~MissingBackEnd() { pointer_ = kept_; }
  MissingBackEnd(const MissingBackEnd&) = delete;
  MissingBackEnd& operator=(const MissingBackEnd&) = delete;

 private:
  SharedObject<Driver>& pointer_;
  Driver* kept_;
};

// Settings saved by this process through the built DLL are restored in a
// new process: settings_loader.exe loads the DLL afresh, creates fresh
// instances, loads the record into one and reports what they show. Wine's
// real DirectSound and the test ASIO drivers in Wine's registry serve both
// processes.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/asio/asio_test_support.h"
#include "host/plugin_module.h"
#include "tests/settings/record_bytes.h"

namespace {

namespace rb = record_bytes;

// Makes an empty file in the temporary folder and answers its path, or an empty string on failure.
// GetTempPathA answers 0 on an error and the size it needs when the buffer is too short, so both
// are turned away.
std::string temporaryFile() {
  char folder[MAX_PATH];
  char path[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length > MAX_PATH) return std::string();
  // A unique number of 0 lets the system pick an unused name and create the file at once, so the
  // path exists before anything is written to it.
  if (GetTempFileNameA(folder, "sbr", 0, path) == 0) return std::string();
  return path;
}

// Owns one load of sonbridge.dll in this process, two instances made from it and the temporary
// files of the loader runs. A test configures the instances, takes a record with save() and hands
// it to loadInNewProcess(), whose report it compares.
class SettingsRoundTrip : public ASIOTest {
 protected:
  void SetUp() override {
    ASIOTest::SetUp();
    // An ASSERT in the base SetUp returns only from that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    registerDriver("Alpha Card", 0);
    registerDriver("Beta Card", 1);
    plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
    ASSERT_TRUE(plugin.ok()) << plugin.error;
    // The order of creation decides the roles: the first instance holds role 0, the card output
    // side, and the second role 1, the card input side.
    output = host.create(plugin);
    input = host.create(plugin);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    HostDouble::pumpMessages();
  }
  void TearDown() override {
    // The instances go before the DLL is unloaded, because their code and vtables lie in it.
    for (OzoEffect* instance : host.liveInstances()) host.destroy(instance);
    plugin.unload();
    for (const std::string& path : files) DeleteFileA(path.c_str());
    ASIOTest::TearDown();
  }

  // DirectSound at 512 frames and 48000 Hz, set as the host sets properties.
  void directSound512At48000() {
    // Sent to the output instance only; the records saved from the input instance carry the same
    // figures, as the kind, rate and frames are common to both.
    int32_t kind = 2, rate = 48000, frames = 512;
    output->OnControlMessage(2048, &kind, 0);
    output->OnControlMessage(128, &rate, 0);
    output->OnControlMessage(129, &frames, 0);
  }

  // The user picks, in the instance's device list, the first device that
  // is not the default one; answers its name and identifier.
  // The devices DirectSound itself lists one way, by description; the
  // default device, which has no identifier, is left out.
  static BOOL CALLBACK addDevice(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
    // The default device comes with a null identifier and is skipped. If two devices share a
    // description, the later one replaces the earlier in the map.
    if (guid && description) (*static_cast<std::map<std::string, GUID>*>(context))[description] = *guid;
    // TRUE asks for the next device; FALSE would end the enumeration.
    return TRUE;
  }
  static std::map<std::string, GUID> devicesBy(bool capture) {
    std::map<std::string, GUID> found;
    const LPDSENUMCALLBACKA add = &addDevice;
    if (capture) {
      DirectSoundCaptureEnumerateA(add, &found);
    } else {
      DirectSoundEnumerateA(add, &found);
    }
    return found;
  }

  // Chooses the first device in the list that is not the default one, as
  // the user does, and answers its name and identifier.
  std::pair<std::string, GUID> chooseDevice(OzoEffect* instance, bool capture) {
    HWND dialog = instance->GetWindow();
    HWND list = GetDlgItem(dialog, IDC_DRIVER);
    const std::map<std::string, GUID> devices = devicesBy(capture);
    const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char name[300] = {};
      // The length excludes the terminating zero, so 299 characters still fit in the 300 bytes and
      // 300 do not.
      if (SendMessageA(list, CB_GETLBTEXTLEN, i, 0) >= static_cast<LRESULT>(sizeof name)) continue;
      SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
      const auto device = devices.find(name);
      // A list entry that DirectSound does not name with an identifier, such as the default
      // device, is passed over.
      if (device == devices.end()) continue;
      const GUID chosen = device->second;
      // CB_SETCURSEL does not itself notify the parent, so the CBN_SELCHANGE a user's click would
      // cause is sent by hand afterwards. The order matters to a handler that reads the current
      // selection.
      SendMessageA(list, CB_SETCURSEL, i, 0);
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_DRIVER, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
      return {name, chosen};
    }
    // A non-fatal failure, since a function that returns a value cannot use ASSERT; the caller has
    // to check HasFailure() before it relies on the pair.
    ADD_FAILURE() << "Wine's DirectSound lists no device besides the default one";
    return {std::string(), GUID{}};
  }

  // Empties the host's stored record first, so that a save that sends nothing cannot pass off an
  // earlier record as its own.
  std::vector<uint8_t> save(OzoEffect* instance) {
    host.setSavedSettings(instance, {});
    instance->SaveSettings();
    return host.savedSettings(instance);
  }

  // Runs settings_loader.exe on the record; the report's lines by key.
  std::map<std::string, std::string> loadInNewProcess(const std::vector<uint8_t>& record,
                                                      int instances, int loadInto) {
    // Every early return hands back an empty map after a recorded failure; looking up a key in it
    // then gives an empty string.
    std::map<std::string, std::string> report;
    const std::string recordFile = temporaryFile();
    const std::string reportFile = temporaryFile();
    // Noted before the checks, so that TearDown deletes whichever of the two files was made.
    files.push_back(recordFile);
    files.push_back(reportFile);
    if (recordFile.empty() || reportFile.empty()) {
      ADD_FAILURE() << "no temporary file";
      return report;
    }
    FILE* file = std::fopen(recordFile.c_str(), "wb");
    if (!file) {
      ADD_FAILURE() << "cannot write " << recordFile;
      return report;
    }
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    // fclose stands first in the condition so that it runs even after a short write; it also
    // reports an error that shows only when the buffer is flushed.
    if (std::fclose(file) != 0 || !written) ADD_FAILURE() << "cannot write " << recordFile;

    // The paths are quoted because they may hold spaces. For two instances with the record loaded
    // into the second, the line ends in 2 1: a count, then an index from zero.
    std::string command = "\"" + executableFolder() + "settings_loader.exe\" \"" + recordFile +
                          "\" \"" + reportFile + "\" " + std::to_string(instances) + " " +
                          std::to_string(loadInto);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // With no application name given, the program is taken from the first quoted part of the
    // command line. That argument is a non-const pointer, hence the address of the string's own
    // buffer.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "CreateProcessA failed: " << GetLastError();
      return report;
    }
    // Only a guard against a hang; the loader takes well under a second.
    const DWORD waited = WaitForSingleObject(process.hProcess, 120000);
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = 1;
    // Both handles are closed before the result is judged, so the failing return below leaves none
    // open.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // After a timeout the exit code is that of a process still running, so the wait result is
    // tested as well and both are printed.
    if (waited != WAIT_OBJECT_0 || exitCode != 0) {
      ADD_FAILURE() << "settings_loader ended with " << exitCode << " (wait " << waited << ")";
      return report;
    }

    FILE* in = std::fopen(reportFile.c_str(), "r");
    if (!in) {
      ADD_FAILURE() << "no report in " << reportFile;
      return report;
    }
    // A report line has to fit in 1023 characters with its line end; fgets would split a longer
    // one and its rest would be taken for another key.
    char line[1024];
    while (std::fgets(line, sizeof line, in)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // Only the first space separates key and value: "0.prop.2048 2 1" becomes key 0.prop.2048
      // with value "2 1", and the double space inside a role text survives. A line without a space
      // is a key with an empty value.
      const size_t space = text.find(' ');
      report[text.substr(0, space)] = space == std::string::npos ? "" : text.substr(space + 1);
    }
    std::fclose(in);
    return report;
  }

  PluginModule plugin;
  OzoEffect* output = nullptr;
  OzoEffect* input = nullptr;
  // Paths collected by loadInNewProcess() and deleted in TearDown, also when a test fails midway.
  std::vector<std::string> files;
};

TEST_F(SettingsRoundTrip, DirectSoundWithDefaultDevicesRestoresTheCardInputSide) {
  directSound512At48000();
  const std::vector<uint8_t> saved = save(input);
  ASSERT_EQ(saved.size(), rb::kSize);
  // The record's words are kind at 0, frames at 4, rate at 8 and role at 12; the two 16-byte
  // device identifiers fill bytes 16 to 47.
  EXPECT_EQ(rb::wordAt(saved, 0), 2);
  EXPECT_EQ(rb::wordAt(saved, 4), 512);
  EXPECT_EQ(rb::wordAt(saved, 8), 48000);
  EXPECT_EQ(rb::wordAt(saved, 12), 1);
  EXPECT_TRUE(rb::allZero(saved, 16, 48)) << "default devices";

  // A fresh instance takes role 0; the saved role 1 is free and is taken.
  std::map<std::string, std::string> shown = loadInNewProcess(saved, 1, 0);
  EXPECT_EQ(shown["0.prop.2048"], "2 1");
  EXPECT_EQ(shown["0.prop.1032"], "1 1");
  EXPECT_EQ(shown["0.prop.128"], "48000 1");
  EXPECT_EQ(shown["0.prop.129"], "512 1");
  EXPECT_EQ(shown["0.prop.-1"], "1 0");
  EXPECT_EQ(shown["0.prop.-2"], "9216 0") << "two blocks of 4608 frames";
  EXPECT_EQ(shown["0.prop.-3"], "9216 0");
  EXPECT_EQ(shown["0.pins"], "0 2");
  EXPECT_EQ(shown["0.directsound"], "1");
  EXPECT_EQ(shown["0.asio"], "0");
  EXPECT_EQ(shown["0.role"], "Input  SoundCard");
  EXPECT_EQ(shown["0.driver"], "Primary Sound Driver");
  EXPECT_EQ(shown["0.frames"], "512");
  const std::string reports = shown["reports"];
  const std::string last = "137=512 138=48000";
  // The size is compared first because the subtraction is unsigned and would wrap for a report
  // text shorter than the expected ending.
  EXPECT_TRUE(reports.size() >= last.size() && reports.compare(reports.size() - last.size(), last.size(), last) == 0)
      << "the new process's defaults differ, so the saved figures are reported last: " << reports;
  EXPECT_EQ(shown["0.saved"], rb::hex(saved)) << "saved again as it was saved here";
}

TEST_F(SettingsRoundTrip, ChosenDevicesComeBackForEachSide) {
  directSound512At48000();
  const std::pair<std::string, GUID> playback = chooseDevice(output, false);
  const std::pair<std::string, GUID> capture = chooseDevice(input, true);
  // Stops here if either choice failed, as the names and identifiers would be empty.
  ASSERT_FALSE(HasFailure());
  const std::vector<uint8_t> fromOutput = save(output);
  const std::vector<uint8_t> fromInput = save(input);
  // Each side saves both devices at the same offsets, whatever its own role; the role only decides
  // which of them its list shows.
  for (const std::vector<uint8_t>* saved : {&fromOutput, &fromInput}) {
    EXPECT_EQ(std::memcmp(&saved->at(16), &capture.second, 16), 0) << "capture device at 16";
    EXPECT_EQ(std::memcmp(&saved->at(32), &playback.second, 16), 0) << "playback device at 32";
  }

  std::map<std::string, std::string> asOutput = loadInNewProcess(fromOutput, 1, 0);
  EXPECT_EQ(asOutput["0.prop.1032"], "0 1");
  EXPECT_EQ(asOutput["0.driver"], playback.first) << "the card output side shows the playback device";
  EXPECT_EQ(asOutput["0.saved"], rb::hex(fromOutput));

  std::map<std::string, std::string> asInput = loadInNewProcess(fromInput, 1, 0);
  EXPECT_EQ(asInput["0.prop.1032"], "1 1");
  EXPECT_EQ(asInput["0.driver"], capture.first) << "the card input side shows the capture device";
  EXPECT_EQ(asInput["0.saved"], rb::hex(fromInput));
}

TEST_F(SettingsRoundTrip, ARole0RecordInTheSecondInstanceKeepsTheCardInputSide) {
  directSound512At48000();
  const std::vector<uint8_t> saved = save(output);
  ASSERT_EQ(rb::wordAt(saved, 12), 0);

  // Two instances are made and the record goes into index 1. Its role 0 is already held by index
  // 0, so the role cannot be applied.
  std::map<std::string, std::string> shown = loadInNewProcess(saved, 2, 1);
  EXPECT_EQ(shown["0.prop.1032"], "0 1") << "the first instance holds role 0";
  EXPECT_EQ(shown["1.prop.1032"], "1 1") << "the second keeps role 1";
  EXPECT_EQ(shown["1.pins"], "0 2") << "0 inputs and 2 outputs under DirectSound";
  EXPECT_EQ(shown["0.pins"], "2 0");
  EXPECT_EQ(shown["1.prop.129"], "512 1");
  EXPECT_EQ(shown["1.prop.128"], "48000 1");
  EXPECT_EQ(shown["1.role"], "Input  SoundCard");
  EXPECT_EQ(shown["0.directsound"], "1") << "the first instance followed the change";
}

TEST_F(SettingsRoundTrip, AnASIORecordSelectsTheDriverByNameAndIgnoresRoleAndDirectSound) {
  directSound512At48000();
  // A device other than the default is put in the record on purpose: an all-zero identifier could
  // not show whether loading had ignored it.
  const std::pair<std::string, GUID> capture = chooseDevice(input, true);
  int32_t asio = 1;
  // Switching to ASIO comes after the DirectSound settings, so the record holds kind 1 together
  // with figures and a device that loading must leave alone.
  output->OnControlMessage(2048, &asio, 0);
  // An array, not a literal, because the message takes a pointer to non-const data.
  char beta[] = "Beta Card";
  output->OnControlMessage(1033, beta, 0);
  const std::vector<uint8_t> saved = save(input);
  ASSERT_EQ(rb::wordAt(saved, 0), 1);
  ASSERT_EQ(rb::wordAt(saved, 12), 1);
  ASSERT_EQ(rb::nameAt(saved), "Beta Card");
  ASSERT_EQ(std::memcmp(&saved.at(16), &capture.second, 16), 0);

  // The new process's test drivers answer with their defaults: two inputs
  // and two outputs, 256 frames at 48000 Hz, 32-bit, latencies 256 and 512.
  std::map<std::string, std::string> shown = loadInNewProcess(saved, 1, 0);
  EXPECT_EQ(shown["0.prop.2048"], "1 1");
  EXPECT_EQ(shown["0.prop.1032"], "0 1") << "the saved role is not applied";
  EXPECT_EQ(shown["0.driver"], "Beta Card");
  EXPECT_EQ(shown["0.asio"], "1");
  EXPECT_EQ(shown["0.directsound"], "0");
  EXPECT_EQ(shown["0.prop.129"], "256 1");
  EXPECT_EQ(shown["0.prop.128"], "48000 1");
  EXPECT_EQ(shown["0.prop.-1"], "2 0");
  EXPECT_EQ(shown["0.prop.-2"], "256 0");
  EXPECT_EQ(shown["0.prop.-3"], "512 0");
  EXPECT_EQ(shown["0.pins"], "2 0");
  EXPECT_EQ(shown["0.frames"], "256");

  // The record expected when the new instance saves again: kind and name come from the loaded
  // record, the rest from the new process itself.
  rb::Fields expected;
  expected.kind = 1;
  expected.frames = 8192;  // the new process's DirectSound defaults
  expected.rate = 44100;
  expected.role = 0;
  expected.name = "Beta Card";
  EXPECT_EQ(shown["0.saved"], rb::hex(rb::encode(expected)))
      << "neither the DirectSound figures nor the devices of the record were applied";
}

}  // namespace

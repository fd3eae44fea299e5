// A host process of its own for the round-trip tests: it loads the built
// DLL, creates fresh instances, hands one of them a saved record and writes
// what the instances then show.
//
//   settings_loader.exe RECORD_FILE REPORT_FILE INSTANCES LOAD_INTO
//
// The report has one "key value" line each: for instance k, "k.prop.ID"
// (value and result of GetPropertyValue), "k.pins" (inputs and outputs),
// "k.asio" and "k.directsound" (radio checks), "k.driver" (the selected
// driver or device), "k.role" (the role list's selection), "k.frames" (the
// frame-size edit), "k.saved" (what SaveSettings writes, in hex); and
// "reports" for the frame sizes and rates sent while loading.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "host/host_double.h"
#include "host/plugin_module.h"
#include "tests/settings/record_bytes.h"

namespace {

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  uint8_t buffer[512];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

std::string selectedText(HWND dialog, int control) {
  HWND list = GetDlgItem(dialog, control);
  const LRESULT at = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (at < 0) return "(none)";
  char text[300] = {};
  if (SendMessageA(list, CB_GETLBTEXTLEN, at, 0) >= static_cast<LRESULT>(sizeof text)) return "(long)";
  SendMessageA(list, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
  return text;
}

void describe(FILE* out, HostDouble& host, int k, OzoEffect* instance) {
  for (int id : {128, 129, 1032, 2048, -1, -2, -3}) {
    int32_t value = 0x5A5A5A5A;
    const int result = instance->GetPropertyValue(id, &value);
    std::fprintf(out, "%d.prop.%d %d %d\n", k, id, value, result);
  }
  std::fprintf(out, "%d.pins %d %d\n", k, host.inputPins(instance), host.outputPins(instance));
  HWND dialog = instance->GetWindow();
  std::fprintf(out, "%d.asio %d\n", k,
               SendMessageA(GetDlgItem(dialog, IDC_ASIO), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  std::fprintf(out, "%d.directsound %d\n", k,
               SendMessageA(GetDlgItem(dialog, IDC_DIRECTSOUND), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  std::fprintf(out, "%d.driver %s\n", k, selectedText(dialog, IDC_DRIVER).c_str());
  std::fprintf(out, "%d.role %s\n", k, selectedText(dialog, IDC_ROLE).c_str());
  char frames[32] = {};
  GetDlgItemTextA(dialog, IDC_FRAMESIZE, frames, sizeof frames);
  std::fprintf(out, "%d.frames %s\n", k, frames);
  host.setSavedSettings(instance, {});
  instance->SaveSettings();
  std::fprintf(out, "%d.saved %s\n", k, record_bytes::hex(host.savedSettings(instance)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: settings_loader RECORD_FILE REPORT_FILE INSTANCES LOAD_INTO\n");
    return 2;
  }
  const int count = std::atoi(argv[3]);
  const int loadInto = std::atoi(argv[4]);
  if (count < 1 || count > 2 || loadInto < 0 || loadInto >= count) return 2;
  std::vector<uint8_t> record;
  if (!readFile(argv[1], record)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 3;
  }

  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  if (!plugin.ok()) {
    std::fprintf(stderr, "%s\n", plugin.error.c_str());
    return 4;
  }
  int status = 0;
  {
    HostDouble host;
    std::vector<OzoEffect*> instances;
    for (int k = 0; k < count; ++k) {
      OzoEffect* instance = host.create(plugin);
      if (!instance) return 5;
      instances.push_back(instance);
    }
    HostDouble::pumpMessages();

    OzoEffect* target = instances[loadInto];
    host.clearMessages();
    host.setSavedSettings(target, record);
    target->LoadSettings();
    HostDouble::pumpMessages();
    std::string reports;
    for (const HostMessage& m : host.messages()) {
      if (m.instance != target || !m.hasPointee) continue;
      if (m.code == host_message::kFrameSizeReport || m.code == host_message::kSampleRateReport) {
        reports += " " + std::to_string(m.code) + "=" + std::to_string(m.pointee);
      }
    }

    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
      status = 6;
    } else {
      std::fprintf(out, "reports%s\n", reports.c_str());
      for (int k = 0; k < count; ++k) describe(out, host, k, instances[k]);
      if (std::fclose(out) != 0) status = 6;
    }
    for (OzoEffect* instance : instances) host.destroy(instance);
  }
  plugin.unload();
  return status;
}

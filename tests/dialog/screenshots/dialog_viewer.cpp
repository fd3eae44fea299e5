// dialog_viewer: shows each instance's settings dialog, one at a time, the way
// a host shows it, so that take_screenshots.sh can photograph the screen.
//
// It loads sonbridge.dll from beside itself, creates the card output side and
// the card input side, chooses DirectSound as the host's property does, and
// for each side shows the dialog at the screen's top-left corner, writes
// "<side>.ready" (the dialog's screen rectangle: left top width height) into
// the current folder and waits, painting, until "<side>.taken" appears.
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/host_double.h"
#include "host/plugin_module.h"

namespace {

constexpr DWORD kWaitForShotMs = 60000;
constexpr int kPaintRounds = 20;  // 20 x 25 ms of message loop before the shot

bool fileExists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs the message loop for about `ms` milliseconds, so that Wine paints
// the window and hands its pixels to the X server.
void runMessageLoop(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    HostDouble::pumpMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 25, QS_ALLINPUT);
  }
}

bool show(HWND dialog, const std::string& side) {
  if (!SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW)) {
    std::fprintf(stderr, "dialog_viewer: cannot show the %s dialog (%lu)\n", side.c_str(), GetLastError());
    return false;
  }
  SetForegroundWindow(dialog);
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  runMessageLoop(kPaintRounds * 25);

  RECT frame;
  if (!GetWindowRect(dialog, &frame)) return false;
  FILE* ready = std::fopen((side + ".ready").c_str(), "w");
  if (!ready) {
    std::fprintf(stderr, "dialog_viewer: cannot write %s.ready\n", side.c_str());
    return false;
  }
  std::fprintf(ready, "%ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
               frame.bottom - frame.top);
  std::fclose(ready);

  const ULONGLONG deadline = GetTickCount64() + kWaitForShotMs;
  while (!fileExists(side + ".taken")) {
    if (GetTickCount64() > deadline) {
      std::fprintf(stderr, "dialog_viewer: no %s.taken came\n", side.c_str());
      return false;
    }
    runMessageLoop(50);
  }
  ShowWindow(dialog, SW_HIDE);
  return true;
}

}  // namespace

int main() {
  PluginModule plugin = PluginModule::load(executableFolder() + "sonbridge.dll");
  if (!plugin.ok()) {
    std::fprintf(stderr, "dialog_viewer: %s\n", plugin.error.c_str());
    return 1;
  }
  HostDouble host;
  host.recordMessages = false;
  OzoEffect* output = host.create(plugin);
  OzoEffect* input = host.create(plugin);
  if (!output || !input || !output->GetWindow() || !input->GetWindow()) {
    std::fprintf(stderr, "dialog_viewer: no instances or no dialogs (is there a display?)\n");
    return 1;
  }
  HostDouble::pumpMessages();
  int32_t directSound = 2;
  output->OnControlMessage(2048, &directSound, 0);

  const bool shown = show(output->GetWindow(), "card-output-side") &&
                     show(input->GetWindow(), "card-input-side");
  host.destroy(input);
  host.destroy(output);
  plugin.unload();
  return shown ? 0 : 1;
}

// sonbridge-host: runs sonbridge.dll on a sound card the way the host
// application does. Everything but the process's own concerns (arguments,
// Ctrl+C, the console) lives in the tool's library, which the tests share.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/options.h"
#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/tool.h"

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> toolFinished{false};

// Runs on a thread of its own; the run loop sees the flag within a poll.
BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  stopRequested.store(true);
  // A closed console ends the process as soon as this returns: the run is
  // given the few seconds the system allows to stop and write its files.
  if (event == CTRL_CLOSE_EVENT) {
    for (int k = 0; k < 400 && !toolFinished.load(); ++k) Sleep(10);
  }
  return TRUE;
}

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

int run(const std::vector<std::string>& args) {
  using namespace sonbridge_host;
  Options options;
  std::string error;
  if (!parseOptions(args, options, error)) {
    std::fprintf(stderr, "sonbridge-host: %s\n", error.c_str());
    return exit_code::kUsage;
  }
  if (!SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
    std::fprintf(stderr, "sonbridge-host: Ctrl+C cannot be caught here (error %lu); it ends the "
                 "run without the recording\n", GetLastError());
  }
  Terminal terminal;
  terminal.liveProgress = isConsole(STD_OUTPUT_HANDLE);
  const int code = runTool(options, terminal, stopRequested);
  std::fflush(stdout);
  toolFinished.store(true);
  return code;
}

}  // namespace

int main() {
  using namespace sonbridge_host;
  // argv holds the arguments in the ANSI code page, which cannot name every
  // file: the wide command line can.
  const std::vector<std::string> args = commandLineArguments();
  // Everything printed is UTF-8; a console is told so, and gets its own
  // code page back at the end. Files and pipes receive the UTF-8 bytes.
  const UINT consoleCodePage = GetConsoleOutputCP();
  const bool console = isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE);
  if (console) SetConsoleOutputCP(CP_UTF8);
  const int code = run(args);
  if (console && consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
  return code;
}

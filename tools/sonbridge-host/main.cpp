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
// Set with the flag, so that a run waiting for its next check hears it.
std::atomic<HANDLE> stopEvent{nullptr};
// The console's own code page, given back at the end; 0: nothing to give back.
UINT consoleCodePage = 0;

void restoreConsole() {
  if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
}

// The process ends here, with this code: a driver's library that would set
// a code of its own as it is unloaded, or at the process's exit (in a
// handler it registered, or as the loader detaches it), gets no chance to.
// Everything the tool writes is closed by now; the system releases the rest.
void endWith(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  toolFinished.store(true);
  restoreConsole();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // only if the termination was refused
}

// Runs on a thread of its own; the run loop sees the flag within a poll.
BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  stopRequested.store(true);
  if (HANDLE event = stopEvent.load()) SetEvent(event);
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
  // Without it a run looks at the flag every tenth of a second instead.
  stopEvent.store(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
    std::fprintf(stderr, "sonbridge-host: Ctrl+C cannot be caught here (error %lu); it ends the "
                 "run without the recording\n", GetLastError());
  }
  Terminal terminal;
  terminal.liveProgress = isConsole(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (terminal.liveProgress && GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) {
    terminal.columns = screen.srWindow.Right - screen.srWindow.Left + 1;
  }
  // A console whose width is not known gets lines, as a file does: a line
  // rewritten in place that wraps cannot be rewritten.
  if (terminal.columns <= 0) terminal.liveProgress = false;
  terminal.lastWord = &endWith;
  terminal.stopEvent = stopEvent.load();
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
  const bool console = isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE);
  if (console) {
    consoleCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
  }
  endWith(run(args));
  return 0;
}

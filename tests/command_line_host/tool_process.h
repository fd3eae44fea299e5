// sonbridge-host.exe run as a user runs it: its own process, its own output,
// its exit code. The executables share one folder, so the tool is found
// beside the test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ToolRun {
  bool finished = false;  // false: it was still running at the deadline and was ended
  DWORD exitCode = 0;
  std::string out;
  std::string err;
};

// Runs the tool with `args` (UTF-8, passed on the wide command line); a
// tool that is still running after `timeoutMs` is ended, which a test
// reports as a hang.
ToolRun runHostTool(const std::vector<std::string>& args, DWORD timeoutMs = 120000);
// The same with a copy of the tool elsewhere (a UTF-8 path).
ToolRun runHostToolAt(const std::string& exe, const std::vector<std::string>& args,
                      DWORD timeoutMs = 120000);

// Starts the tool without waiting; the caller waits on the process handle
// and passes it to finishHostTool.
struct StartedTool {
  PROCESS_INFORMATION process{};
  std::string outPath;
  std::string errPath;
};
bool startHostTool(const std::vector<std::string>& args, StartedTool& started, DWORD flags = 0,
                   const std::string& exe = std::string());
ToolRun finishHostTool(StartedTool& started, DWORD timeoutMs);

// A path in a scratch folder of this test process.
std::string scratchPath(const std::string& name);
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

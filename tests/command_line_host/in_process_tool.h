// sonbridge-host run inside the test process, where a test can script the
// test ASIO driver (its control block lives in the one copy of its DLL that
// COM and the test share) and stop a run as Ctrl+C does.
#pragma once

#include <atomic>
#include <string>
#include <vector>

struct InProcessRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

InProcessRun runToolInProcess(const std::vector<std::string>& args,
                              const std::atomic<bool>& stopRequested);
InProcessRun runToolInProcess(const std::vector<std::string>& args);

/*
 * Parses the arguments, runs the tool with its two output streams sent to scratch files, then
 * reads both back into the result.
 */
#include "tests/command_line_host/in_process_tool.h"

#include <cstdio>

#include "tests/command_line_host/tool_process.h"
#include "tools/sonbridge-host/options.h"
#include "tools/sonbridge-host/tool.h"

InProcessRun runToolInProcess(const std::vector<std::string>& args,
                              const std::atomic<bool>& stopRequested) {
  InProcessRun run;
  sonbridge_host::Options options;
  std::string error;
  if (!sonbridge_host::parseOptions(args, options, error)) {
    run.err = error;
    run.exitCode = 2;
    return run;
  }
  // Numbers the runs so that none reads another's files: the first uses in-process-1.out and
  // in-process-1.err. The count is a plain int, so calls must not overlap on two threads.
  static int runs = 0;
  ++runs;
  const std::string outPath = scratchPath("in-process-" + std::to_string(runs) + ".out");
  const std::string errPath = scratchPath("in-process-" + std::to_string(runs) + ".err");
  sonbridge_host::Terminal terminal;
  terminal.out = std::fopen(outPath.c_str(), "wb");
  terminal.err = std::fopen(errPath.c_str(), "wb");
  if (!terminal.out || !terminal.err) {
    run.err = "cannot create the run's output files";
    if (terminal.out) std::fclose(terminal.out);
    if (terminal.err) std::fclose(terminal.err);
    return run;
  }
  run.exitCode = sonbridge_host::runTool(options, terminal, stopRequested);
  // Closing writes out what stdio still buffers; read before this, the files could lack the end of
  // the output.
  std::fclose(terminal.out);
  std::fclose(terminal.err);
  run.out = readText(outPath);
  run.err = readText(errPath);
  return run;
}

InProcessRun runToolInProcess(const std::vector<std::string>& args) {
  static const std::atomic<bool> never{false};
  return runToolInProcess(args, never);
}

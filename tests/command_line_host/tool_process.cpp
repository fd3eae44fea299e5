/*
 * Runs the command-line tool as a child process and collects its exit code and everything it
 * prints. Starting quotes the arguments into one command line and sends the two output streams to
 * numbered files in a scratch folder; finishing waits, ends the process if it is late, closes its
 * handles and reads the files back. Files take any amount of output, where a full pipe would block
 * the child until someone read it. A successfully started tool must be finished exactly once. The
 * run counter is a plain int, so tools are to be started from one thread at a time.
 */
#include "tests/command_line_host/tool_process.h"

#include <algorithm>
#include <cstdio>

#include "host/plugin_module.h"

namespace {

// The Windows command-line rules: quotes around an argument with blanks,
// backslashes doubled before a quote.
std::string quoted(const std::string& arg) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string text = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: n of them become 2n + 1, the last one
    // escaping the quote itself. So a\"b is written a\\\"b, while the backslash in a\b stays
    // single.
    if (c == '"') text.append(backslashes * 2 + 1, '\\');
    else text.append(backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, '\\');
  return text + "\"";
}

HANDLE inheritableFile(const std::string& path) {
  // TRUE makes the handle inheritable; without it the child could not write through it.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The test process's own folder in the temporary folder, removed with what
// it holds when the process ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    char temp[MAX_PATH] = {};
    const DWORD length = GetTempPathA(MAX_PATH, temp);
    // The process id keeps test processes that run at the same time out of each other's files.
    path_ = std::string(temp, length) + "sonbridge-host-test-" + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(path_.c_str(), nullptr)) {
      std::fprintf(stderr, "cannot create %s (error %lu)\n", path_.c_str(), GetLastError());
    }
    path_ += "\\";
  }
  ~ScratchFolder() {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path_ + "*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        // This passes over "." and ".." as well as real subfolders. RemoveDirectoryA removes only
        // an empty folder, so a subfolder would keep the scratch folder in place.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          DeleteFileA((path_ + entry.cFileName).c_str());
        }
      } while (FindNextFileA(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& scratchFolder() {
  // Made at the first call and destroyed at normal process exit, so a test that needs no file
  // creates no folder.
  static const ScratchFolder folder;
  return folder.path();
}

int runs = 0;

}  // namespace

std::string scratchPath(const std::string& name) { return scratchFolder() + name; }

std::string readText(const std::string& path) {
  std::string text;
  // Binary mode keeps CRLF as the tool wrote it. A file that cannot be opened reads as empty text.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

void writeText(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // The first call only measures. The length is passed explicitly, so no terminating null is
  // counted or written.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring text(static_cast<size_t>(std::max(length, 0)), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
  }
  return text;
}

}  // namespace

bool startHostTool(const std::vector<std::string>& args, StartedTool& started, DWORD flags,
                   const std::string& toolPath) {
  const std::string exe =
      toolPath.empty() ? executableFolder() + "sonbridge-host.exe" : toolPath;
  std::string command = quoted(exe);
  for (const std::string& arg : args) command += " " + quoted(arg);

  ++runs;
  started.outPath = scratchPath("tool-" + std::to_string(runs) + ".out");
  started.errPath = scratchPath("tool-" + std::to_string(runs) + ".err");
  HANDLE out = inheritableFile(started.outPath);
  HANDLE err = inheritableFile(started.errPath);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return false;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring line = wide(command);
  // CreateProcessW may write into the command line, so it gets a mutable buffer, ended by a null.
  line.push_back(L'\0');
  const BOOL made = CreateProcessW(wide(exe).c_str(), &line[0], nullptr, nullptr, TRUE, flags,
                                   nullptr, nullptr, &startup, &started.process);
  // The child has inherited its own handles, so the parent's copies can go whether or not the
  // start succeeded.
  CloseHandle(out);
  CloseHandle(err);
  return made != 0;
}

ToolRun finishHostTool(StartedTool& started, DWORD timeoutMs) {
  ToolRun run;
  if (WaitForSingleObject(started.process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    run.finished = GetExitCodeProcess(started.process.hProcess, &run.exitCode) != 0;
  } else {
    TerminateProcess(started.process.hProcess, 99);
    // TerminateProcess returns before the process is gone; waiting again lets the files be read
    // only after the last write. The 99 is not passed on, since the exit code is fetched only for
    // a run that ended in time.
    WaitForSingleObject(started.process.hProcess, INFINITE);
  }
  CloseHandle(started.process.hThread);
  CloseHandle(started.process.hProcess);
  run.out = readText(started.outPath);
  run.err = readText(started.errPath);
  return run;
}

ToolRun runHostTool(const std::vector<std::string>& args, DWORD timeoutMs) {
  return runHostToolAt(std::string(), args, timeoutMs);
}

ToolRun runHostToolAt(const std::string& exe, const std::vector<std::string>& args, DWORD timeoutMs) {
  StartedTool started;
  if (!startHostTool(args, started, 0, exe)) return ToolRun();
  return finishHostTool(started, timeoutMs);
}

#include "tools/sonbridge-host/output_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The system's words, or the code itself where it has none.
std::string systemWords(DWORD error) {
  const std::string words = systemText(error);
  return words.empty() ? "error " + std::to_string(error) : words;
}

}  // namespace

std::string pendingPathFor(const std::string& target) {
  return target + ".sonbridge-host-" + std::to_string(GetCurrentProcessId()) + ".tmp";
}

std::string fileError(const char* what, const std::string& path) {
  const int code = errno;
  if (isFolder(path)) return path + " is a folder, not a file";
  return std::string(what) + " " + path + ": " + std::strerror(code);
}

bool checkWritable(const std::string& target, std::string& error) {
  if (isFolder(target)) {
    error = target + " is a folder, not a file";
    return false;
  }
  const std::string pending = pendingPathFor(target);
  FILE* file = openFile(pending, "wb");
  if (!file) {
    error = "cannot create " + target + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  DeleteFileW(widen(pending).c_str());
  const DWORD attributes = GetFileAttributesW(widen(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    error = "cannot replace " + target + ": the file is read-only";
    return false;
  }
  return true;
}

bool keepPending(const std::string& target, std::string& error) {
  if (MoveFileExW(widen(pendingPathFor(target)).c_str(), widen(target).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // Read before the message's strings are built, which may reset it.
  const DWORD code = GetLastError();
  error = "cannot replace " + target + ": " + systemWords(code) + " (the new file is " +
          pendingPathFor(target) + ")";
  return false;
}

void discardPending(const std::string& target) {
  DeleteFileW(widen(pendingPathFor(target)).c_str());
}

}  // namespace sonbridge_host

/*
 * Builds a pending name from the target path and this process's id, and uses that name to probe
 * the folder, to move finished output over the target, or to drop it. No state is kept:
 * checkWritable, keepPending and discardPending each derive the name again, so a run must pass the
 * same target string throughout. The run's own writing to pendingPathFor(target) belongs between
 * checkWritable and keepPending or discardPending. The stale-file functions read the id back out
 * of such names and delete those whose process has ended.
 */
#include "tools/sonbridge-host/output_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

// A missing path yields INVALID_FILE_ATTRIBUTES, which has every bit set, so without the first
// test it would pass for a folder.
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

// removeStalePending searches with these same two pieces; pending files named with other values
// would no longer be found.
constexpr char kPendingInfix[] = ".sonbridge-host-";
constexpr char kPendingSuffix[] = ".tmp";

std::string pendingPathFor(const std::string& target) {
  // In process 4120, "take.wav" becomes "take.wav.sonbridge-host-4120.tmp".
  return target + kPendingInfix + std::to_string(GetCurrentProcessId()) + kPendingSuffix;
}

bool ownerInName(const std::string& name, const std::string& prefix, const std::string& suffix,
                 unsigned long& pid) {
  // Leaves at least one character between prefix and suffix, and keeps the subtractions below from
  // wrapping.
  if (name.size() <= prefix.size() + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Ten digits hold the largest 32-bit id, 4294967295, and cannot overflow the 64-bit sum. The
  // later range check turns away 4294967296 to 9999999999, which the cast would otherwise cut down
  // to another process's id.
  if (digits.empty() || digits.size() > 10) return false;
  unsigned long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFFFFFFull) return false;
  pid = static_cast<unsigned long>(value);
  return true;
}

namespace {

// A process that cannot be opened for another reason (another user's) is
// taken to be running.
bool processGone(unsigned long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, so the exit code
  // decides. If the code cannot be read, the process counts as running and its files stay.
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

}  // namespace

void removeStaleFiles(const std::string& folder, const std::string& prefix,
                      const std::string& suffix) {
  // An empty folder stays empty, meaning the current directory; a backslash added to it would
  // point at the drive's root.
  const std::string base = folder.empty() || folder.back() == '\\' || folder.back() == '/'
                               ? folder
                               : folder + "\\";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(widen(base + prefix + "*" + suffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = toUtf8(found.cFileName);
    unsigned long pid = 0;
    // The wildcard accepts any text in the middle, so the name is parsed strictly before anything
    // is deleted.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !ownerInName(name, prefix, suffix, pid) ||
        pid == GetCurrentProcessId() || !processGone(pid)) {
      continue;
    }
    DeleteFileW(widen(base + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void removeStalePending(const std::string& target) {
  const size_t cut = target.find_last_of("\\/");
  // The separator stays with the folder: "C:\out\take.wav" splits into "C:\out\" and "take.wav".
  const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  removeStaleFiles(folder, name + kPendingInfix, kPendingSuffix);
}

std::string fileError(const char* what, const std::string& path) {
  // Saved first, since the folder test may change errno. For the same reason, call this straight
  // after the failed open.
  const int code = errno;
  if (isFolder(path)) return path + " is a folder, not a file";
  return std::string(what) + " " + path + ": " + std::strerror(code);
}

bool checkWritable(const std::string& target, std::string& error) {
  if (isFolder(target)) {
    error = target + " is a folder, not a file";
    return false;
  }
  // "wb" empties a pending file this process already has, and the probe then deletes it, so this
  // check must come before the run writes its output.
  const std::string pending = pendingPathFor(target);
  FILE* file = openFile(pending, "wb");
  if (!file) {
    error = "cannot create " + target + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  DeleteFileW(widen(pending).c_str());
  // A read-only target does not hinder creating the pending file, but it would make the final move
  // fail, after the run's work is done.
  const DWORD attributes = GetFileAttributesW(widen(target).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    error = "cannot replace " + target + ": the file is read-only";
    return false;
  }
  return true;
}

bool keepPending(const std::string& target, std::string& error) {
  // Close the pending file before this call, as an open handle can block the move. On failure it
  // is left in place and the message names it, so the output can still be rescued.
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

/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, and wraps the Windows calls that
 * take or return paths. Two private helpers do the conversions with the code page as a parameter;
 * going between ANSI and UTF-8 takes two steps, with UTF-16 in the middle. The path functions
 * widen their UTF-8 argument, make the wide call and hand UTF-8 back. Nothing is kept between
 * calls.
 */
#include "tools/sonbridge-host/text_encoding.h"

#include <windows.h>
#include <shellapi.h>

namespace sonbridge_host {
namespace {

// Two passes: the first call, without a buffer, returns the length needed, and the second fills a
// string of that size. The byte count is passed explicitly, so the length covers no terminator.
// Empty text returns early because the call fails on a count of 0.
std::wstring toWide(const std::string& text, UINT codePage) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string fromWide(const std::wstring& wide, UINT codePage) {
  if (wide.empty()) return std::string();
  const int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                      nullptr, nullptr);
  return text;
}

}  // namespace

std::wstring widen(const std::string& utf8) { return toWide(utf8, CP_UTF8); }
std::string toUtf8(const std::wstring& wide) { return fromWide(wide, CP_UTF8); }
std::string ansiToUtf8(const std::string& ansi) { return toUtf8(toWide(ansi, CP_ACP)); }
std::string utf8ToAnsi(const std::string& utf8) { return fromWide(widen(utf8), CP_ACP); }

std::vector<std::string> commandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(toUtf8(wide[i]));
  // The array and its strings are one block, so one LocalFree releases them all.
  LocalFree(wide);
  return args;
}

FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

std::string programFolder() {
  // Long paths are possible: grow until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    // A name that does not fit is cut and the buffer's own size is returned, so only a smaller
    // length proves that it is whole: 260 out of 260 doubles the buffer to 520 and asks again.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : toUtf8(path.substr(0, slash + 1));
}

std::string fullPath(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
  // The first call counts the terminating null and the second does not, so a result that fitted is
  // smaller than length.
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return toUtf8(full);
}

namespace {

bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // No access asked: only the identity is read, so a file in use still answers.
  HANDLE file = CreateFileW(widen(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL read = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  return read != 0;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  // Both files must open for their identities to be compared. A file that a run has yet to create
  // fails here, and the names decide instead.
  if (fileIdentity(a, first) && fileIdentity(b, second)) {
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
  }
  const std::wstring x = widen(fullPath(a));
  const std::wstring y = widen(fullPath(b));
  // TRUE ignores letter case, by the system's own table and not by the user's language.
  return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace sonbridge_host

/*
 * Tells whether a registry key's default value leads to an existing file. The value is read as
 * text and expanded if its type asks for it. Text with a slash, backslash or colon is resolved to
 * a full path and tested there; a bare name goes through the system's search path. A failure at
 * any step answers false, and nothing is cached between calls.
 */
#include "drivers/asio/server_file.h"

#include <algorithm>
#include <vector>

namespace server_file {
namespace {

// The key's default value as text of any length up to the system's limit;
// false when there is none or it is not text.
bool readServerValue(HKEY key, std::wstring& text) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (bytes > kMaxPathChars * sizeof(wchar_t)) return false;
  // One character more than asked, so that a value stored without its
  // terminator is still terminated.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  // The value may change between the two queries, so the type is checked again and the second size
  // is the one used. A value that has grown fails the query.
  DWORD read = bytes;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  buffer[std::min<size_t>(read / sizeof(wchar_t), buffer.size() - 1)] = L'\0';
  text.assign(buffer.data());
  if (type == REG_SZ) return true;

  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0 || needed > kMaxPathChars + 1) return false;
  std::vector<wchar_t> expanded(needed, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
  // This count includes the terminator, so written equal to needed is success.
  if (written == 0 || written > needed) return false;
  text.assign(expanded.data());
  return true;
}

bool hasFolder(const std::wstring& path) {
  return path.find_first_of(L"\\/:") != std::wstring::npos;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool foundAlongSearchPath(const std::wstring& name) {
  wchar_t found[MAX_PATH];
  const DWORD length = SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr);
  return length > 0 && length < MAX_PATH && isFile(found);
}

bool existsAt(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed > kMaxPathChars + 1) return false;
  std::vector<wchar_t> full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // On success the length leaves out the terminator: "C:\a.dll" needs 9 and writes 8. A result of
  // needed or more means the path did not fit.
  if (written == 0 || written >= needed) return false;
  return isFile(extendedLengthForm(full.data()));
}

}  // namespace

std::wstring extendedLengthForm(const std::wstring& fullPath) {
  if (fullPath.size() < MAX_PATH) return fullPath;
  // Tested before the UNC case, which would match these two leading backslashes as well.
  if (fullPath.compare(0, 4, L"\\\\?\\") == 0) return fullPath;
  const bool drivePath = fullPath.size() >= 3 && fullPath[1] == L':' && fullPath[2] == L'\\';
  if (drivePath) return L"\\\\?\\" + fullPath;
  if (fullPath.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + fullPath.substr(2);
  return fullPath;
}

bool serverFileExists(HKEY serverKey) {
  std::wstring path;
  if (!readServerValue(serverKey, path) || path.empty()) return false;
  return hasFolder(path) ? existsAt(path) : foundAlongSearchPath(path);
}

}  // namespace server_file

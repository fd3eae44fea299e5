// Whether the in-process server file that a COM class names exists. Drivers
// install under long folders and register REG_EXPAND_SZ paths such as
// "%ProgramFiles%\Vendor\driver.dll"; both must be found as COM finds them.
#pragma once

#include <windows.h>

#include <string>

namespace server_file {

// The longest path Windows can name (UNICODE_STRING's limit, in characters).
constexpr size_t kMaxPathChars = 32767;

// `fullPath` in the form that file functions take beyond MAX_PATH: "\\?\"
// before a drive path, "\\?\UNC\" in place of a UNC path's "\\". Short paths,
// relative ones and those already in that form come back unchanged.
std::wstring extendedLengthForm(const std::wstring& fullPath);

// Reads the default value of an InprocServer32 key, expanded when it is a
// REG_EXPAND_SZ, and tests that a file (not a folder) is there. A bare file
// name is looked for along the search path, as a DLL of that name would be.
bool serverFileExists(HKEY serverKey);

}  // namespace server_file

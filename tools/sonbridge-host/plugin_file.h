// Why a plug-in file does not load, in words: a DLL built for another
// processor is the usual reason, and the system's own error number says
// only "bad format". The file's header answers without loading it.
#pragma once

#include <windows.h>

#include <string>

namespace sonbridge_host {

// The processor a Windows program file is built for ("32-bit x86",
// "64-bit x64" ...), or why the file is not one.
std::string describeProgramFile(const std::string& path);

// The message for a LoadLibrary that failed with `error` on `path`.
std::string loadFailureText(const std::string& path, DWORD error);

}  // namespace sonbridge_host

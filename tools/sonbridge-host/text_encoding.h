// Text inside sonbridge-host is UTF-8: the command line arrives wide and is
// converted once, every file is opened through the wide API, and the
// plug-in's ANSI texts are converted where they cross. So a file name in
// any script works whatever the system's ANSI code page.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace sonbridge_host {

std::wstring widen(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);
// The plug-in and the dialog lists speak the ANSI code page.
std::string ansiToUtf8(const std::string& ansi);
std::string utf8ToAnsi(const std::string& utf8);

// The arguments after the program's name, from the wide command line.
std::vector<std::string> commandLineArguments();

// fopen for a UTF-8 path; errno tells why it failed.
FILE* openFile(const std::string& path, const char* mode);

// The running program's folder, with a trailing backslash.
std::string programFolder();

// The full form of a path, for comparing two names of one file; the path
// itself when the system cannot expand it.
std::string fullPath(const std::string& path);

// Whether two paths name one file: the same file on disk when both exist
// (whatever links or letter case lead there), else the same full path.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace sonbridge_host

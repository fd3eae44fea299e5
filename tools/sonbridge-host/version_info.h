// Which Sonbridge this is: the program's version, built in from the one
// project version, and a file's own version resource, read without loading
// the file, so that even a plug-in that cannot load tells its version.
#pragma once

#include <string>

namespace sonbridge_host {

const char* programVersion();

// "1.0.0" (a fourth number only when it is not 0) from the file's version
// resource; empty when it has none or cannot be read.
std::string fileVersion(const std::string& path);

}  // namespace sonbridge_host

/*
 * Reads just enough of a program file's header to learn its processor, and words the result for
 * messages. machineOf does the reading and returns either the machine number or 0 with a reason;
 * the two public functions build their sentences from that. A load failure falls back on the
 * system's own text only when the processor is the right one.
 */
#include "tools/sonbridge-host/plugin_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/sonbridge-host/text_encoding.h"
#include "tools/sonbridge-host/text_format.h"

namespace sonbridge_host {
namespace {

constexpr uint16_t kMachineI386 = 0x014C;

// The machine field of a PE file, or 0 when the file is not one.
uint16_t machineOf(const std::string& path, std::string& why) {
  FILE* file = openFile(path, "rb");
  if (!file) {
    why = "it cannot be read";
    return 0;
  }
  uint8_t dos[64] = {};
  uint8_t pe[6] = {};
  uint16_t machine = 0;
  if (std::fread(dos, 1, sizeof dos, file) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') {
    why = "it is not a Windows program file";
  } else {
    // Bytes 60 to 63 hold the PE header's offset, lowest byte first: F8 00 00 00 gives 248.
    const uint32_t at = static_cast<uint32_t>(dos[60]) | static_cast<uint32_t>(dos[61]) << 8 |
                        static_cast<uint32_t>(dos[62]) << 16 | static_cast<uint32_t>(dos[63]) << 24;
    // The mask keeps the offset from turning negative in Windows' 32-bit long. Seeking past the
    // end may succeed, in which case the short read catches it.
    if (std::fseek(file, static_cast<long>(at & 0x7FFFFFFF), SEEK_SET) != 0 ||
        std::fread(pe, 1, sizeof pe, file) != sizeof pe || std::memcmp(pe, "PE\0\0", 4) != 0) {
      why = "it is an MS-DOS or 16-bit program, not a Windows DLL";
    } else {
      // The machine number follows the four signature bytes, low byte first: 64 86 gives 0x8664.
      machine = static_cast<uint16_t>(pe[4] | pe[5] << 8);
    }
  }
  std::fclose(file);
  return machine;
}

std::string machineName(uint16_t machine) {
  switch (machine) {
    case kMachineI386: return "32-bit x86";
    case 0x8664: return "64-bit x64";
    case 0xAA64: return "64-bit ARM";
    case 0x01C4: return "32-bit ARM";
    case 0x0200: return "Itanium";
    default: {
      // The text takes 37 characters and a terminator, so rewording it may need a larger buffer.
      char text[40];
      std::snprintf(text, sizeof text, "an unknown processor (machine 0x%04X)", machine);
      return text;
    }
  }
}

}  // namespace

std::string describeProgramFile(const std::string& path) {
  std::string why;
  const uint16_t machine = machineOf(path, why);
  return machine ? "it is built for " + machineName(machine) : why;
}

// The error code comes in by value, so reading the file here cannot disturb it.
std::string loadFailureText(const std::string& path, DWORD error) {
  std::string why;
  const uint16_t machine = machineOf(path, why);
  std::string text = "cannot load " + path + ": ";
  if (machine == 0) {
    text += why;
  } else if (machine != kMachineI386) {
    text += "it is a DLL for " + machineName(machine) +
            ", and sonbridge-host is a 32-bit x86 program, which loads only 32-bit x86 plug-ins";
  } else {
    // The processor fits, so the header explains nothing and the cause must come from the error
    // code.
    const std::string words = systemText(error);
    text += words.empty() ? "the system refuses it" : words;
  }
  return text + " (error " + std::to_string(error) + ")";
}

}  // namespace sonbridge_host

/*
 * Asks the Windows version API for a file's fixed version block and formats its numbers as text; a
 * failure at any step gives an empty string.
 */
#include "tools/sonbridge-host/version_info.h"

#include <windows.h>

#include <vector>

#include "sonbridge_version.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {

const char* programVersion() { return SONBRIDGE_VERSION_TEXT; }

std::string fileVersion(const std::string& path) {
  const std::wstring wide = widen(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  if (size == 0) return std::string();
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return std::string();
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // `fixed` points into `block`, so the buffer must outlive its use. Size and signature are
  // checked before the version fields are read.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || !fixed ||
      fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
    return std::string();
  }
  // Each 32-bit field packs two numbers: 0x00010002 in the high field reads as 1.2.
  std::string text = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                     std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                     std::to_string(HIWORD(fixed->dwFileVersionLS));
  if (LOWORD(fixed->dwFileVersionLS) != 0) text += "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
  return text;
}

}  // namespace sonbridge_host

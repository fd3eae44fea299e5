/*
 * Builds printf-style lines in a fixed buffer on the stack, and turns a Windows error code into
 * UTF-8 words that can stand inside a longer sentence.
 */
#include "tools/sonbridge-host/text_format.h"

#include <cstdarg>
#include <cstdio>

#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {

std::string format(const char* pattern, ...) {
  char text[512];
  va_list args;
  va_start(args, pattern);
  const int n = std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  // When the line was cut, n is the length it would have had, so the string is taken up to its
  // terminator and not by n.
  return n < 0 ? std::string() : std::string(text);
}

std::string systemText(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it is released with LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length > 0 && text ? toUtf8(std::wstring(text, length)) : std::string();
  if (text) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words;
}

}  // namespace sonbridge_host

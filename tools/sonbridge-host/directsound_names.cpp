#include "tools/sonbridge-host/directsound_names.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

BOOL CALLBACK collectName(LPGUID, LPCWSTR description, LPCWSTR, LPVOID context) {
  if (description) static_cast<std::vector<std::string>*>(context)->push_back(toUtf8(description));
  return TRUE;
}

}  // namespace

std::vector<std::string> directSoundDeviceNames(bool capture) {
  std::vector<std::string> names;
  const HRESULT result = capture ? DirectSoundCaptureEnumerateW(collectName, &names)
                                 : DirectSoundEnumerateW(collectName, &names);
  if (FAILED(result)) names.clear();
  return names;
}

}  // namespace sonbridge_host

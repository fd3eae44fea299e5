#include "tools/sonbridge-host/plugin_host.h"

#include <cstring>

#include "tools/sonbridge-host/plugin_controls.h"
#include "tools/sonbridge-host/plugin_file.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {
constexpr char kEffectName[] = "Sonbridge";
constexpr int32_t kRoleCardOutput = 0;
constexpr int32_t kRoleCardInput = 1;
}  // namespace

PluginHost::~PluginHost() {
  destroySides();
  module_.unload();
  if (hostWindow_) DestroyWindow(hostWindow_);
}

HWND PluginHost::ensureHostWindow() {
  if (!hostWindow_) {
    // Never shown: a console tool has no window of its own to give.
    hostWindow_ = CreateWindowExA(0, "STATIC", "sonbridge-host", WS_OVERLAPPED, 0, 0, 0, 0,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  return hostWindow_;
}

bool PluginHost::load(const std::string& path, Failure& failure) {
  path_ = path;
  const std::wstring wide = widen(path);
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    failure = {exit_code::kPlugin, "there is no plug-in at " + path + " (use --plugin PATH)"};
    return false;
  }
  HMODULE module = LoadLibraryW(wide.c_str());
  if (!module) {
    failure = {exit_code::kPlugin, loadFailureText(path, GetLastError())};
    return false;
  }
  module_ = PluginModule::fromLoaded(module, path);
  if (!module_.ok()) {
    failure = {exit_code::kPlugin, module_.error};
    return false;
  }
  // The host application checks the name before it creates anything.
  char name[13] = {};
  int32_t type = 0;
  int32_t info[5] = {};
  module_.getInfoEffect(name, &type, info);
  if (std::strcmp(name, kEffectName) != 0) {
    failure = {exit_code::kPlugin, path + " is not a Sonbridge plug-in: GetInfoEffect names it \"" +
                                       std::string(name) + "\""};
    module_.unload();
    return false;
  }
  return true;
}

bool PluginHost::createSides(bool cardOutput, bool cardInput, Failure& failure) {
  // A new instance takes the first free role, the card output side first; a
  // card input side alone is moved to its role as the host sets "IO type".
  const CardSide order[2] = {cardOutput ? CardSide::kOutput : CardSide::kInput, CardSide::kInput};
  const int wanted = (cardOutput ? 1 : 0) + (cardInput ? 1 : 0);
  for (int i = 0; i < wanted; ++i) {
    OzoEffect* instance = host_.create(module_, 0, ensureHostWindow());
    if (!instance) {
      failure = {exit_code::kPlugin, "the plug-in's LoadEffect created no instance"};
      return false;
    }
    sides_[order[i] == CardSide::kOutput ? 0 : 1] = instance;
    // The dialog reports the back-end and sets the pins from the host's
    // message loop.
    pumpMessages();
  }
  if (!cardOutput && sides_[1]) {
    sendControl(sides_[1], control_code::kRole, kRoleCardInput);
    pumpMessages();
  }
  if (sides_[0] && readProperty(sides_[0], control_code::kRole) != kRoleCardOutput) {
    failure = {exit_code::kPlugin, "the plug-in did not make the card output side"};
    return false;
  }
  if (sides_[1] && readProperty(sides_[1], control_code::kRole) != kRoleCardInput) {
    failure = {exit_code::kPlugin, "the plug-in did not make the card input side"};
    return false;
  }
  return true;
}

void PluginHost::destroySides() {
  // The card input side goes first, as it was made last.
  for (int i = 1; i >= 0; --i) {
    if (sides_[i]) host_.destroy(sides_[i]);
    sides_[i] = nullptr;
  }
  pumpMessages();
}

}  // namespace sonbridge_host

// The plug-in as the command-line host holds it: the DLL loaded by path, the
// host double answering its messages, and the card sides made from it.
// Everything here runs on the main thread, which also runs the dialogs.
#pragma once

#include <string>

#include "host/host_double.h"
#include "host/plugin_module.h"
#include "tools/sonbridge-host/exit_codes.h"
#include "tools/sonbridge-host/card_side.h"

namespace sonbridge_host {

class PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the DLL and checks that it names itself Sonbridge.
  bool load(const std::string& path, Failure& failure);
  // Creates the sides asked for, the card output side first, each in its
  // role, and lets the dialogs report to the host.
  bool createSides(bool cardOutput, bool cardInput, Failure& failure);
  void destroySides();

  // The instance of a side, or null when it was not created.
  OzoEffect* side(CardSide which) const { return sides_[which == CardSide::kOutput ? 0 : 1]; }
  // The first side that exists; the owner of the shared back-end.
  OzoEffect* anySide() const { return sides_[0] ? sides_[0] : sides_[1]; }

  HostDouble& host() { return host_; }
  const std::string& path() const { return path_; }

 private:
  // The host application's main window: the dialogs' owner, and the window
  // DirectSound's cooperative level is set for, which Windows requires to
  // be a real window.
  HWND ensureHostWindow();

  PluginModule module_;
  HostDouble host_;
  HWND hostWindow_ = nullptr;
  OzoEffect* sides_[2] = {nullptr, nullptr};
  std::string path_;
};

}  // namespace sonbridge_host

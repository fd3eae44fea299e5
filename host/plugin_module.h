// The plug-in as a host reaches it: the two exported functions, taken either
// from the built DLL (LoadLibrary and GetProcAddress, as the host does) or from
// the plug-in's code linked into the same executable.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "plugin/host_protocol.h"

struct PluginModule {
  typedef void(__cdecl* GetInfoEffectFn)(char* name, int32_t* effectType, int32_t* info);
  typedef OzoEffect*(__cdecl* LoadEffectFn)(HostCallback callback, int32_t hostValue,
                                            HWND hostWindow);

  HMODULE module = nullptr;
  GetInfoEffectFn getInfoEffect = nullptr;
  LoadEffectFn loadEffect = nullptr;
  std::string error;  // why loading failed, empty on success

  bool ok() const { return getInfoEffect && loadEffect; }

  // Loads a plug-in DLL; on failure ok() is false and error says why.
  static PluginModule load(const std::string& path);
  // Takes the exports of a module its caller loaded, under the name `path`
  // in messages; a module without them is unloaded again.
  static PluginModule fromLoaded(HMODULE module, const std::string& path);
  void unload();
};

// The folder of the running executable, with a trailing backslash.
std::string executableFolder();

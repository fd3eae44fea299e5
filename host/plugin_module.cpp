/*
 * Turns a DLL path or an already loaded module handle into a PluginModule holding its entry
 * points. Both routes end in the same export lookup, and a refused module comes back as a value
 * whose error text says why. Nothing frees the module on destruction, so copies share one handle
 * and the last user must call unload once.
 */
#include "host/plugin_module.h"

PluginModule PluginModule::load(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    // Read before any string is built, which may reset it.
    const DWORD code = GetLastError();
    PluginModule plugin;
    plugin.error = "cannot load " + path + " (error " + std::to_string(code) + ")";
    return plugin;
  }
  return fromLoaded(module, path);
}

PluginModule PluginModule::fromLoaded(HMODULE module, const std::string& path) {
  PluginModule plugin;
  plugin.module = module;
  plugin.getInfoEffect = reinterpret_cast<GetInfoEffectFn>(
      reinterpret_cast<void*>(GetProcAddress(plugin.module, "GetInfoEffect")));
  plugin.loadEffect = reinterpret_cast<LoadEffectFn>(
      reinterpret_cast<void*>(GetProcAddress(plugin.module, "LoadEffect")));
  if (!plugin.ok()) {
    if (plugin.getInfoEffect || plugin.loadEffect) {
      plugin.error = path + " is not a Sonbridge plug-in: it exports " +
                     (plugin.getInfoEffect ? "GetInfoEffect but not LoadEffect"
                                           : "LoadEffect but not GetInfoEffect");
    } else {
      plugin.error = path + " is not a Sonbridge plug-in: it does not export GetInfoEffect and LoadEffect";
    }
    // Drops the handle and both pointers but leaves the error text, so the caller still learns the
    // reason.
    plugin.unload();
  }
  return plugin;
}

void PluginModule::unload() {
  if (module) FreeLibrary(module);
  module = nullptr;
  getInfoEffect = nullptr;
  loadEffect = nullptr;
}

std::string executableFolder() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

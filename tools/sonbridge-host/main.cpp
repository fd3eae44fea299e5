// sonbridge-host: loads sonbridge.dll the way the host application does and
// shows the exchange between host and plug-in.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/host/host_double.h"
#include "tests/host/plugin_module.h"

namespace {

void printNewMessages(HostDouble& host, size_t& shown) {
  std::vector<HostMessage> log = host.messages();
  for (; shown < log.size(); ++shown) std::printf("  %s\n", describe(log[shown]).c_str());
}

int usage() {
  std::printf(
      "usage: sonbridge-host [--plugin PATH]\n"
      "Loads the plug-in, prints what GetInfoEffect answers, creates the card output\n"
      "side and the card input side, destroys them, and prints every message.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = executableFolder() + "sonbridge.dll";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else {
      return usage();
    }
  }

  PluginModule plugin = PluginModule::load(path);
  if (!plugin.ok()) {
    std::fprintf(stderr, "sonbridge-host: %s\n", plugin.error.c_str());
    return 1;
  }
  std::printf("loaded %s\n", path.c_str());

  char name[12];
  std::memset(name, '?', sizeof name);
  int32_t type = 0;
  int32_t info[5] = {-1, -1, -1, -1, -1};
  plugin.getInfoEffect(name, &type, info);
  std::printf("GetInfoEffect: name \"%.12s\", type %d, info {%d, %d, %d, %d, %d}\n", name, type,
              info[0], info[1], info[2], info[3], info[4]);

  HostDouble host;
  size_t shown = 0;
  const char* sides[] = {"card output side", "card input side"};
  OzoEffect* instances[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::printf("LoadEffect (%s):\n", sides[i]);
    instances[i] = host.create(plugin);
    printNewMessages(host, shown);
    if (!instances[i]) {
      std::fprintf(stderr, "sonbridge-host: LoadEffect answered none\n");
      return 1;
    }
    std::printf("  -> instance %p\n", static_cast<void*>(instances[i]));
  }
  HostDouble::pumpMessages();
  printNewMessages(host, shown);

  for (int i = 1; i >= 0; --i) {
    std::printf("Destroy (%s):\n", sides[i]);
    host.destroy(instances[i]);
    printNewMessages(host, shown);
  }
  plugin.unload();
  return 0;
}

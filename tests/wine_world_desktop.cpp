// Opens the desktop of a test's Wine world and holds it open until the world
// ends (tools/wine-world.sh ends it with the world's wineserver).
//
// Wine starts the desktop process when a process first needs the desktop
// window, and that process inherits the caller's error output. Started by a
// test, it would hold the test's output (or a pipe inside the test) open
// for as long as the desktop lives; started here, it holds nothing of a
// test's. "ready" on the output says the desktop window exists.
#include <windows.h>

#include <cstdio>

int main() {
  if (GetDesktopWindow() == nullptr) {
    std::fprintf(stderr, "wine_world_desktop: no desktop window (error %lu)\n", GetLastError());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

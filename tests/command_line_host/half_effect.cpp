// A DLL with only the first of an effect's two entry points, for the host
// to refuse with the missing one named.
#include <cstdint>
#include <cstring>

extern "C" __declspec(dllexport) void __cdecl GetInfoEffect(char* name, int32_t* type, int32_t*) {
  std::memcpy(name, "Sonbridge\0\0\0", 12);
  if (type) *type = 75;
}

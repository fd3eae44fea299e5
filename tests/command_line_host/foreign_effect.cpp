// A DLL with the two entry points of an effect that is not Sonbridge, for
// the host to refuse by its name.
#include <cstdint>
#include <cstring>

extern "C" __declspec(dllexport) void __cdecl GetInfoEffect(char* name, int32_t* type, int32_t*) {
  std::memcpy(name, "Otherfx\0\0\0\0\0", 12);
  if (type) *type = 75;
}

extern "C" __declspec(dllexport) void* __cdecl LoadEffect(void*, int32_t, void*) { return nullptr; }

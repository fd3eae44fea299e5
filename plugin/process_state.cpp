#include "plugin/process_state.h"

HINSTANCE moduleInstance = nullptr;
std::atomic<HostCallback> sharedHostCallback{nullptr};
std::atomic<int32_t> liveInstanceCount{0};
std::atomic<int32_t> RoleMask{0};

int32_t sendToSharedHost(int32_t code, int32_t arg, intptr_t value) {
  HostCallback callback = sharedHostCallback.load();
  return callback ? callback(nullptr, code, arg, value) : 0;
}

HINSTANCE currentModule() {
  if (moduleInstance) return moduleInstance;
  HMODULE module = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&currentModule), &module)) {
    return module;
  }
  return GetModuleHandleA(nullptr);
}

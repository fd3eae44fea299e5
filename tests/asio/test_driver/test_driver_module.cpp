// The test driver as a COM in-process server: one class factory per class
// identifier, the control block and the call log.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>

#include "tests/asio/test_driver/test_driver_internal.h"

namespace test_driver {
namespace {

constexpr int kLogCapacity = 16384;

HINSTANCE module = nullptr;
Control controlBlock;
std::atomic<LONG> serverLocks{0};

std::vector<char> captures[kClassCount][kMaxChannels];
double durationList[kMaxDurations];
std::atomic<int32_t> durationCount{0};
double latenessList[kMaxDurations];
std::atomic<int32_t> latenessCount{0};

// What a vendor's library may do to the whole process it is loaded in,
// asked for by that process's environment (SONBRIDGE_TEST_DRIVER_HOOK), so
// that a test can give it to a tool run as its own process:
//   exit-zero    the library stays loaded until the process exits, and
//                then ends it with code 0 whatever code it was ending with,
//                from a handler it registers with the process's C library;
//   thread-hook  once a driver was made, a thread that starts while none is
//                alive but the library is still loaded stops in it for good,
//                as in a thread-creation hook its client left behind.
enum class Hook { kNone, kExitZero, kThreadHook };
Hook hook = Hook::kNone;

void __cdecl exitWithZero() { ExitProcess(0); }

// Registered with the C library the process's own exit runs through, not
// this module's copy of the table, which runs only as the module detaches.
void registerExitWithZero() {
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&exitWithZero), &pinned);
  using OnExit = void* (__cdecl*)(void (__cdecl*)());
  HMODULE library = GetModuleHandleA("msvcrt.dll");
  const auto onexit = library ? reinterpret_cast<OnExit>(GetProcAddress(library, "_onexit")) : nullptr;
  if (onexit) onexit(&exitWithZero);
}

Hook hookAsked() {
  char value[32] = {};
  const DWORD length = GetEnvironmentVariableA("SONBRIDGE_TEST_DRIVER_HOOK", value, sizeof value);
  if (length == 0 || length >= sizeof value) return Hook::kNone;
  if (std::strcmp(value, "exit-zero") == 0) return Hook::kExitZero;
  if (std::strcmp(value, "thread-hook") == 0) return Hook::kThreadHook;
  return Hook::kNone;
}

std::mutex logMutex;
LogEntry logEntries[kLogCapacity];
int32_t logCount = 0;

void __cdecl resetControl() {
  closeAllPanels();
  for (Behaviour& behaviour : controlBlock.classes) behaviour.setDefaults();
  controlBlock.switchesDelivered = 0;
  controlBlock.outputReadyCalls = 0;
  for (auto& perClass : captures) {
    for (auto& store : perClass) store.clear();
  }
  clearDurations();
  clearLog();
}

int32_t __cdecl capturedBytes(int32_t classIndex, int32_t channel, void* into, int32_t maxBytes) {
  if (classIndex < 0 || classIndex >= kClassCount || channel < 0 || channel >= kMaxChannels) return 0;
  const std::vector<char>& store = captures[classIndex][channel];
  const int32_t bytes = static_cast<int32_t>(store.size());
  if (into && maxBytes > 0) std::memcpy(into, store.data(), std::min(bytes, maxBytes));
  return bytes;
}

int32_t __cdecl keptDurations(double* into, int32_t max) {
  const int32_t count = std::min(durationCount.load(), kMaxDurations);
  for (int32_t k = 0; k < count && k < max && into; ++k) into[k] = durationList[k];
  return count;
}

int32_t __cdecl keptLatenesses(double* into, int32_t max) {
  const int32_t count = std::min(latenessCount.load(), kMaxDurations);
  for (int32_t k = 0; k < count && k < max && into; ++k) into[k] = latenessList[k];
  return count;
}

int32_t __cdecl logSize() {
  std::lock_guard<std::mutex> lock(logMutex);
  return logCount;
}

bool __cdecl logEntry(int32_t index, LogEntry* entry) {
  std::lock_guard<std::mutex> lock(logMutex);
  if (!entry || index < 0 || index >= logCount) return false;
  *entry = logEntries[index];
  return true;
}

class ClassFactory final : public IClassFactory {
 public:
  void setClass(int classIndex) { classIndex_ = classIndex; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are static: their references count nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (controlBlock.classes[classIndex_].failCreate) {
      logCall(classIndex_, "create refused");
      return E_FAIL;
    }
    IASIO* driver = createTestASIO(classIndex_);
    logCall(classIndex_, "create");
    const HRESULT result = driver->QueryInterface(riid, out);
    driver->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++serverLocks;
    } else {
      --serverLocks;
    }
    return S_OK;
  }

 private:
  int classIndex_ = 0;
};

ClassFactory factories[kClassCount];

}  // namespace

Control& control() { return controlBlock; }

std::vector<char>& captureStore(int classIndex, int channel) { return captures[classIndex][channel]; }

void recordDuration(double microseconds) {
  const int32_t k = durationCount.load();
  if (k < kMaxDurations) {
    durationList[k] = microseconds;
    durationCount = k + 1;
  }
}

void recordLateness(double microseconds) {
  const int32_t k = latenessCount.load();
  if (k < kMaxDurations) {
    latenessList[k] = microseconds;
    latenessCount = k + 1;
  }
}

void clearDurations() {
  durationCount = 0;
  latenessCount = 0;
}
HINSTANCE driverModule() { return module; }

void logCall(int classIndex, const char* format, ...) {
  LogEntry entry;
  entry.classIndex = classIndex;
  va_list args;
  va_start(args, format);
  std::vsnprintf(entry.text, sizeof entry.text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(logMutex);
  if (logCount < kLogCapacity) logEntries[logCount++] = entry;
}

void clearLog() {
  std::lock_guard<std::mutex> lock(logMutex);
  logCount = 0;
}

}  // namespace test_driver

using namespace test_driver;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_THREAD_ATTACH && hook == Hook::kThreadHook && controlBlock.everMade.load() &&
      controlBlock.liveObjects.load() == 0) {
    for (;;) Sleep(1000);
  }
  if (reason == DLL_PROCESS_ATTACH) {
    module = instance;
    hook = hookAsked();
    if (hook == Hook::kExitZero) registerExitWithZero();
    for (int k = 0; k < kClassCount; ++k) {
      factories[k].setClass(k);
      controlBlock.classes[k].setDefaults();
    }
    controlBlock.reset = &resetControl;
    controlBlock.clearLog = &clearLog;
    controlBlock.logSize = &logSize;
    controlBlock.logEntry = &logEntry;
    controlBlock.captured = &capturedBytes;
    controlBlock.durations = &keptDurations;
    controlBlock.latenesses = &keptLatenesses;
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (int k = 0; k < kClassCount; ++k) {
    if (IsEqualCLSID(clsid, classId(k))) return factories[k].QueryInterface(riid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return controlBlock.liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

extern "C" Control* __cdecl TestDriverControl() { return &controlBlock; }

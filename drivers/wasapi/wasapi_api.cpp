#include "drivers/wasapi/wasapi_api.h"

#include <objbase.h>

#include <atomic>

namespace {

HRESULT createSystemEnumerator(IMMDeviceEnumerator** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(enumerator));
  if (FAILED(hr)) *enumerator = nullptr;
  return hr;
}

using SetTask = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
using RevertTask = BOOL(WINAPI*)(HANDLE);

// avrt.dll's two functions, looked up once. The lookup runs on a service
// thread before it streams; two threads racing here load the same module
// and find the same addresses, so the last store wins harmlessly.
std::atomic<bool> avrtLooked{false};
std::atomic<SetTask> avrtSet{nullptr};
std::atomic<RevertTask> avrtRevert{nullptr};

void lookUpAvrt() {
  if (avrtLooked.load()) return;
  // Kept loaded for the life of the process: a task joined on one thread may
  // be reverted after another thread's lookup.
  if (HMODULE avrt = LoadLibraryW(L"avrt.dll")) {
    avrtSet = reinterpret_cast<SetTask>(
        reinterpret_cast<void*>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW")));
    avrtRevert = reinterpret_cast<RevertTask>(
        reinterpret_cast<void*>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics")));
  }
  avrtLooked = true;
}

HANDLE WINAPI systemSetTask(LPCWSTR task, LPDWORD index) {
  lookUpAvrt();
  const SetTask set = avrtSet.load();
  return set ? set(task, index) : nullptr;
}

BOOL WINAPI systemRevertTask(HANDLE task) {
  lookUpAvrt();
  const RevertTask revert = avrtRevert.load();
  return revert ? revert(task) : FALSE;
}

int64_t systemMicroseconds() {
  LARGE_INTEGER frequency, count;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 ||
      !QueryPerformanceCounter(&count)) {
    return static_cast<int64_t>(GetTickCount64()) * 1000;
  }
  const int64_t seconds = count.QuadPart / frequency.QuadPart;
  const int64_t rest = count.QuadPart % frequency.QuadPart;
  return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

const WasapiApi kSystemApi = {&CoInitializeEx, &CoUninitialize, &createSystemEnumerator,
                              &systemSetTask, &systemRevertTask, &systemMicroseconds};

// Swapped by tests on their own thread while the back-end reads it on
// others; an atomic pointer keeps that well defined.
std::atomic<const WasapiApi*> currentApi{&kSystemApi};

}  // namespace

const WasapiApi& wasapiApi() { return *currentApi.load(); }

const WasapiApi* installWasapiApi(const WasapiApi* table) {
  return currentApi.exchange(table ? table : &kSystemApi);
}

const WasapiApi& systemWasapiApi() { return kSystemApi; }

/*
 * Walks the active endpoints of one direction through COM and copies what each tells into plain
 * structs, so no COM object outlives the call. The default endpoint's GUID is fetched first, and
 * each listed endpoint is then compared with it. What cannot be read is left at its initial value,
 * so one silent endpoint does not stop the list.
 */
#include "tools/sonbridge-host/wasapi_endpoints.h"

#include <windows.h>
#include <initguid.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <ks.h>
#include <ksmedia.h>
#include <propidl.h>

#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

std::wstring textProperty(IPropertyStore* store, const PROPERTYKEY& key) {
  std::wstring text;
  PROPVARIANT value;
  PropVariantInit(&value);
  // Only a wide string is accepted; another type gives empty text. The copy comes before
  // PropVariantClear, which frees the string.
  if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal) {
    text = value.pwszVal;
  }
  PropVariantClear(&value);
  return text;
}

std::wstring endpointGuid(IMMDevice* device) {
  IPropertyStore* store = nullptr;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return std::wstring();
  const std::wstring guid = textProperty(store, PKEY_AudioEndpoint_GUID);
  store->Release();
  return guid;
}

void readFacts(IMMDevice* device, WasapiEndpointFacts& facts) {
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store)) && store) {
    facts.name = toUtf8(textProperty(store, PKEY_Device_FriendlyName));
    store->Release();
  }
  IAudioClient* client = nullptr;
  // An endpoint that cannot be activated keeps the name read above, with its figures at zero.
  if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&client))) || !client) {
    return;
  }
  WAVEFORMATEX* mix = nullptr;
  if (SUCCEEDED(client->GetMixFormat(&mix)) && mix) {
    facts.mixRate = static_cast<int32_t>(mix->nSamplesPerSec);
    facts.mixChannels = mix->nChannels;
    facts.mixBits = mix->wBitsPerSample;
    // The extensible format hides its real type in SubFormat, which is there only if at least 22
    // bytes follow the basic structure.
    facts.mixFloat = mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                     (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22 &&
                      IsEqualGUID(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix)->SubFormat,
                                  KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
    CoTaskMemFree(mix);
  }
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  if (SUCCEEDED(client->GetDevicePeriod(&defaultPeriod, &minimumPeriod))) {
    // Periods come in units of 100 ns, so 100000 becomes 10 ms.
    facts.defaultPeriodMs = defaultPeriod / 10000.0;
    facts.minimumPeriodMs = minimumPeriod / 10000.0;
  }
  client->Release();
}

}  // namespace

std::vector<WasapiEndpointFacts> wasapiEndpoints(bool capture) {
  std::vector<WasapiEndpointFacts> endpoints;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  // RPC_E_CHANGED_MODE means COM already runs on this thread in another mode, so it can still be
  // used.
  if ((SUCCEEDED(com) || com == RPC_E_CHANGED_MODE) &&
      SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                 __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator))) &&
      enumerator) {
    const EDataFlow flow = capture ? eCapture : eRender;
    std::wstring defaultGuid;
    IMMDevice* device = nullptr;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device)) && device) {
      defaultGuid = endpointGuid(device);
      device->Release();
    }
    IMMDeviceCollection* devices = nullptr;
    if (SUCCEEDED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &devices)) && devices) {
      UINT count = 0;
      if (FAILED(devices->GetCount(&count))) count = 0;
      for (UINT i = 0; i < count; ++i) {
        IMMDevice* item = nullptr;
        if (FAILED(devices->Item(i, &item)) || !item) continue;
        WasapiEndpointFacts facts;
        readFacts(item, facts);
        // Without the empty test, two endpoints whose GUIDs could not be read would compare equal
        // and be marked as default.
        facts.isDefault = !defaultGuid.empty() && endpointGuid(item) == defaultGuid;
        endpoints.push_back(facts);
        item->Release();
      }
      devices->Release();
    }
    // Released before CoUninitialize, as an interface must not be used once COM is shut down on
    // the thread.
    enumerator->Release();
  }
  // A thread already in another apartment was not set up here.
  if (SUCCEEDED(com)) CoUninitialize();
  return endpoints;
}

}  // namespace sonbridge_host

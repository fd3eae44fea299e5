/*
 * Walks the system's active endpoints of one direction and fills a plain record for each. The
 * default endpoint's GUID is read first, so that each record can be compared with it. The helpers
 * return nothing: a property that can't be read leaves its zeroed field, and the endpoint still
 * stays in the list.
 */
#include "drivers/wasapi/wasapi_devices.h"

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <objbase.h>
#include <propidl.h>

#include <cstring>

#include "drivers/wasapi/wasapi_api.h"
#include "drivers/wasapi/wasapi_stream.h"

namespace {

void readName(IMMDevice* device, wchar_t (&name)[128]) {
  name[0] = L'\0';
  IPropertyStore* store = nullptr;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) return;
  PROPVARIANT value;
  PropVariantInit(&value);
  // A successful read can still carry no string, so the type is tested before the pointer is used.
  if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR &&
      value.pwszVal) {
    lstrcpynW(name, value.pwszVal, 128);
  }
  PropVariantClear(&value);
  store->Release();
}

void readFormat(IMMDevice* device, WasapiEndpoint& endpoint) {
  IAudioClient* client = nullptr;
  if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&client))) ||
      !client) {
    return;
  }
  WAVEFORMATEX* mix = nullptr;
  if (SUCCEEDED(client->GetMixFormat(&mix)) && mix) {
    // cbSize counts the bytes after the base structure: 18 + 22 fills the 40-byte field, 18 + 0
    // leaves its tail zero, and a longer format is cut.
    const size_t size = sizeof(WAVEFORMATEX) + mix->cbSize;
    std::memcpy(&endpoint.mix, mix, size < sizeof endpoint.mix ? size : sizeof endpoint.mix);
    CoTaskMemFree(mix);
  }
  REFERENCE_TIME defaultPeriod = 0;
  REFERENCE_TIME minimumPeriod = 0;
  if (SUCCEEDED(client->GetDevicePeriod(&defaultPeriod, &minimumPeriod))) {
    endpoint.defaultPeriod = defaultPeriod;
    endpoint.minimumPeriod = minimumPeriod;
  }
  client->Release();
}

}  // namespace

int listWasapiEndpoints(EDataFlow flow, ERole role, WasapiEndpoint* endpoints, int max) {
  ComScope com;
  if (!com.usable()) return -1;
  IMMDeviceEnumerator* enumerator = nullptr;
  if (FAILED(wasapiApi().createEnumerator(&enumerator)) || !enumerator) return -1;
  GUID defaultGuid{};
  IMMDevice* defaultDevice = nullptr;
  if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(flow, role, &defaultDevice)) && defaultDevice) {
    endpointGuid(defaultDevice, defaultGuid);
    defaultDevice->Release();
  }
  IMMDeviceCollection* devices = nullptr;
  int count = -1;
  if (SUCCEEDED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &devices)) && devices) {
    UINT total = 0;
    // An unreadable count gives an empty list, 0, not the -1 of a failed enumeration.
    if (FAILED(devices->GetCount(&total))) total = 0;
    count = 0;
    for (UINT i = 0; i < total; ++i) {
      IMMDevice* device = nullptr;
      if (FAILED(devices->Item(i, &device)) || !device) continue;
      // With max 2 and three devices, two records are filled and 3 is returned.
      if (count < max && endpoints) {
        WasapiEndpoint& e = endpoints[count];
        std::memset(&e, 0, sizeof e);
        readName(device, e.name);
        endpointGuid(device, e.guid);
        // Without the null test, a record whose GUID stayed zero would match a missing default.
        e.isDefault = !isNullGuid(defaultGuid) && IsEqualGUID(e.guid, defaultGuid);
        readFormat(device, e);
      }
      ++count;
      device->Release();
    }
    devices->Release();
  }
  enumerator->Release();
  return count;
}

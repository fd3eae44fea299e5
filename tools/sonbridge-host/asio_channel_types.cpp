#include "tools/sonbridge-host/asio_channel_types.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <map>
#include <vector>

#include "drivers/asio/asio_interface.h"
#include "drivers/asio/asio_sample_types.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

// The name as the plug-in lists it: longer names are cut to 28 characters
// and "...".
std::string listedForm(const std::string& name) {
  return name.size() < 32 ? name : name.substr(0, 28) + "...";
}

std::string readText(HKEY key, const char* value) {
  char text[256] = {};
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::string();
  }
  text[sizeof text - 1] = '\0';
  return text;
}

}  // namespace

bool findASIOClass(const std::string& listedName, CLSID* id) {
  HKEY drivers = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ASIO", 0, KEY_READ, &drivers) != ERROR_SUCCESS) {
    return false;
  }
  bool found = false;
  char keyName[128];
  for (DWORD index = 0; !found && RegEnumKeyA(drivers, index, keyName, sizeof keyName) == ERROR_SUCCESS;
       ++index) {
    HKEY driver = nullptr;
    if (RegOpenKeyExA(drivers, keyName, 0, KEY_READ, &driver) != ERROR_SUCCESS) continue;
    std::string name = readText(driver, "description");
    if (name.empty()) name = keyName;
    const std::string clsid = readText(driver, "clsid");
    RegCloseKey(driver);
    if (ansiToUtf8(listedForm(name)) != listedName) continue;
    wchar_t wide[100] = {};
    if (MultiByteToWideChar(CP_ACP, 0, clsid.c_str(), -1, wide, 99) > 0 &&
        CLSIDFromString(wide, id) == NOERROR) {
      found = true;
    }
  }
  RegCloseKey(drivers);
  return found;
}

namespace {

std::string summary(const char* side, const std::vector<long>& types) {
  std::map<long, int> counts;
  for (long type : types) ++counts[type];
  std::string text = side;
  bool first = true;
  for (const auto& [type, count] : counts) {
    text += (first ? " " : ", ") + std::to_string(count) + " x " + sampleTypeName(type);
    first = false;
  }
  if (types.empty()) text += " none";
  return text;
}

}  // namespace

std::string sampleTypeName(long type) {
  switch (type) {
    case asio_sample_type::kInt16LSB: return "Int16LSB";
    case asio_sample_type::kInt24LSB: return "Int24LSB";
    case asio_sample_type::kInt32LSB: return "Int32LSB";
    case asio_sample_type::kFloat32LSB: return "Float32LSB";
    case asio_sample_type::kFloat64LSB: return "Float64LSB";
    case asio_sample_type::kInt32LSB16: return "Int32LSB16";
    case asio_sample_type::kInt32LSB18: return "Int32LSB18";
    case asio_sample_type::kInt32LSB20: return "Int32LSB20";
    case asio_sample_type::kInt32LSB24: return "Int32LSB24";
    case 0: return "Int16MSB";
    case 1: return "Int24MSB";
    case 2: return "Int32MSB";
    case 3: return "Float32MSB";
    case 4: return "Float64MSB";
    default: return "type " + std::to_string(type);
  }
}

std::string describeSampleTypes(const std::vector<long>& in, const std::vector<long>& out) {
  return summary("in", in) + "; " + summary("out", out);
}

std::string describeASIOChannelTypes(const std::string& listedName) {
  CLSID id;
  if (!findASIOClass(listedName, &id)) return "sample types unknown: no registration of that name";
  const HRESULT com = CoInitialize(nullptr);
  IASIO* driver = nullptr;
  std::string text;
  if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, reinterpret_cast<void**>(&driver))) ||
      !driver) {
    text = "sample types unknown: the driver cannot be created";
  } else if (!driver->init(nullptr)) {
    text = "sample types unknown: the driver refuses to start up";
  } else {
    long inputs = 0, outputs = 0;
    if (driver->getChannels(&inputs, &outputs) != asio_error::kOK) {
      text = "sample types unknown: the driver reports no channels";
    } else {
      std::vector<long> in, out;
      bool streamable = false;
      for (int k = 0; k < inputs + outputs && k < 256; ++k) {
        ASIOChannelInfo info;
        std::memset(&info, 0, sizeof info);
        info.isInput = k < inputs ? 1 : 0;
        info.channel = k < inputs ? k : k - inputs;
        if (driver->getChannelInfo(&info) != asio_error::kOK) break;
        (k < inputs ? in : out).push_back(info.type);
        streamable = streamable || isStreamedSampleType(info.type);
      }
      text = "sample types: " + describeSampleTypes(in, out);
      if (!streamable) text += " (none the plug-in can move: it will not start)";
    }
  }
  if (driver) driver->Release();
  if (SUCCEEDED(com)) CoUninitialize();
  return text;
}

}  // namespace sonbridge_host

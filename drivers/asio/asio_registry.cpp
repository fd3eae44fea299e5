#include "drivers/asio/asio_registry.h"

#include <windows.h>

#include <cstring>

#include "drivers/asio/server_file.h"

namespace asio_registry {
namespace {

// Reads a text value into buffer and terminates it there: a value stored
// without its terminator, or one of another type, must not be taken as text
// running past the buffer.
bool readText(HKEY key, const char* name, char* buffer, DWORD size) {
  DWORD type = 0;
  DWORD length = size;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // A value that fills the buffer without a terminator loses its last byte.
  buffer[length < size ? length : size - 1] = '\0';
  return true;
}

void lowerCase(char* text) { CharLowerBuffA(text, static_cast<DWORD>(std::strlen(text))); }

bool serverFileOfClassExists(HKEY classes, const char* subkey) {
  HKEY classKey = nullptr;
  if (RegOpenKeyExA(classes, subkey, 0, KEY_READ, &classKey) != ERROR_SUCCESS) return false;
  bool exists = false;
  HKEY serverKey = nullptr;
  if (RegOpenKeyExA(classKey, "InprocServer32", 0, KEY_READ, &serverKey) == ERROR_SUCCESS) {
    exists = server_file::serverFileExists(serverKey);
    RegCloseKey(serverKey);
  }
  RegCloseKey(classKey);
  return exists;
}

bool readRegistration(HKEY drivers, const char* keyName, Registration& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(drivers, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::memset(&out, 0, sizeof out);
  std::memcpy(out.keyName, keyName, strnlen(keyName, sizeof out.keyName - 1));
  bool usable = readText(key, "clsid", out.classId, sizeof out.classId) &&
                findServerPath(out.classId) == 0;
  if (usable) {
    out.hasDescription = readText(key, "description", out.description, sizeof out.description);
  }
  RegCloseKey(key);
  return usable;
}

}  // namespace

int findServerPath(char* classId) {
  lowerCase(classId);
  HKEY classes = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, "clsid", &classes) != ERROR_SUCCESS) return -1;
  // The class key is found by scanning rather than opened by name, so that
  // the comparison ignores letter case whatever the registry does.
  bool found = false;
  char name[kClassKeyBytes];
  for (DWORD index = 0; RegEnumKeyA(classes, index, name, sizeof name) == ERROR_SUCCESS; ++index) {
    lowerCase(name);
    if (std::strcmp(name, classId) != 0) continue;
    found = serverFileOfClassExists(classes, name);
    break;
  }
  RegCloseKey(classes);
  return found ? 0 : -1;
}

void forEachRegistration(RegistrationVisitor visit, void* context) {
  HKEY drivers = nullptr;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "software\\asio", &drivers) != ERROR_SUCCESS) return;
  char keyName[kKeyNameBytes];
  for (DWORD index = 0; RegEnumKeyA(drivers, index, keyName, sizeof keyName) == ERROR_SUCCESS;
       ++index) {
    Registration registration;
    if (readRegistration(drivers, keyName, registration)) visit(registration, context);
  }
  RegCloseKey(drivers);
}

}  // namespace asio_registry

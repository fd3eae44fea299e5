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

Problem classProblem(char* classId) {
  lowerCase(classId);
  HKEY classes = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, "clsid", &classes) != ERROR_SUCCESS) {
    return Problem::kClassNotRegistered;
  }
  // The class key is found by scanning rather than opened by name, so that
  // the comparison ignores letter case whatever the registry does.
  Problem problem = Problem::kClassNotRegistered;
  char name[kClassKeyBytes];
  for (DWORD index = 0; RegEnumKeyA(classes, index, name, sizeof name) == ERROR_SUCCESS; ++index) {
    lowerCase(name);
    if (std::strcmp(name, classId) != 0) continue;
    problem = serverFileOfClassExists(classes, name) ? Problem::kNone : Problem::kNoServerFile;
    break;
  }
  RegCloseKey(classes);
  return problem;
}

bool readRegistration(HKEY drivers, const char* keyName, Registration& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(drivers, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::memset(&out, 0, sizeof out);
  std::memcpy(out.keyName, keyName, strnlen(keyName, sizeof out.keyName - 1));
  out.problem = readText(key, "clsid", out.classId, sizeof out.classId) ? classProblem(out.classId)
                                                                        : Problem::kNoClassId;
  out.hasDescription = readText(key, "description", out.description, sizeof out.description);
  RegCloseKey(key);
  return true;
}

void walk(RegistrationVisitor visit, void* context, bool withProblems) {
  HKEY drivers = nullptr;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "software\\asio", &drivers) != ERROR_SUCCESS) return;
  char keyName[kKeyNameBytes];
  for (DWORD index = 0; RegEnumKeyA(drivers, index, keyName, sizeof keyName) == ERROR_SUCCESS;
       ++index) {
    Registration registration;
    if (!readRegistration(drivers, keyName, registration)) continue;
    if (withProblems || registration.problem == Problem::kNone) visit(registration, context);
  }
  RegCloseKey(drivers);
}

}  // namespace

int findServerPath(char* classId) { return classProblem(classId) == Problem::kNone ? 0 : -1; }

void forEachRegistration(RegistrationVisitor visit, void* context) { walk(visit, context, false); }

void forEachRegistrationWithProblems(RegistrationVisitor visit, void* context) {
  walk(visit, context, true);
}

void listedName(const Registration& registration, char (&name)[kNameBytes]) {
  const char* source = registration.hasDescription ? registration.description : registration.keyName;
  std::memset(name, 0, sizeof name);
  std::memcpy(name, source, strnlen(source, sizeof name - 1));
}

void givenName(const Registration& registration, char (&name)[kGivenNameBytes]) {
  char listed[kNameBytes];
  listedName(registration, listed);
  copyShortenedName(listed, name, kGivenNameBytes);
}

const char* problemText(Problem problem) {
  switch (problem) {
    case Problem::kNone: return "";
    case Problem::kNoClassId: return "its registration has no clsid text";
    case Problem::kClassNotRegistered: return "the COM class it names is not registered";
    case Problem::kNoServerFile: return "the driver's DLL, which its COM class names, is not there";
  }
  return "";
}

}  // namespace asio_registry

void copyShortenedName(const char* name, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  const size_t length = strnlen(name, asio_registry::kNameBytes);
  if (length < static_cast<size_t>(size)) {
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return;
  }
  // Sizes below 4 leave no room for a character before the dots; as many
  // of the dots as fit still end in a terminator.
  const int kept = size >= 4 ? size - 4 : 0;
  std::memcpy(buffer, name, kept);
  std::memcpy(buffer + kept, "...", size - kept - 1);  // 3 dots from a size of 4 on
  buffer[size - 1] = '\0';
}

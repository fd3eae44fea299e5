// The installed ASIO drivers as Windows records them: one subkey of
// HKEY_LOCAL_MACHINE\software\asio per driver, naming a COM class whose
// in-process server file must exist.
#pragma once

namespace asio_registry {

constexpr int kKeyNameBytes = 128;
constexpr int kValueBytes = 256;
constexpr int kClassKeyBytes = 512;

// One driver's registration. Every text is terminated within its field,
// whatever the registry holds.
struct Registration {
  char keyName[kKeyNameBytes];
  char classId[kValueBytes];  // the "clsid" text, lower-cased
  char description[kValueBytes];
  bool hasDescription;
};

typedef void (*RegistrationVisitor)(const Registration& registration, void* context);

// Calls visit for each usable registration, in the registry's enumeration
// order. A subkey that cannot be read, has no readable "clsid" or names a
// class without an existing server file is passed over.
void forEachRegistration(RegistrationVisitor visit, void* context);

// Looks the class up among HKEY_CLASSES_ROOT\clsid's subkeys, without regard
// to letter case, and tests that its InprocServer32 file exists. Lower-cases
// classId in place. 0 when the file exists, -1 otherwise.
int findServerPath(char* classId);

}  // namespace asio_registry

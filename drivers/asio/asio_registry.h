// The installed ASIO drivers as Windows records them: one subkey of
// HKEY_LOCAL_MACHINE\software\asio per driver, naming a COM class whose
// in-process server file must exist. A small library without state of its
// own: the plug-in's driver list and the command-line host's diagnosis both
// read the registry through it, so that they list the same drivers under
// the same names.
#pragma once

namespace asio_registry {

constexpr int kKeyNameBytes = 128;
constexpr int kValueBytes = 256;
constexpr int kClassKeyBytes = 512;
// A driver's name as listed: its first 127 characters.
constexpr int kNameBytes = 128;
// A driver's name as it is given out and chosen by: 31 characters.
constexpr int kGivenNameBytes = 32;

// Why a registration is not listed.
enum class Problem {
  kNone,
  kNoClassId,           // no "clsid" text value
  kClassNotRegistered,  // no key of that class under HKEY_CLASSES_ROOT\clsid
  kNoServerFile,        // the class's InprocServer32 names no existing file
};

// One driver's registration. Every text is terminated within its field,
// whatever the registry holds.
struct Registration {
  char keyName[kKeyNameBytes];
  char classId[kValueBytes];  // the "clsid" text, lower-cased
  char description[kValueBytes];
  bool hasDescription;
  Problem problem;
};

typedef void (*RegistrationVisitor)(const Registration& registration, void* context);

// Calls visit for each usable registration, in the registry's enumeration
// order. A subkey that cannot be read, has no readable "clsid" or names a
// class without an existing server file is passed over.
void forEachRegistration(RegistrationVisitor visit, void* context);

// The same walk, with the registrations that forEachRegistration passes
// over as well (each with its problem): what a user is told of a driver
// that is installed but cannot be listed.
void forEachRegistrationWithProblems(RegistrationVisitor visit, void* context);

// The name a registration is listed under: its description when it has
// one, otherwise its key name; 127 characters at most.
void listedName(const Registration& registration, char (&name)[kNameBytes]);

// The same name as it is given out and chosen by: shortened to 31
// characters (see copyShortenedName).
void givenName(const Registration& registration, char (&name)[kGivenNameBytes]);

// "the registration has no clsid value", ... ; empty for kNone.
const char* problemText(Problem problem);

// Looks the class up among HKEY_CLASSES_ROOT\clsid's subkeys, without regard
// to letter case, and tests that its InprocServer32 file exists. Lower-cases
// classId in place. 0 when the file exists, -1 otherwise.
int findServerPath(char* classId);

}  // namespace asio_registry

// Copies name into a buffer of size bytes: whole when it is shorter than
// size characters, otherwise its first size - 4 characters and "...". The
// copy is always terminated within size bytes.
void copyShortenedName(const char* name, char* buffer, int size);

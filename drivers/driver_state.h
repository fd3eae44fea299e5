// Process-wide back-end state, shared by every instance of the module.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

class DSDriver;
class ASIODriver;

// The two back-end objects; null while no instance exists.
extern DSDriver* sharedDSDriver;
extern ASIODriver* sharedASIODriver;

// Makes whichever back-end object does not exist yet, each handed `client`.
// One that cannot get its memory stays null; every user tests for it.
class CardClient;
void createBackEnds(HWND hostWindow, CardClient& client);
// Stops the back-end in use if it streams, then destroys both objects.
void destroyBackEnds();

// Which back-end is in use (driver_kind::kASIO, kDirectSound, or kNone).
// Outlives the back-end objects: a later first instance finds the last value.
extern std::atomic<int32_t> activeDriverKind;

// The back-end named by activeDriverKind through the common interface; null
// when no kind is chosen or that object does not exist.
class GenericDriver;
GenericDriver* activeDriver();
// The same back-end through the face streaming needs.
class CardPort;
CardPort* activePort();

// The ASIO callbacks receive no object; they work on this one.
extern std::atomic<ASIODriver*> asioCallbackTarget;

// Process-wide back-end state, shared by every instance of the module, and
// the registration of every back-end (driver_state.cpp): each is made, ended
// and named from one table there, and reached above drivers/ only through
// its faces.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "drivers/card_port.h"

class CardClient;
class DeviceChoice;
class GenericDriver;

// The three faces of one back-end object; all null while it does not exist.
struct BackEndFaces {
  GenericDriver* driver;
  CardPort* port;
  DeviceChoice* choice;
};

// The client a back-end of `kind` is handed when it is made: its own way up,
// bound to it, so that whoever it tells knows which back-end spoke.
using CardClientForKind = CardClient& (*)(int32_t kind);

// Makes whichever registered back-end object does not exist yet, each
// handed its client. One that cannot get its memory stays null; every user
// tests for it.
void createBackEnds(HWND hostWindow, CardClientForKind clientFor);
// Stops the back-end in use if it streams, then destroys every object.
void destroyBackEnds();

// Which back-end is in use (a registered kind, or driver_kind::kNone).
// Outlives the back-end objects: a later first instance finds the last value.
extern std::atomic<int32_t> activeDriverKind;

// A kind some registered back-end answers to (kNone is none).
bool isBackEnd(int32_t kind);
// The registered kinds, in the table's order: count, and the kind at `i`.
int backEndCount();
int32_t backEndKindAt(int i);
// The back-end's own name ("ASIO", "DirectSound"), or "" for none.
const char* backEndName(int32_t kind);

// The faces of the back-end of `kind`, or all null.
BackEndFaces backEndOfKind(int32_t kind);
// The faces of the back-end named by activeDriverKind.
BackEndFaces activeBackEnd();
// Its two faces for running and streaming; null when no kind is chosen or
// that object does not exist.
GenericDriver* activeDriver();
CardPort* activePort();

// The port of the run that streams now, or null: its transfer guard names
// it when it opens and takes it back when it closes, so that a frame finds
// its back-end with one load instead of a search of the table. Only the
// kind in use ever streams.
extern std::atomic<CardPort*> streamingPortSlot;
inline CardPort* streamingPort() { return streamingPortSlot.load(std::memory_order_acquire); }

// True while a back-end's call further up this thread's stack needs its
// settings as they are (an ASIO vendor panel's wait dispatching messages):
// changes of back-end, driver or frame size are refused meanwhile.
bool settingsHeldByBackEnd();

// The first back-end that counts `trouble` answers, whichever is in use.
bool countedTrouble(CardPort::Trouble trouble, int32_t& count);

// Where a back-end object lives: made and ended under the back-end lock,
// but read by any host thread (a frame, a question from the dialog), so
// every reading is one atomic load.
template <class T>
class SharedObject {
 public:
  SharedObject& operator=(T* object) {
    object_.store(object);
    return *this;
  }
  operator T*() const { return object_.load(); }
  T* operator->() const { return object_.load(); }
  T& operator*() const { return *object_.load(); }

 private:
  std::atomic<T*> object_{nullptr};
};

// The concrete objects, for the back-ends' own tests and the command-line
// host's diagnosis; null while no instance exists.
class DSDriver;
class ASIODriver;
class WasapiDriver;
extern SharedObject<DSDriver> sharedDSDriver;
extern SharedObject<ASIODriver> sharedASIODriver;
extern SharedObject<WasapiDriver> sharedWasapiDriver;

// The plug-in's side of the way up: what a back-end tells or asks goes to the
// host through the shared callback, with no instance, and the card sides in
// use are the roles the live instances hold.
#pragma once

#include <cstdint>

class CardClient;

// The client the back-end of `kind` is handed: one for each kind, bound to
// it, so that the changes it reports reach the host only while that kind
// is the one in use.
CardClient& hostCardClient(int32_t kind);

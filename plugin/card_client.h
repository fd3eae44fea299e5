// The plug-in's side of the way up: what a back-end tells or asks goes to the
// host through the shared callback, with no instance, and the card sides in
// use are the roles the live instances hold.
#pragma once

class CardClient;

// The one client every back-end of the module is handed.
CardClient& hostCardClient();

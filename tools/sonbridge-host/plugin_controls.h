// The plug-in's own interface as the host application uses it: control
// messages, property values, and the settings dialog's lists, reached
// through the dialog window that GetWindow gives.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/host_protocol.h"
#include "plugin/ozo_effect.h"

namespace sonbridge_host {

// Dialog controls the host reads and drives.
constexpr int kDriverList = 1007;  // ASIO drivers, or DirectSound devices for the side
constexpr int kRateList = 1008;

// OnControlMessage with a pointer to `value`, as the host sets a property.
void sendControl(OzoEffect* instance, int32_t code, int32_t value);
// OnControlMessage with a pointer to a zero-terminated text, given in UTF-8
// and handed over in the ANSI code page the plug-in reads.
void sendControlText(OzoEffect* instance, int32_t code, const std::string& text);

// GetPropertyValue into a value that starts at `absent`: the plug-in writes
// nothing for a figure it does not have.
int32_t readProperty(OzoEffect* instance, int32_t id, int32_t absent = -1);

// The texts of a list, in order, in UTF-8; empty when the dialog or list is
// missing.
std::vector<std::string> listEntries(OzoEffect* instance, int listId);
// The selected entry's text, or empty when none is selected.
std::string selectedEntry(OzoEffect* instance, int listId);
// Selects entry `index` and tells the dialog, as a click on it would.
bool chooseEntry(OzoEffect* instance, int listId, int index);

// Sets check box `id` of the instance's dialog on or off and tells the
// dialog, as a click would; false when the box is missing or did not take it.
bool setCheckBox(OzoEffect* instance, int id, bool on);

// Whether check box `id` of the instance's dialog is checked.
bool checkBoxOn(OzoEffect* instance, int id);

// The position of `name` in `entries`, ignoring letter case; -1 if absent.
int findEntry(const std::vector<std::string>& entries, const std::string& name);
// "A", "B", "C" for a message; "none" for no entries.
std::string quotedList(const std::vector<std::string>& entries);

// Dispatches the thread's waiting window messages, as the host's message
// loop does between its calls into the plug-in.
void pumpMessages();

}  // namespace sonbridge_host

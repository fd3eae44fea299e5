/*
 * Reaches the plug-in by two routes: direct calls on the instance for control messages and
 * properties, and window messages to the combo boxes and check boxes of its dialog. The direct
 * route needs a valid instance, while the dialog route turns a null instance, a missing dialog or
 * a missing control into an empty or false result. Windows are looked up afresh on each call, so
 * no handle outlives a dialog that closes. Changes made to a control are followed by the
 * WM_COMMAND a user's click would cause, then read back.
 */
#include "tools/sonbridge-host/plugin_controls.h"

#include "host/host_double.h"
#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

HWND listWindow(OzoEffect* instance, int listId) {
  HWND dialog = instance ? instance->GetWindow() : nullptr;
  return dialog ? GetDlgItem(dialog, listId) : nullptr;
}

// The lists hold ANSI texts; the wide messages hand them over converted.
std::string entryText(HWND list, int index) {
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR || length < 0) return std::string();
  // The reported length leaves out the terminator, hence the extra element.
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  if (SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data())) == CB_ERR) {
    return std::string();
  }
  text.back() = L'\0';
  return toUtf8(text.data());
}

}  // namespace

void sendControl(OzoEffect* instance, int32_t code, int32_t value) {
  // The pointer is to this function's own parameter and is valid only during the call.
  instance->OnControlMessage(code, &value, 0);
}

void sendControlText(OzoEffect* instance, int32_t code, const std::string& text) {
  const std::string ansi = utf8ToAnsi(text);
  // A writable copy, because OnControlMessage takes a non-const pointer; it is freed on return.
  std::vector<char> copy(ansi.begin(), ansi.end());
  copy.push_back('\0');
  instance->OnControlMessage(code, copy.data(), 0);
}

int32_t readProperty(OzoEffect* instance, int32_t id, int32_t absent) {
  int32_t value = absent;
  // The default of -1 equals neither role, 0 or 1, that PluginHost::createSides compares with, so
  // a role left unwritten fails its check.
  instance->GetPropertyValue(id, &value);
  return value;
}

std::vector<std::string> listEntries(OzoEffect* instance, int listId) {
  std::vector<std::string> entries;
  HWND list = listWindow(instance, listId);
  if (!list) return entries;
  const LRESULT count = SendMessageA(list, CB_GETCOUNT, 0, 0);
  // A failed count is CB_ERR, which is negative, so the loop does not run and the result is empty.
  for (LRESULT i = 0; i < count; ++i) entries.push_back(entryText(list, static_cast<int>(i)));
  return entries;
}

std::string selectedEntry(OzoEffect* instance, int listId) {
  HWND list = listWindow(instance, listId);
  if (!list) return std::string();
  const LRESULT index = SendMessageA(list, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? std::string() : entryText(list, static_cast<int>(index));
}

bool chooseEntry(OzoEffect* instance, int listId, int index) {
  HWND dialog = instance ? instance->GetWindow() : nullptr;
  HWND list = dialog ? GetDlgItem(dialog, listId) : nullptr;
  if (!list) return false;
  // CB_SETCURSEL answers with the index it selected, or CB_ERR for one past the end of the list.
  if (SendMessageA(list, CB_SETCURSEL, index, 0) != index) return false;
  // Selecting by message sends the dialog no notification, so without this its handler would not
  // learn of the change.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  // The handler has run by now and may have moved the selection, so success is judged by what the
  // list holds afterwards.
  return SendMessageA(list, CB_GETCURSEL, 0, 0) == index;
}

bool setCheckBox(OzoEffect* instance, int id, bool on) {
  HWND dialog = instance ? instance->GetWindow() : nullptr;
  HWND box = dialog ? GetDlgItem(dialog, id) : nullptr;
  if (!box) return false;
  const WPARAM wanted = on ? BST_CHECKED : BST_UNCHECKED;
  // A box already in the wanted state gets no click, so the dialog's handler is not run for
  // nothing.
  if (static_cast<WPARAM>(SendMessageA(box, BM_GETCHECK, 0, 0)) == wanted) return true;
  SendMessageA(box, BM_SETCHECK, wanted, 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
  return static_cast<WPARAM>(SendMessageA(box, BM_GETCHECK, 0, 0)) == wanted;
}

bool checkBoxOn(OzoEffect* instance, int id) {
  HWND dialog = instance ? instance->GetWindow() : nullptr;
  HWND box = dialog ? GetDlgItem(dialog, id) : nullptr;
  return box && SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The first match wins among duplicates. For entries from listEntries, the position is also the
// index chooseEntry expects.
int findEntry(const std::vector<std::string>& entries, const std::string& name) {
  const std::wstring wanted = widen(name);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (lstrcmpiW(widen(entries[i]).c_str(), wanted.c_str()) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::string quotedList(const std::vector<std::string>& entries) {
  if (entries.empty()) return "none";
  std::string text;
  for (const std::string& entry : entries) {
    // Even an empty entry adds its two quotes, so empty text reliably means the first entry.
    if (!text.empty()) text += ", ";
    text += "\"" + entry + "\"";
  }
  return text;
}

void pumpMessages() { HostDouble::pumpMessages(); }

}  // namespace sonbridge_host

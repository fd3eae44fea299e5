// The controls that choose and show the card's configuration: back-end
// radios, driver or device list, sample-rate list and frame-size edit. The
// back-ends hold the configuration; every refresh rebuilds a control from
// their faces, and a choice goes back through them. List entries carry
// only their position in the back-end's listing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dialog/settings_dialog.h"
#include "drivers/card_port.h"
#include "drivers/device_choice.h"
#include "drivers/driver_state.h"
#include "drivers/generic_driver.h"
#include "plugin/back_end_offers.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"
#include "resources/resource_ids.h"

namespace {

HWND item(HWND window, int id) { return GetDlgItem(window, id); }

constexpr int kMostRatesListed = 15;

void insertRate(HWND list, int position, int rate) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", rate);
  const LRESULT at = SendMessageA(list, CB_INSERTSTRING, position, reinterpret_cast<LPARAM>(text));
  if (at >= 0) SendMessageA(list, CB_SETITEMDATA, at, rate);
}

// Fills the rate list from `rates` and selects the one in force, or none.
void showRates(HWND list, const double* rates, int count, int inForce) {
  int selected = -1;
  for (int i = 0; i < count; ++i) {
    const int rate = static_cast<int>(rates[i]);
    insertRate(list, i, rate);
    if (rate == inForce && selected < 0) selected = i;
  }
  SendMessageA(list, CB_SETCURSEL, selected, 0);
}

}  // namespace

void ShowFrameSize(HWND window) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kFrameSize)) return;
  PlugIn* instance = DialogInstance(window);
  if (!instance) return;
  HWND edit = item(window, IDC_FRAMESIZE);
  const bool atHome = instance->ownerContext == instance->homeContext;
  // Only a typed frame size is typed here; a driver's own panel chooses
  // its buffer size.
  GenericDriver* driver = activeDriver();
  if (driver && atHome) {
    const bool typed = driver->frameSizeSource() == FrameSizeSource::kTyped;
    if ((IsWindowEnabled(edit) != FALSE) != typed) EnableWindow(edit, typed ? TRUE : FALSE);
  }
  ShowFrameSizeText(window);
}

void ShowFrameSizeText(HWND window) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kFrameSizeText)) return;
  if (GenericDriver* driver = activeDriver()) {
    SetDlgItemInt(window, IDC_FRAMESIZE, driver->getFrameSize(), TRUE);
  } else {
    SetWindowTextA(item(window, IDC_FRAMESIZE), "");
  }
}

void FillSampleRateList(HWND window) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kSampleRateList)) return;
  HWND list = item(window, IDC_SAMPLERATE);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  // One reading of the back-end in use: another thread may change it to
  // none between two.
  const BackEndFaces inUse = activeBackEnd();
  if (!inUse.port || !inUse.driver) return;
  double rates[kMostRatesListed] = {};
  const int count = inUse.port->sampleRates(rates, kMostRatesListed);
  showRates(list, rates, count, inUse.driver->getSampleRate());
}

void FillDriverList(HWND window) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kDriverList)) return;
  HWND list = item(window, IDC_DRIVER);
  PlugIn* instance = DialogInstance(window);
  DeviceChoice* choice = instance ? activeBackEnd().choice : nullptr;
  std::unique_ptr<ChoiceEntries> entries(choice ? new (std::nothrow) ChoiceEntries : nullptr);
  // Listed before the list is touched: a device enumeration may dispatch
  // messages, and a refresh that comes in meanwhile finds a whole list.
  if (entries) choice->listEntries(instance->cardSide(), *entries);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  if (!entries) return;
  int selected = -1;
  for (int i = 0; i < entries->count; ++i) {
    const LRESULT at =
        SendMessageA(list, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(entries->names[i]));
    if (at < 0) continue;
    SendMessageA(list, CB_SETITEMDATA, at, i);
    if (i == entries->chosen) selected = static_cast<int>(at);
  }
  SendMessageA(list, CB_SETCURSEL, selected, 0);
}

void SelectSampleRateEntry(HWND window, int32_t rate) {
  if (RefreshPostedFromOtherThread(window, dialog_refresh::kSampleRateEntry)) return;
  HWND list = item(window, IDC_SAMPLERATE);
  const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
  int selected = -1;
  for (int i = 0; i < count && selected < 0; ++i) {
    if (SendMessageA(list, CB_GETITEMDATA, i, 0) == rate) selected = i;
  }
  SendMessageA(list, CB_SETCURSEL, selected, 0);
}

void ApplyFrameSize(HWND window, PlugIn* instance) {
  if (PlugIn::settingsHeldByPanelWait()) {
    // A "Set" while the panel of the first is still open: refused.
    ShowFrameSizeText(window);
    return;
  }
  BOOL valid = FALSE;
  const int value = static_cast<int>(GetDlgItemInt(window, IDC_FRAMESIZE, &valid, TRUE));
  GenericDriver* driver = activeDriver();
  if (valid && driver) {
    // A driver's own panel chooses the buffer size; the host is told before
    // and after it opens.
    const bool panel = driver->frameSizeSource() == FrameSizeSource::kDriverPanel;
    if (panel) instance->sendToHost(host_message::kFramePanel, 0, 0);
    const int32_t before = driver->getFrameSize();
    int32_t after = driver->setFrameSize(value);
    if (panel) instance->sendToHost(host_message::kFramePanel, 1, 0);
    if (after != before) {
      instance->sendToHost(host_message::kFrameSizeReport, 1, reinterpret_cast<intptr_t>(&after));
    }
  }
  // A refused or unreadable entry is replaced by the size in force.
  SetDlgItemInt(window, IDC_FRAMESIZE, driver ? driver->getFrameSize() : 0, TRUE);
  // The panel's wait is over: a Destroy the host sent during it is carried
  // out now, this window and its instance included.
  PlugIn::endInstancesHeldByPanelWait();
}

void ApplyBackEndChoice(HWND window, PlugIn* instance) {
  int32_t kind = driver_kind::kNone;
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (SendMessageA(item(window, offer.radioId), BM_GETCHECK, 0, 0) == BST_CHECKED) {
      kind = offer.kind;
      break;
    }
  }
  if (kind == driver_kind::kNone || kind == activeDriverKind.load()) return;
  // A refused change puts the radio marks back on the kind in force.
  if (!instance->changeBackEnd(kind)) UpdateControlStates(window);
}

void ApplyDriverChoice(HWND window, PlugIn* instance) {
  HWND list = item(window, IDC_DRIVER);
  const LRESULT position = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (position < 0) return;
  if (PlugIn::settingsHeldByPanelWait()) {
    // Refused: the list shows the choice in force again.
    FillDriverList(window);
    return;
  }
  const LRESULT entry = SendMessageA(list, CB_GETITEMDATA, position, 0);
  if (entry == CB_ERR || entry < 0) return;
  instance->useEntry(static_cast<int>(entry));
}

void ApplySampleRateChoice(HWND window, PlugIn* instance) {
  HWND list = item(window, IDC_SAMPLERATE);
  const LRESULT position = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (position < 0) return;
  const int rate = static_cast<int>(SendMessageA(list, CB_GETITEMDATA, position, 0));
  GenericDriver* driver = activeDriver();
  int32_t oldFrame = 0;
  int32_t oldRate = 0;
  int32_t newRate = 0;
  if (driver) {
    oldFrame = driver->getFrameSize();
    oldRate = driver->getSampleRate();
    newRate = driver->setSampleRate(rate);
  }
  if (newRate != oldRate) {
    instance->sendToHost(host_message::kSampleRateReport, 1, reinterpret_cast<intptr_t>(&newRate));
  }
  const int current = driver ? driver->getSampleRate() : 0;
  if (driver) {
    // A new rate can bring a new ASIO buffer size.
    int32_t frame = driver->getFrameSize();
    if (frame != oldFrame) {
      SetDlgItemInt(window, IDC_FRAMESIZE, frame, TRUE);
      instance->sendToHost(host_message::kFrameSizeReport, 1, reinterpret_cast<intptr_t>(&frame));
    }
  }
  // A refused rate snaps the selection back to the rate in force.
  SelectSampleRateEntry(window, current);
}

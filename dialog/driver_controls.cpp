// The controls that choose and show the card's configuration: back-end
// radios, driver or device list, sample-rate list and frame-size edit. The
// driver objects hold the configuration; every refresh rebuilds a control
// from them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "dialog/settings_dialog.h"
#include "drivers/asio/asio_driver.h"
#include "drivers/card_port.h"
#include "drivers/directsound/ds_driver.h"
#include "drivers/directsound/dsound_api.h"
#include "drivers/driver_state.h"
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
  PlugIn* instance = DialogInstance(window);
  if (!instance) return;
  HWND edit = item(window, IDC_FRAMESIZE);
  const bool atHome = instance->ownerContext == instance->homeContext;
  // Only a DirectSound frame size is typed here; an ASIO driver's own panel
  // chooses its buffer size.
  const int32_t kind = activeDriverKind.load();
  if (driver_kind::isBackEnd(kind) && atHome) {
    const bool typed = kind == driver_kind::kDirectSound;
    if ((IsWindowEnabled(edit) != FALSE) != typed) EnableWindow(edit, typed ? TRUE : FALSE);
  }
  ShowFrameSizeText(window);
}

void ShowFrameSizeText(HWND window) {
  if (GenericDriver* driver = activeDriver()) {
    SetDlgItemInt(window, IDC_FRAMESIZE, driver->getFrameSize(), TRUE);
  } else {
    SetWindowTextA(item(window, IDC_FRAMESIZE), "");
  }
}

void FillSampleRateList(HWND window) {
  HWND list = item(window, IDC_SAMPLERATE);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  CardPort* port = activePort();
  if (!port) return;
  double rates[kMostRatesListed] = {};
  const int count = port->sampleRates(rates, kMostRatesListed);
  showRates(list, rates, count, activeDriver()->getSampleRate());
}

void ClearDeviceList(HWND list) {
  const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const LRESULT data = SendMessageA(list, CB_GETITEMDATA, i, 0);
    if (data != 0 && data != CB_ERR) delete reinterpret_cast<GUID*>(data);
  }
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
}

BOOL CALLBACK AddDirectSoundDevice(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
  HWND list = static_cast<HWND>(context);
  GUID* block = new (std::nothrow) GUID;
  if (!block) return TRUE;
  if (guid) {
    *block = *guid;
  } else {
    std::memset(block, 0, sizeof *block);  // the default device
  }
  const LRESULT at = SendMessageA(list, CB_INSERTSTRING, 0,
                                  reinterpret_cast<LPARAM>(description ? description : ""));
  if (at < 0) {
    delete block;
    return TRUE;
  }
  SendMessageA(list, CB_SETITEMDATA, 0, reinterpret_cast<LPARAM>(block));
  return TRUE;
}

void FillDriverList(HWND window) {
  // A device enumeration may dispatch messages: a driver's request that
  // comes in meanwhile is carried out after the list is whole.
  ASIODriver::BusySection busy(sharedASIODriver);
  PlugIn* instance = DialogInstance(window);
  HWND list = item(window, IDC_DRIVER);
  ClearDeviceList(list);
  if (!instance) return;
  const int32_t kind = activeDriverKind.load();
  if (ASIODriver* driver = sharedASIODriver;
      kind == driver_kind::kASIO && driver && driver->driverNames) {
    ASIODriver& asio = *driver;
    int selected = -1;
    for (int i = 0; i < asio.driverCount; ++i) {
      const char* name = asio.driverNames[i];
      if (name[0] == '\0') break;
      const LRESULT at = SendMessageA(list, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(name));
      if (at >= 0) SendMessageA(list, CB_SETITEMDATA, at, 0);
      if (i == asio.driverIndex) selected = i;
    }
    if (selected >= 0) SendMessageA(list, CB_SETCURSEL, selected, 0);
  } else if (DSDriver* ds = sharedDSDriver; kind == driver_kind::kDirectSound && ds) {
    const GUID* chosen = nullptr;
    if (instance->role == instance_role::kCardOutput) {
      directSoundApi().enumerateA(AddDirectSoundDevice, list);
      chosen = &ds->playbackDevice;
    } else if (instance->role == instance_role::kCardInput) {
      directSoundApi().captureEnumerateA(AddDirectSoundDevice, list);
      chosen = &ds->captureDevice;
    }
    int selected = -1;
    const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; chosen && i < count; ++i) {
      const GUID* block = reinterpret_cast<const GUID*>(SendMessageA(list, CB_GETITEMDATA, i, 0));
      if (block && std::memcmp(block, chosen, sizeof(GUID)) == 0) {
        selected = i;
        break;
      }
    }
    SendMessageA(list, CB_SETCURSEL, selected, 0);
  }
}

int FindDriverEntry(HWND window, const char* name, int from) {
  HWND list = item(window, IDC_DRIVER);
  const int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
  for (int i = std::max(from, 0); i < count; ++i) {
    if (SendMessageA(list, CB_GETLBTEXTLEN, i, 0) >= 260) continue;
    char text[260] = {};
    SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    if (lstrcmpiA(text, name) == 0) return i;
  }
  return -1;
}

void SelectDriverEntry(HWND window, int position) {
  SendMessageA(item(window, IDC_DRIVER), CB_SETCURSEL, position, 0);
}

void SelectSampleRateEntry(HWND window, int32_t rate) {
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
    // The ASIO driver's own panel chooses the buffer size; the host is told
    // before and after it opens.
    const bool panel = activeDriverKind.load() == driver_kind::kASIO;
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
  if (SendMessageA(item(window, IDC_ASIO), BM_GETCHECK, 0, 0) == BST_CHECKED) {
    kind = driver_kind::kASIO;
  } else if (SendMessageA(item(window, IDC_DIRECTSOUND), BM_GETCHECK, 0, 0) == BST_CHECKED) {
    kind = driver_kind::kDirectSound;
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
  const int32_t kind = activeDriverKind.load();
  DSDriver* ds = sharedDSDriver;
  if (kind == driver_kind::kDirectSound && ds) {
    const GUID* block = reinterpret_cast<const GUID*>(SendMessageA(list, CB_GETITEMDATA, position, 0));
    if (!block || block == reinterpret_cast<const GUID*>(CB_ERR)) return;
    if (instance->role == instance_role::kCardOutput) ds->playbackDevice = *block;
    if (instance->role == instance_role::kCardInput) ds->captureDevice = *block;
  } else if (kind == driver_kind::kASIO && sharedASIODriver) {
    instance->useASIODriver(static_cast<int>(position));
  }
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

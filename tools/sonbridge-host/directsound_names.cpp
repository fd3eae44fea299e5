/*
 * Lists the DirectSound devices in two steps: an enumeration whose callback fills a vector of
 * entries, then a short opening of each device to ask for its channels and, for capture, its
 * rates. directSoundDeviceNames needs the first step only and opens nothing. A device that cannot
 * be opened stays in the list, with 0 channels.
 */
#include "tools/sonbridge-host/directsound_names.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>

#include "tools/sonbridge-host/text_encoding.h"

namespace sonbridge_host {
namespace {

struct Entry {
  std::string name;
  // False for the entry that the enumeration passes with a null id, the one that follows the
  // default device.
  bool hasId = false;
  GUID id{};
};

// Runs once for each device, with the vector from enumerate as its context. The id is copied
// because the pointer belongs to the enumeration. TRUE asks for the next device, so an entry
// without a description is skipped without ending the list.
BOOL CALLBACK collectEntry(LPGUID id, LPCWSTR description, LPCWSTR, LPVOID context) {
  if (!description) return TRUE;
  Entry entry;
  entry.name = toUtf8(description);
  if (id) {
    entry.hasId = true;
    entry.id = *id;
  }
  static_cast<std::vector<Entry>*>(context)->push_back(entry);
  return TRUE;
}

std::vector<Entry> enumerate(bool capture) {
  std::vector<Entry> entries;
  const HRESULT result = capture ? DirectSoundCaptureEnumerateW(collectEntry, &entries)
                                 : DirectSoundEnumerateW(collectEntry, &entries);
  // Entries collected before a failure are dropped, so a caller gets the whole list or an empty
  // one.
  if (FAILED(result)) entries.clear();
  return entries;
}

int speakerChannels(DWORD config) {
  // The macro takes off the speaker geometry, which shares the value with the configuration.
  // Stereo, headphones and unlisted configurations count as 2 channels.
  switch (DSSPEAKER_CONFIG(config)) {
    case DSSPEAKER_MONO: return 1;
    case DSSPEAKER_QUAD:
    case DSSPEAKER_SURROUND: return 4;
    case DSSPEAKER_5POINT1:
    case DSSPEAKER_5POINT1_SURROUND: return 6;
    case DSSPEAKER_7POINT1:
    case DSSPEAKER_7POINT1_SURROUND: return 8;
    default: return 2;
  }
}

int playbackChannels(const Entry& entry) {
  IDirectSound* sound = nullptr;
  // A null id opens the default device.
  if (FAILED(DirectSoundCreate(entry.hasId ? &entry.id : nullptr, &sound, nullptr)) || !sound) return 0;
  int channels = 0;
  DWORD config = 0;
  DSCAPS caps;
  std::memset(&caps, 0, sizeof caps);
  caps.dwSize = sizeof caps;
  if (SUCCEEDED(sound->GetSpeakerConfig(&config))) {
    channels = speakerChannels(config);
  } else if (SUCCEEDED(sound->GetCaps(&caps))) {
    // The fallback can only tell stereo from mono. If both questions fail, the answer stays 0.
    channels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
  }
  sound->Release();
  return channels;
}

// On failure the facts are left as they came, with 0 channels and no rates.
void askCapture(const Entry& entry, DirectSoundDeviceFacts& facts) {
  IDirectSoundCapture* capture = nullptr;
  if (FAILED(DirectSoundCaptureCreate(entry.hasId ? &entry.id : nullptr, &capture, nullptr)) ||
      !capture) {
    return;
  }
  DSCCAPS caps;
  std::memset(&caps, 0, sizeof caps);
  caps.dwSize = sizeof caps;
  if (SUCCEEDED(capture->GetCaps(&caps))) {
    facts.channels = static_cast<int>(caps.dwChannels);
    // The formats the device reports, by rate: any width, any channels.
    const struct {
      DWORD formats;
      int32_t rate;
    } byRate[] = {{WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_1S08 | WAVE_FORMAT_1S16, 11025},
                  {WAVE_FORMAT_2M08 | WAVE_FORMAT_2M16 | WAVE_FORMAT_2S08 | WAVE_FORMAT_2S16, 22050},
                  {WAVE_FORMAT_4M08 | WAVE_FORMAT_4M16 | WAVE_FORMAT_4S08 | WAVE_FORMAT_4S16, 44100},
                  {WAVE_FORMAT_48M08 | WAVE_FORMAT_48M16 | WAVE_FORMAT_48S08 | WAVE_FORMAT_48S16, 48000},
                  {WAVE_FORMAT_96M08 | WAVE_FORMAT_96M16 | WAVE_FORMAT_96S08 | WAVE_FORMAT_96S16, 96000}};
    for (const auto& r : byRate) {
      // One format is enough: a device that reports only 16-bit mono at 44.1 kHz gets 44100. The
      // table's order makes the rates ascend.
      if (caps.dwFormats & r.formats) facts.rates.push_back(r.rate);
    }
  }
  capture->Release();
}

}  // namespace

std::vector<std::string> directSoundDeviceNames(bool capture) {
  std::vector<std::string> names;
  for (const Entry& entry : enumerate(capture)) names.push_back(entry.name);
  return names;
}

std::vector<DirectSoundDeviceFacts> directSoundDevices(bool capture) {
  const std::vector<Entry> entries = enumerate(capture);
  GUID defaultId{};
  // Turns the default device's alias into the id of the actual device, which can be compared with
  // the enumerated ones. If that fails, no entry is marked as the default.
  const bool knowsDefault = SUCCEEDED(GetDeviceID(
      capture ? &DSDEVID_DefaultCapture : &DSDEVID_DefaultPlayback, &defaultId));
  std::vector<DirectSoundDeviceFacts> devices;
  for (const Entry& entry : entries) {
    DirectSoundDeviceFacts facts;
    facts.name = entry.name;
    facts.standsForDefault = !entry.hasId;
    facts.isDefault = entry.hasId && knowsDefault && IsEqualGUID(entry.id, defaultId);
    if (capture) {
      askCapture(entry, facts);
    } else {
      facts.channels = playbackChannels(entry);
    }
    devices.push_back(facts);
  }
  return devices;
}

}  // namespace sonbridge_host

// The four properties the host shows, the stream figures it asks for, and
// the settings record it keeps in its saved projects.
//
// A record the host hands back is outside input: it may come from an older
// build, a damaged project file, or a host that fills fewer bytes than asked.
// Every piece is zeroed before it is read, the driver name is cut at its
// field's end, and a value no other code accepts is never applied.
#include <algorithm>
#include <array>
#include <cstring>

#include "dialog/settings_dialog.h"
#include "drivers/back_end_lock.h"
#include "drivers/card_port.h"
#include "drivers/device_choice.h"
#include "drivers/driver_state.h"
#include "plugin/back_end_offers.h"
#include "plugin/plug_in.h"
#include "plugin/process_state.h"
#include "plugin/settings_record.h"

namespace {

// The values of the two choice properties, as the host lists them. "Input"
// is the instance whose pins are inputs: the card output side.
constexpr int32_t kIOTypeInput = instance_role::kCardOutput;
constexpr int32_t kIOTypeOutput = instance_role::kCardInput;
constexpr int32_t kDriverNone = driver_kind::kNone;

struct Choice {
  const char* text;
  const int32_t* value;
};

struct Property {
  int32_t id;
  const char* name;
  const Choice* choices;
  int32_t choiceCount;
};

constexpr Choice kIOTypeChoices[] = {{"Input", &kIOTypeInput}, {"Output", &kIOTypeOutput}};

// One choice for each back-end offered and "None", which comes before the
// back-ends offered after it.
constexpr int kDriverChoiceCount = kBackEndOfferCount + 1;
constexpr std::array<Choice, kDriverChoiceCount> driverChoices() {
  std::array<Choice, kDriverChoiceCount> choices{};
  int at = 0;
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (!offer.listedAfterNone) choices[at++] = {offer.choiceText, &offer.kind};
  }
  choices[at++] = {"None", &kDriverNone};
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (offer.listedAfterNone) choices[at++] = {offer.choiceText, &offer.kind};
  }
  return choices;
}
constexpr std::array<Choice, kDriverChoiceCount> kDriverChoices = driverChoices();

constexpr int kIOTypeChoiceCount = static_cast<int>(sizeof kIOTypeChoices / sizeof(Choice));
constexpr Property kProperties[] = {
    {control_code::kSampleRate, "Sample Rate", nullptr, 0},
    {control_code::kFrameSize, "Frame Size", nullptr, 0},
    {control_code::kRole, "IO type", kIOTypeChoices, kIOTypeChoiceCount},
    {control_code::kBackEnd, "Driver", kDriverChoices.data(), kDriverChoiceCount},
};

// The entries of one choice list are built on the stack, as many as the
// longest list has.
constexpr int mostChoices() {
  int most = 0;
  for (const Property& property : kProperties) most = std::max(most, property.choiceCount);
  return most;
}
constexpr int kMostChoices = mostChoices();
static_assert(kMostChoices >= kDriverChoiceCount, "every back-end offered has its Driver choice");

void copyText(char* field, size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

}  // namespace

void PlugIn::DeclareProperties() {
  for (const Property& property : kProperties) {
    PropertyDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    ChoiceEntry entries[kMostChoices];
    std::memset(entries, 0, sizeof entries);
    ChoiceList list = {2, 16, property.choiceCount, entries};

    copyText(descriptor.name, sizeof descriptor.name, property.name);
    descriptor.isChoice = property.choices ? 1 : 0;
    descriptor.four1 = 4;
    descriptor.four2 = 4;
    descriptor.id = property.id;
    if (property.choices) {
      for (int i = 0; i < property.choiceCount; ++i) {
        copyText(entries[i].text, sizeof entries[i].text, property.choices[i].text);
        entries[i].value = property.choices[i].value;
      }
      descriptor.choices = &list;
    }
    sendToHost(host_message::kDeclareProperty, 0, reinterpret_cast<intptr_t>(&descriptor));
  }
}

int PlugIn::GetPropertyValue(int id, int32_t* value) {
  if (!value) return 0;
  GenericDriver* driver = activeDriver();
  CardPort* port = activePort();
  switch (id) {
    case control_code::kSampleRate:
      *value = 0;
      if (driver) *value = driver->getSampleRate();
      return driver ? 1 : 0;
    case control_code::kFrameSize:
      *value = 0;
      if (driver) *value = driver->getFrameSize();
      return driver ? 1 : 0;
    case control_code::kRole:
      *value = role;
      return 1;
    case control_code::kBackEnd:
      *value = activeDriverKind.load();
      return 1;
    case property_id::kSampleWidth:
      if (port) *value = port->sampleWidth();
      return 0;
    case property_id::kInputLatency:
      if (port) *value = port->inputLatency();
      return 0;
    case property_id::kOutputLatency:
      if (port) *value = port->outputLatency();
      return 0;
    // Counted by the back-end that counts them, whichever kind is in use.
    case property_id::kResyncRequests:
      return countedTrouble(CardPort::Trouble::kResyncRequests, *value) ? 1 : 0;
    case property_id::kPositionJumps:
      return countedTrouble(CardPort::Trouble::kPositionJumps, *value) ? 1 : 0;
    default:
      return 0;
  }
}

void PlugIn::SaveSettings() {
  SettingsRecord record;
  std::memset(&record, 0, sizeof record);
  record.driverKind = activeDriverKind.load();
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
  // Every back-end's choice is kept, whichever is in use, where the record
  // has room: of back-ends that share fields, the kind in force keeps its
  // own, else the first in the table.
  const BackEndOffer* inForce = offerOfKind(record.driverKind);
  const BackEndOffer* kept[kBackEndOfferCount];
  int keptCount = 0;
  auto sharesWithKept = [&](const BackEndOffer& offer) {
    for (int i = 0; i < keptCount; ++i) {
      if (identitiesOverlap(offer, *kept[i]) || (offer.keepsShape && kept[i]->keepsShape)) return true;
    }
    return false;
  };
  if (inForce) kept[keptCount++] = inForce;
  for (const BackEndOffer& offer : kBackEndOffers) {
    if (&offer != inForce && !sharesWithKept(offer)) kept[keptCount++] = &offer;
  }
  for (int i = 0; i < keptCount; ++i) {
    const BackEndOffer& offer = *kept[i];
    const BackEndFaces backEnd = backEndOfKind(offer.kind);
    if (!backEnd.driver) continue;
    if (offer.keepsShape) {
      record.dsFrameSize = backEnd.driver->getFrameSize();
      record.dsSampleRate = backEnd.driver->getSampleRate();
    }
    if (offer.identityBytes <= 0) continue;
    backEnd.choice->savedIdentity(card_side::kOutput, bytes + offer.outputIdentity,
                                  offer.identityBytes);
    if (offer.inputIdentity != offer.outputIdentity) {
      backEnd.choice->savedIdentity(card_side::kInput, bytes + offer.inputIdentity,
                                    offer.identityBytes);
    }
  }
  record.role = role;
  // Bit 0: the mode switch of the kind in force (0 for every other kind).
  GenericDriver* driver = inForce ? backEndOfKind(inForce->kind).driver : nullptr;
  record.reserved = inForce && inForce->switchId && driver && driver->modeSwitch() ? 1 : 0;

  for (const SettingsPiece& piece : kSettingsPieces) {
    sendToHost(host_message::kSaveSettings, piece.bytes,
               reinterpret_cast<intptr_t>(bytes + piece.offset));
  }
}

void PlugIn::LoadSettings() {
  SettingsRecord record;
  std::memset(&record, 0, sizeof record);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
  for (const SettingsPiece& piece : kSettingsPieces) {
    sendToHost(host_message::kLoadSettings, piece.bytes, reinterpret_cast<intptr_t>(bytes + piece.offset));
  }
  const RecordRequest request = readSettingsRecord(record);

  // Only the kinds the rest of the plug-in knows are applied, and never while
  // the active back-end streams: StopProcessing and the last destruction stop
  // only the kind in force.
  const int32_t kind = request.kind;
  const bool known = request.known;
  {
    // Another thread starting, stopping or making an instance is waited
    // for: a restore is never dropped for it. Only on a thread the back-end
    // streams on (inside its trigger) is the lock tried, since its holder
    // may be waiting for this very thread.
    GenericDriver* streaming = activeDriver();
    BackEndLock lock(!(streaming && streaming->streamsOnThisThread()));
    if (!lock.held()) return;
    GenericDriver* running = activeDriver();
    if (!known || (running && running->isRunning() && kind != activeDriverKind.load())) return;
    // A restore changes the back-end and the driver: not while the vendor
    // panel's wait needs the driver whose panel is open.
    if (settingsHeldByPanelWait()) return;
    activeDriverKind = kind;
  }

  ShowBackEndChoice(dialog, kind);
  const BackEndOffer* offer = request.offer;
  if (!offer) return;
  if (offer->switchId) {
    if (GenericDriver* driver = backEndOfKind(kind).driver) driver->setModeSwitch(request.modeSwitch);
    ShowModeSwitchInEveryDialog();
  }
  if (request.shape) {
    restoreWithShape(request);
  } else {
    restoreIdentities(request);
    announceBackEnd();
  }
}

void PlugIn::restoreIdentities(const RecordRequest& request) {
  DeviceChoice* choice = backEndOfKind(request.kind).choice;
  if (!choice || request.identityBytes <= 0) return;
  // Playback before capture, as the user sees the card output side first.
  choice->chooseByIdentity(card_side::kOutput, request.outputIdentity, request.identityBytes);
  if (request.inputIdentity != request.outputIdentity) {
    choice->chooseByIdentity(card_side::kInput, request.inputIdentity, request.identityBytes);
  }
}

void PlugIn::restoreWithShape(const RecordRequest& request) {
  announceBackEnd();

  GenericDriver* driver = backEndOfKind(request.kind).driver;
  int32_t frames = request.frames;
  int32_t rate = request.rate;
  if (driver) {
    const int oldFrames = driver->getFrameSize();
    const int oldRate = driver->getSampleRate();
    driver->setFrameSizeAndRate(frames, rate);
    // The host adopts what it is told, so it is told only what took effect.
    // The pair is taken whole or not at all: refused (a value not positive,
    // or the back-end streaming), neither saved value is in force, and a
    // report would leave the host on a frame or rate the card does not use.
    const bool applied = driver->getFrameSize() == frames && driver->getSampleRate() == rate;
    if (applied && oldFrames != frames) {
      sendToHost(host_message::kFrameSizeReport, 1, reinterpret_cast<intptr_t>(&frames));
    }
    ShowFrameSizeText(dialog);
    if (applied && oldRate != rate) {
      sendToHost(host_message::kSampleRateReport, 1, reinterpret_cast<intptr_t>(&rate));
    }
  }

  const int32_t saved = request.role;
  const bool takeable = saved != record_request::kNoRole && !(RoleMask.load() & (1 << saved));
  if (takeable) {
    moveToRole(saved);
    SelectRoleEntry(dialog, saved);
  }
  // Pins for the role in force, new or kept: a card side with the other
  // side's pins would move nothing.
  setPinsForRole();

  restoreIdentities(request);
  UpdateControlStates(dialog);
  FillDriverList(dialog);
}

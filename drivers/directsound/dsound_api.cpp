#include "drivers/directsound/dsound_api.h"

#include <atomic>

namespace {
const DirectSoundApi kSystemApi = {&DirectSoundCreate8, &DirectSoundCaptureCreate8,
                                   &DirectSoundEnumerateA, &DirectSoundCaptureEnumerateA};

// Swapped by tests on their own thread while the back-end reads it on the
// host's; an atomic pointer keeps that well defined.
std::atomic<const DirectSoundApi*> currentApi{&kSystemApi};
}  // namespace

const DirectSoundApi& directSoundApi() { return *currentApi.load(); }

const DirectSoundApi* installDirectSoundApi(const DirectSoundApi* table) {
  return currentApi.exchange(table ? table : &kSystemApi);
}

const DirectSoundApi& systemDirectSoundApi() { return kSystemApi; }

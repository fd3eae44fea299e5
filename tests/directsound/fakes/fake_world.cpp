// The fake world: the entry points, the call log, requested failures and the
// objects made so far.
#include <algorithm>
#include <cstring>

#include "tests/directsound/fakes/fake_dsound.h"

namespace fake_dsound {

namespace {
// The entry points are plain functions with no context argument, so they find their world here.
// They don't test for null: a World must exist while its table is installed.
std::atomic<World*> currentWorld{nullptr};

HRESULT WINAPI fakeCreate8(LPCGUID device, LPDIRECTSOUND8* object, LPUNKNOWN) {
  return currentWorld.load()->createDevice(device, object);
}
HRESULT WINAPI fakeCaptureCreate8(LPCGUID device, LPDIRECTSOUNDCAPTURE8* object, LPUNKNOWN) {
  return currentWorld.load()->createCaptureDevice(device, object);
}
HRESULT WINAPI fakeEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
  return currentWorld.load()->enumerate(false, callback, context);
}
HRESULT WINAPI fakeCaptureEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context) {
  return currentWorld.load()->enumerate(true, callback, context);
}

// Takes no lock itself; the callers hold mutex_ while it walks their list.
bool contains(const std::vector<GUID>& ids, const GUID& id) {
  return std::any_of(ids.begin(), ids.end(), [&](const GUID& g) { return g == id; });
}
}  // namespace

// The world becomes current before its table is installed, so a call through the new table already
// finds it. With a second World inside a first, outer_ is the first and previous_ is the first
// one's table.
World::World()
    : table_{&fakeCreate8, &fakeCaptureCreate8, &fakeEnumerateA, &fakeCaptureEnumerateA} {
  caps.dwSize = sizeof(DSCAPS);
  caps.dwMaxSecondarySampleRate = 200000;
  outer_ = currentWorld.exchange(this);
  previous_ = installDirectSoundApi(&table_);
}

// Undoes the constructor in reverse. Nested worlds must therefore end innermost first, or a world
// that is gone would become current again.
World::~World() {
  installDirectSoundApi(previous_);
  currentWorld = outer_;
}

void World::addPlaybackDevice(const GUID& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  playbackDeviceIds_.push_back(device);
}

void World::addCaptureDevice(const GUID& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  captureDeviceIds_.push_back(device);
}

// Requests add up instead of replacing each other; for one name, the oldest that isn't used up
// answers.
void World::fail(const std::string& name, HRESULT result, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back(Failure{name, result, times});
}

// Logging and choosing the answer happen under one lock, so calls from several threads use up a
// limited failure exactly as often as asked. Without a device the logged GUID is all zero.
HRESULT World::record(const std::string& name, std::vector<uintptr_t> args, const GUID* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(Call{name, std::move(args), device ? *device : GUID{}});
  for (Failure& f : failures_) {
    // Used-up requests stay in the list and are skipped. After fail("X", E_FAIL, 2) and fail("X",
    // E_OUTOFMEMORY), calls 1 and 2 take remaining from 2 to 0 and answer E_FAIL; from call 3 on
    // the answer is E_OUTOFMEMORY, as -1 is never counted down.
    if (f.name != name || f.remaining == 0) continue;
    if (f.remaining > 0) --f.remaining;
    return f.result;
  }
  return S_OK;
}

void World::noteMisuse(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  misuse_.push_back(what);
}

std::vector<Call> World::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> World::callNames() {
  std::vector<std::string> names;
  // calls() locks and returns a copy, so the loop needs no lock. Holding mutex_ here would
  // deadlock, since it isn't recursive.
  for (const Call& c : calls()) names.push_back(c.name);
  return names;
}

std::vector<Call> World::callsNamed(const std::string& name) {
  std::vector<Call> matching;
  for (const Call& c : calls()) {
    if (c.name == name) matching.push_back(c);
  }
  return matching;
}

int World::count(const std::string& name) { return static_cast<int>(callsNamed(name).size()); }

void World::clearCalls() {
  // Only the log is emptied; requested failures and noted misuse stay.
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::vector<std::string> World::misuse() {
  std::lock_guard<std::mutex> lock(mutex_);
  return misuse_;
}

std::vector<FakeDevice*> World::playbackDevices() { return snapshot(devices_); }
std::vector<FakeCaptureDevice*> World::captureDevices() { return snapshot(captureDevices_); }
std::vector<FakeSoundBuffer*> World::playbackBuffers() { return snapshot(playbackBuffers_); }
std::vector<FakeCaptureBuffer*> World::captureBuffers() { return snapshot(captureBuffers_); }
std::vector<FakeNotify*> World::notifies() { return snapshot(notifies_); }

// Each list is read under its own lock, so the answer is reliable only once no other thread uses
// the objects. With nothing created it is true unless misuse was noted.
bool World::everythingReleased() {
  bool all = true;
  for (Counted* o : playbackDevices()) all = all && o->destroyed() && o->refs() == 0;
  for (Counted* o : captureDevices()) all = all && o->destroyed() && o->refs() == 0;
  // Buffers are asked only whether they are destroyed. References they still had when their device
  // went don't count here; refsWhenDeviceWent tells those.
  for (Counted* o : playbackBuffers()) all = all && o->destroyed();
  for (Counted* o : captureBuffers()) all = all && o->destroyed();
  for (Counted* o : notifies()) all = all && o->destroyed() && o->refs() == 0;
  return all && misuse().empty();
}

HANDLE World::eventOf(const std::string& kind, int block) {
  std::vector<FakeNotify*> all = notifies();
  // Newest first, so after a restart the latest run's events are found. An object with too few
  // positions is passed over: if the newest has none and an older one has 2, block 1 gives the
  // older one's event.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->kind() != kind) continue;
    const std::vector<DSBPOSITIONNOTIFY> positions = (*it)->positions();
    if (block < static_cast<int>(positions.size())) return positions[block].hEventNotify;
  }
  return nullptr;
}

HANDLE World::playbackEvent(int block) { return eventOf("PlaybackNotify", block); }
HANDLE World::captureEvent(int block) { return eventOf("CaptureNotify", block); }

HRESULT World::createDevice(LPCGUID device, LPDIRECTSOUND8* object) {
  *object = nullptr;
  // args[0] tells a null device (0) from an explicit one (1), which the all-zero GUID in the log
  // could not do for certain.
  HRESULT result = record("DirectSoundCreate8", {device ? 1u : 0u}, device);
  if (FAILED(result)) return result;
  {
    // The lock covers only the lookup and must end before make(), which takes mutex_ itself. A
    // null device means the default and skips the lookup.
    std::lock_guard<std::mutex> lock(mutex_);
    if (device && !contains(playbackDeviceIds_, *device)) return DSERR_NODRIVER;
  }
  *object = make(devices_);
  return DS_OK;
}

HRESULT World::createCaptureDevice(LPCGUID device, LPDIRECTSOUNDCAPTURE8* object) {
  *object = nullptr;
  HRESULT result = record("DirectSoundCaptureCreate8", {device ? 1u : 0u}, device);
  if (FAILED(result)) return result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device && !contains(captureDeviceIds_, *device)) return DSERR_NODRIVER;
  }
  *object = make(captureDevices_);
  return DS_OK;
}

HRESULT World::enumerate(bool capture, LPDSENUMCALLBACKA callback, LPVOID context) {
  const HRESULT result = record(capture ? "DirectSoundCaptureEnumerateA" : "DirectSoundEnumerateA", {});
  if (FAILED(result)) return result;
  std::vector<GUID> ids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that the callback runs without mutex_ and may itself make calls that are recorded.
    ids = capture ? captureDeviceIds_ : playbackDeviceIds_;
  }
  // The default device comes first, with a null GUID. A callback that returns FALSE ends the
  // enumeration, which still counts as a success.
  if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Numbered from 0 in the order added, so the first added playback device is "Out: fake 0".
    std::string name = (capture ? "In: fake " : "Out: fake ") + std::to_string(i);
    if (!callback(&ids[i], name.c_str(), "fake", context)) break;
  }
  return DS_OK;
}

void World::rememberPlaybackDesc(const DSBUFFERDESC& desc) {
  std::lock_guard<std::mutex> lock(mutex_);
  playbackDesc = desc;
  // The copied description still points at the caller's format, which may be gone later, so the
  // format is copied too. A null format leaves the previous copy in place.
  if (desc.lpwfxFormat) playbackFormat = *desc.lpwfxFormat;
}

void World::rememberCaptureDesc(const DSCBUFFERDESC& desc) {
  std::lock_guard<std::mutex> lock(mutex_);
  captureDesc = desc;
  if (desc.lpwfxFormat) captureFormat = *desc.lpwfxFormat;
}

}  // namespace fake_dsound

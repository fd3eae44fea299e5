// The test driver's IASIO object: answers from its class's behaviour, logs
// every call, owns its buffer halves and its streaming thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/asio/test_driver/test_driver_internal.h"

namespace test_driver {
namespace {

// Each IASIO call is logged and answered from the class's Behaviour in the shared control block,
// so settings changed there apply to objects already made. createBuffers allocates the halves and
// notes one Record per channel; start may then launch a thread that runs stream, which calls
// deliverSwitch once per switch. A switch prepares the halves, calls the plug-in back, captures
// its outputs, advances the counters and may fire the scripted event. stop, disposeBuffers and the
// last Release all join the thread through stopStreaming, which has to come before the callbacks
// and halves go.
constexpr ASIOError kRefused = asio_error::kHardwareMalfunction;

// Sizes both the halves and the capture stores. Types not named here count as 4 bytes, so 64
// frames take 192 bytes as kInt24LSB and 256 as an unlisted type.
int bytesPerSample(int32_t type) {
  switch (type) {
    case asio_sample_type::kInt16LSB:
      return 2;
    case asio_sample_type::kInt24LSB:
      return 3;
    case asio_sample_type::kFloat64LSB:
      return 8;
    default:
      return 4;
  }
}

// A COM object that begins with one reference and deletes itself in Release; its private
// destructor keeps other code from deleting it.
class TestASIO final : public IASIO {
 public:
  explicit TestASIO(int classIndex)
      : classIndex_(classIndex), behaviour_(control().classes[classIndex]) {
    // Balanced by the fetch_sub in Release, while everMade stays set after the object is gone.
    control().liveObjects.fetch_add(1);
    control().everMade.store(true);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // ASIO hosts pass the driver's class id as the interface id too, so that id has to be answered
    // like IUnknown.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, classId(classIndex_))) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = --refs_;
    if (left == 0) {
      // Logged and joined while the object still exists: the stream thread works on this object
      // through a raw pointer. The count is returned from a local because no member may be read
      // after the delete.
      log("destroy");
      stopStreaming();
      control().liveObjects.fetch_sub(1);
      delete this;
    }
    return left;
  }

  ASIOBool init(void*) override {
    log("init");
    // init answers with a truth value, unlike the ASIOError calls: 1 is success, and 0 sends the
    // host to getErrorMessage for the text that refuses kept.
    return refuses(kInit, "init refused") ? 0 : 1;
  }
  void getDriverName(char* name) override {
    log("getDriverName");
    fillText(name, 32, "Test ASIO");
  }
  long getDriverVersion() override {
    log("getDriverVersion");
    return 7;
  }
  void getErrorMessage(char* text) override {
    log("getErrorMessage");
    fillText(text, 124, refusal_.load());
  }
  ASIOError start() override {
    log("start");
    if (refuses(kStart, "start refused")) return kRefused;
    // This switch runs on the caller's own thread before start returns, so the plug-in must
    // already be able to take a callback at that point.
    if (behaviour_.switchInsideStart && callbacks_) {
      log("switch inside start");
      deliverSwitch();
    }
    // A thread that has delivered all its switches still leaves thread_ set, so another start
    // launches nothing until stopStreaming has cleared it.
    if (behaviour_.threadSwitches > 0 && callbacks_ && !thread_) {
      // Made before the thread, which waits on it. It is manual-reset, so once set it stays
      // signalled.
      stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      thread_ = CreateThread(nullptr, 0, &TestASIO::stream, this, 0, nullptr);
    }
    return asio_error::kOK;
  }
  ASIOError stop() override {
    log("stop");
    stopStreaming();
    return asio_error::kOK;
  }
  ASIOError getChannels(long* inputs, long* outputs) override {
    log("getChannels");
    if (refuses(kGetChannels, "getChannels refused")) return kRefused;
    *inputs = behaviour_.inputChannels;
    *outputs = behaviour_.outputChannels;
    return asio_error::kOK;
  }
  ASIOError getLatencies(long* input, long* output) override {
    log("getLatencies");
    *input = behaviour_.inputLatency;
    *output = behaviour_.outputLatency;
    return asio_error::kOK;
  }
  ASIOError getBufferSize(long* minSize, long* maxSize, long* preferred,
                          long* granularity) override {
    log("getBufferSize");
    if (refuses(kGetBufferSize, "getBufferSize refused")) return kRefused;
    *minSize = behaviour_.minSize;
    *maxSize = behaviour_.maxSize;
    *preferred = behaviour_.preferredSize;
    *granularity = behaviour_.granularity;
    return asio_error::kOK;
  }
  ASIOError canSampleRate(ASIOSampleRate rate) override {
    log("canSampleRate %.0f", rate);
    // The first exact match gives the listed answer and every other rate gets rateAnswer. The
    // second bound keeps a count larger than the array from reading past it.
    for (int k = 0; k < behaviour_.listedRateCount && k < kMaxListedRates; ++k) {
      if (behaviour_.listedRates[k] == rate) return behaviour_.listedRateAnswer;
    }
    return behaviour_.rateAnswer;
  }
  ASIOError getSampleRate(ASIOSampleRate* rate) override {
    log("getSampleRate");
    if (refuses(kGetSampleRate, "getSampleRate refused")) return kRefused;
    *rate = behaviour_.sampleRate;
    return asio_error::kOK;
  }
  ASIOError setSampleRate(ASIOSampleRate rate) override {
    log("setSampleRate %.0f", rate);
    // With keepsRate the call still reports success but the old rate stays. Otherwise the new rate
    // goes into the shared behaviour, where later objects of this class find it as well.
    if (!behaviour_.keepsRate) behaviour_.sampleRate = rate;
    return asio_error::kOK;
  }
  ASIOError getClockSources(ASIOClockSource*, long*) override {
    log("getClockSources");
    return asio_error::kNotPresent;
  }
  ASIOError setClockSource(long) override {
    log("setClockSource");
    return asio_error::kNotPresent;
  }
  ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) override {
    log("getSamplePosition");
    if (refuses(kGetSamplePosition, "getSamplePosition refused")) return kRefused;
    // The 64-bit position is split into two 32-bit words: 4294967808 becomes hi 1 and lo 512. The
    // time is the one scripted for the latest switch begun, not the current time.
    const uint64_t at = static_cast<uint64_t>(position_.load());
    position->hi = static_cast<unsigned long>(at >> 32);
    position->lo = static_cast<unsigned long>(at);
    time->hi = currentHi_;
    time->lo = currentLo_;
    return asio_error::kOK;
  }
  ASIOError getChannelInfo(ASIOChannelInfo* info) override {
    log("getChannelInfo %s %ld", info->isInput ? "in" : "out", info->channel);
    if (refuses(kGetChannelInfo, "getChannelInfo refused")) return kRefused;
    const long count = info->isInput ? behaviour_.inputChannels : behaviour_.outputChannels;
    // The scripted count may exceed the type arrays, so the index is checked against kMaxChannels
    // as well before it is used.
    if (info->channel < 0 || info->channel >= count || info->channel >= kMaxChannels) {
      return asio_error::kInvalidParameter;
    }
    info->isActive = 1;
    info->channelGroup = 0;
    info->type = info->isInput ? behaviour_.inputTypes[info->channel].load()
                               : behaviour_.outputTypes[info->channel].load();
    char name[32];
    std::snprintf(name, sizeof name, "%s %ld", info->isInput ? "In" : "Out", info->channel);
    fillText(info->name, sizeof info->name, name);
    return asio_error::kOK;
  }
  ASIOError createBuffers(ASIOBufferInfo* infos, long channels, long bufferSize,
                          ASIOCallbacks* callbacks) override {
    log("createBuffers %ld %ld", channels, bufferSize);
    if (refuses(kCreateBuffers, "createBuffers refused")) return kRefused;
    if (!infos || !callbacks || channels <= 0 || bufferSize <= 0) {
      return asio_error::kInvalidParameter;
    }
    // Two halves per requested channel, in request order: the record at index 3 owns halves 6 and
    // 7. The plug-in gets raw pointers into these vectors, so they must not be resized while
    // buffers are in use.
    halves_.assign(static_cast<size_t>(channels) * 2, std::vector<char>());
    records_.clear();
    for (long k = 0; k < channels; ++k) {
      const long channel = infos[k].channelNum;
      const long count = infos[k].isInput ? behaviour_.inputChannels : behaviour_.outputChannels;
      if (channel < 0 || channel >= count || channel >= kMaxChannels) {
        halves_.clear();
        return asio_error::kInvalidParameter;
      }
      const int32_t type = infos[k].isInput ? behaviour_.inputTypes[channel].load()
                                            : behaviour_.outputTypes[channel].load();
      for (int half = 0; half < 2; ++half) {
        std::vector<char>& memory = halves_[k * 2 + half];
        memory.assign(static_cast<size_t>(bufferSize) * bytesPerSample(type), 0);
        infos[k].buffers[half] = memory.data();
      }
      records_.push_back(Record{infos[k].isInput != 0, channel, type});
      if (!infos[k].isInput) {
        // The reserved capacity is the capture limit that keepOutputs obeys, so 1000 frames of
        // kInt16LSB leave room for at least 2000 bytes. A continuous stream keeps what earlier
        // buffers captured, and that counts towards the same limit.
        const int frames = std::min<int>(behaviour_.captureFrames, kMaxCaptureFrames);
        std::vector<char>& store = captureStore(classIndex_, channel);
        if (!behaviour_.continuousStream) store.clear();
        store.reserve(static_cast<size_t>(frames) * bytesPerSample(type));
      }
    }
    bufferSize_ = bufferSize;
    // A continuous stream goes on with the pattern where earlier buffers ended: after 10 switches
    // of 512 frames the next input frame is 5120. The sample position restarts at 0 either way.
    streamFrame_ = behaviour_.continuousStream ? behaviour_.framesStreamed.load() : 0;
    position_ = 0;
    callbacks_ = callbacks;
    // Comes after the buffer pointers and callbacks_ are set, since the switch uses both. It
    // counts as an ordinary switch, so without a forced index the next one uses the other half.
    if (behaviour_.switchInsideCreateBuffers) {
      log("switch inside createBuffers");
      deliverSwitch();
    }
    if (behaviour_.createBuffersPauseMs > 0) {
      // Raised just for the pause, so whoever watches the control block can tell that the call is
      // still in progress.
      behaviour_.insideCreateBuffers = 1;
      Sleep(behaviour_.createBuffersPauseMs);
      behaviour_.insideCreateBuffers = 0;
    }
    return asio_error::kOK;
  }
  ASIOError disposeBuffers() override {
    log("disposeBuffers");
    // The thread must be joined first, because a switch in progress still uses the callbacks,
    // halves and records cleared below. This also covers a host that disposes without calling
    // stop.
    stopStreaming();
    callbacks_ = nullptr;
    halves_.clear();
    records_.clear();
    return asio_error::kOK;
  }
  ASIOError controlPanel() override {
    log("controlPanel");
    if (behaviour_.panelOpenMs > 0) openPanel(classIndex_, behaviour_.panelOpenMs);
    return asio_error::kOK;
  }
  ASIOError future(long selector, void*) override {
    log("future %ld", selector);
    return asio_error::kNotPresent;
  }
  ASIOError outputReady() override {
    log("outputReady");
    control().outputReadyCalls.fetch_add(1);
    return behaviour_.outputReadyAnswer;
  }

 private:
  ~TestASIO() = default;

  template <class... Args>
  void log(const char* format, Args... args) {
    logCall(classIndex_, format, args...);
  }
  // failingCalls is a bit mask with one bit per Call. Just the pointer to text is kept, so it must
  // outlive the object, as the string literals passed here do. A later successful call does not
  // clear it.
  bool refuses(Call call, const char* text) {
    if ((behaviour_.failingCalls & call) == 0) return false;
    refusal_.store(text);
    return true;
  }

  void fillText(char* field, size_t size, const char* text) {
    // Fills the whole field without a terminating zero, so a host has to bound its own read. The
    // other branch truncates and terminates: a 32-byte field holds at most 31 characters.
    if (behaviour_.unterminatedTexts) {
      std::memset(field, 'X', size);
    } else {
      std::snprintf(field, size, "%s", text);
    }
  }

  // One switch: takes the next scripted time and calls the plug-in back the
  // way this class is told to.
  // `due` (a performance-counter time, 0 for none) is when the card's clock
  // calls for the switch: the call waits for it, and the duration counts from
  // it.
  void deliverSwitch(LONGLONG due = 0) {
    const int k = switchCount_;
    const int times = behaviour_.timeCount;
    // Past the end of the script the last time repeats: with 3 times, switches 0, 1 and 2 take
    // their own and switch 3 takes index 2 again. An empty script gives time 0.
    const int t = times == 0 ? -1 : (k < times ? k : times - 1);
    currentHi_ = t < 0 ? 0 : behaviour_.timesHi[t].load();
    currentLo_ = t < 0 ? 0 : behaviour_.timesLo[t].load();
    // Halves alternate from 0 unless an index is forced. A forced index above 1 still reaches the
    // plug-in, but prepareHalves and keepOutputs then leave the memory alone.
    const long half = behaviour_.forcedHalfIndex >= 0 ? behaviour_.forcedHalfIndex.load() : k % 2;
    prepareHalves(half);
    const uint64_t position = static_cast<uint64_t>(position_.load());
    LARGE_INTEGER before;
    QueryPerformanceCounter(&before);
    // Spinning, not sleeping: a card's interrupt does not wait for the
    // scheduler, and a yield would hand the core to whatever else runs there.
    while (before.QuadPart < due && !stopping_) {
      YieldProcessor();
      QueryPerformanceCounter(&before);
    }
    const LONGLONG began = before.QuadPart;
    // Measuring from the due time makes a late start count in the duration: due at tick 1000,
    // begun at 1100 and back at 1500 gives a duration of 500 ticks and a lateness of 100.
    if (due != 0) before.QuadPart = due;
    if (behaviour_.deliversTimeInfo) {
      ASIOTime time;
      // Every field not set below reaches the plug-in as zero.
      std::memset(&time, 0, sizeof time);
      time.timeInfo.flags = behaviour_.timeFlags;
      time.timeInfo.systemTime.hi = currentHi_;
      time.timeInfo.systemTime.lo = currentLo_;
      time.timeInfo.samplePosition.hi = static_cast<unsigned long>(position >> 32);
      time.timeInfo.samplePosition.lo = static_cast<unsigned long>(position);
      time.timeInfo.sampleRate = behaviour_.sampleRate;
      callbacks_->bufferSwitchTimeInfo(&time, half, 1);
    } else {
      callbacks_->bufferSwitch(half, 1);
    }
    LARGE_INTEGER after, frequency;
    QueryPerformanceCounter(&after);
    QueryPerformanceFrequency(&frequency);
    if (behaviour_.recordDurations) {
      recordDuration(1e6 * static_cast<double>(after.QuadPart - before.QuadPart) /
                     static_cast<double>(frequency.QuadPart));
      if (due != 0) {
        recordLateness(1e6 * static_cast<double>(began - due) / static_cast<double>(frequency.QuadPart));
      }
    }
    keepOutputs(half);
    // The counters move after the callback, so getSamplePosition called from inside it still
    // reports the position of this switch.
    switchCount_ = k + 1;
    streamFrame_ += bufferSize_;
    if (behaviour_.continuousStream) behaviour_.framesStreamed = streamFrame_;
    // A jump moves the reported position but not the input pattern. With 512 frames and a jump of
    // 100 after switch 2, the switches report 0, 512 and then 1124.
    position_ += bufferSize_ + (jumpsAfter(k + 1) ? behaviour_.positionJumpFrames.load() : 0);
    control().switchesDelivered.fetch_add(1);
    fireEventAfter(k + 1);
  }

  // Switch numbers count from 1 here, so entries left at 0 match nothing.
  bool jumpsAfter(int switchNumber) const {
    for (const auto& at : behaviour_.positionJumpAfter) {
      if (at.load() == switchNumber) return true;
    }
    return false;
  }

  // The card changes, then the driver tells the host, as often as told.
  void fireEventAfter(int switchNumber) {
    // eventFired_ limits this object to one event, while eventTimes is shared by the class: at 2,
    // this object fires once and a later object once more, after which eventAfterSwitch is
    // cleared.
    if (switchNumber != behaviour_.eventAfterSwitch.load() || !callbacks_ || eventFired_) return;
    eventFired_ = true;
    if (--behaviour_.eventTimes <= 0) behaviour_.eventAfterSwitch = 0;
    // The new values are in place before the callbacks below, so a plug-in that reads the driver
    // again from inside one sees them. A value of 0 leaves that property as it was.
    if (behaviour_.changeSizeTo > 0) behaviour_.preferredSize = behaviour_.changeSizeTo.load();
    if (behaviour_.changeRateTo > 0) behaviour_.sampleRate = behaviour_.changeRateTo.load();
    if (behaviour_.changeInputLatencyTo > 0) {
      behaviour_.inputLatency = behaviour_.changeInputLatencyTo.load();
    }
    if (behaviour_.changeOutputLatencyTo > 0) {
      behaviour_.outputLatency = behaviour_.changeOutputLatencyTo.load();
    }
    if (behaviour_.refuseLoadAfterEvent) behaviour_.failCreate = 1;
    const long selector = behaviour_.eventSelector;
    const long value = behaviour_.eventValue;
    const int repeat = behaviour_.eventRepeat;
    log("event %ld %ld x%d after switch %d", selector, value, repeat, switchNumber);
    for (int n = 0; n < repeat; ++n) {
      // Selector 0 stands for the separate rate callback; other selectors go through asioMessage,
      // where just the answer to the last repeat is kept. eventsFired goes up by one however many
      // repeats there were.
      if (selector == 0) {
        callbacks_->sampleRateDidChange(behaviour_.sampleRate.load());
      } else {
        behaviour_.lastEventAnswer = callbacks_->asioMessage(selector, value, nullptr, nullptr);
      }
    }
    behaviour_.eventsFired.fetch_add(1);
  }

  // The input halves get the pattern for this switch's frames; the output
  // halves, when told, a byte that shows which samples the plug-in wrote.
  void prepareHalves(long half) {
    if (half < 0 || half > 1) return;
    const int fill = behaviour_.outputFill;
    for (size_t k = 0; k < records_.size() && k * 2 + 1 < halves_.size(); ++k) {
      char* memory = halves_[k * 2 + half].data();
      const Record& r = records_[k];
      if (r.isInput && behaviour_.fillInputs) {
        uint8_t* at = reinterpret_cast<uint8_t*>(memory);
        // patternSample returns how far to advance, so the loop needs no sample size. Numbering by
        // stream frame keeps the pattern unbroken from one switch to the next.
        for (long j = 0; j < bufferSize_; ++j) {
          at += patternSample(r.type, r.channel, streamFrame_ + j, at);
        }
      }
      // Runs after the pattern and overwrites it, so an input with no matching output keeps the
      // pattern if fillInputs is set.
      if (r.isInput && behaviour_.loopsOutputs) loopBack(r.channel, r.type, half, halves_[k * 2 + half]);
      // A fill outside 0 to 255 leaves the half as the plug-in last wrote it.
      if (!r.isInput && fill >= 0 && fill <= 255) {
        std::memset(memory, fill, halves_[k * 2 + half].size());
      }
    }
  }

  // What the plug-in wrote to the output of the input's number in the
  // switch before, which used the other half.
  void loopBack(long channel, int32_t type, long half, std::vector<char>& into) {
    // switchCount_ has not advanced yet, so adding 1 gives this switch's number counted from 1.
    const bool silent = behaviour_.loopSilentSwitch == switchCount_ + 1;
    for (size_t k = 0; k < records_.size() && k * 2 + 1 < halves_.size(); ++k) {
      const Record& r = records_[k];
      // The type must match too, because the samples are copied as raw bytes without conversion.
      if (r.isInput || r.channel != channel || r.type != type) continue;
      const std::vector<char>& from = halves_[k * 2 + (1 - half)];
      if (from.size() != into.size()) return;
      if (silent) {
        std::fill(into.begin(), into.end(), 0);
      } else {
        std::copy(from.begin(), from.end(), into.begin());
      }
      return;
    }
  }

  void keepOutputs(long half) {
    if (half < 0 || half > 1) return;
    for (size_t k = 0; k < records_.size() && k * 2 + 1 < halves_.size(); ++k) {
      const Record& r = records_[k];
      if (r.isInput) continue;
      std::vector<char>& store = captureStore(classIndex_, r.channel);
      const std::vector<char>& memory = halves_[k * 2 + half];
      // Capture stops at the reserved capacity, so the insert does not reallocate: with 100 bytes
      // of room, a 512-byte half adds its first 100 bytes and later halves add nothing.
      const size_t room = store.capacity() - store.size();
      store.insert(store.end(), memory.begin(), memory.begin() + std::min(room, memory.size()));
    }
  }

  static DWORD WINAPI stream(void* self) {
    TestASIO& driver = *static_cast<TestASIO*>(self);
    const int switches = driver.behaviour_.threadSwitches;
    if (driver.behaviour_.periodUs > 0) {
      LARGE_INTEGER start, frequency;
      QueryPerformanceCounter(&start);
      QueryPerformanceFrequency(&frequency);
      const double ticks = 1e-6 * driver.behaviour_.periodUs * static_cast<double>(frequency.QuadPart);
      for (int n = 0; n < switches && !driver.stopping_; ++n) {
        // Each due time is reckoned from the start, not from the previous switch, so delays do not
        // add up. At 1000 microseconds and 10 million ticks per second, the third switch is due
        // 30000 ticks after the start.
        driver.deliverSwitch(start.QuadPart + static_cast<LONGLONG>((n + 1) * ticks));
      }
      return 0;
    }
    for (int n = 0; n < switches; ++n) {
      // One wait serves as both the period and the stop signal, so a stop ends the thread without
      // sitting out the period.
      if (WaitForSingleObject(driver.stopEvent_, driver.behaviour_.periodMs) == WAIT_OBJECT_0) {
        return 0;
      }
      driver.deliverSwitch();
    }
    // Reached when this unpaced loop has delivered all its switches; a stopped stream and the
    // paced one above return without logging it.
    driver.log("stream done");
    return 0;
  }

  // Must not run on the stream thread, for instance from inside a callback, as it would then wait
  // for itself forever.
  void stopStreaming() {
    if (!thread_) return;
    // Both signals are needed: the paced stream watches the flag and the other one waits on the
    // event. A switch already begun is still delivered, and the join waits for its callback to
    // return. The flag is lowered after the join, ready for the next start.
    stopping_ = true;
    SetEvent(stopEvent_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(stopEvent_);
    thread_ = nullptr;
    stopEvent_ = nullptr;
    stopping_ = false;
  }

  const int classIndex_;
  Behaviour& behaviour_;
  std::atomic<LONG> refs_{1};
  // Borrowed from the host, not copied, so the host's structure must stay valid until
  // disposeBuffers.
  ASIOCallbacks* callbacks_ = nullptr;
  // What getErrorMessage tells: the last call refused, none at first.
  std::atomic<const char*> refusal_{""};
  // One requested channel. It keeps the type from createBuffers, so a later change in the
  // behaviour cannot disagree with the size of the halves.
  struct Record {
    bool isInput;
    long channel;
    int32_t type;
  };
  std::vector<std::vector<char>> halves_;  // [record * 2 + half]
  std::vector<Record> records_;            // as createBuffers got them
  long bufferSize_ = 0;
  HANDLE thread_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  // Set while stop waits for the thread: a paced switch stops waiting for its time.
  std::atomic<bool> stopping_{false};
  // Not reset by createBuffers, so scripted times, alternating halves and event numbers run on
  // across restarts of the same object.
  std::atomic<int32_t> switchCount_{0};
  int64_t streamFrame_ = 0;  // the first input frame of the next switch
  bool eventFired_ = false;  // an object fires the event once at most
  std::atomic<int64_t> position_{0};
  std::atomic<uint32_t> currentHi_{0};
  std::atomic<uint32_t> currentLo_{0};
};

}  // namespace

// The caller receives the object's first reference and has to Release it.
IASIO* createTestASIO(int classIndex) { return new TestASIO(classIndex); }

}  // namespace test_driver

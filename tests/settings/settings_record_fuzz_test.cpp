// The record reader alone, on records from anywhere: random bytes, valid
// records with fields and bytes changed, every kind and role word worth
// trying. Each record's request is checked against what its bytes say, read
// by byte offset as a project file holds them, and against the same record
// with the bytes its back-end does not use changed. Some hundred thousand
// records take well under a second; settings_fuzz_test sends a share of such
// records through live instances.
//
// The seed is fixed and printed; SONBRIDGE_FUZZ_SEED replays another.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/back_end_offers.h"
#include "plugin/settings_record.h"
#include "tests/settings/record_bytes.h"

namespace {

namespace rb = record_bytes;

constexpr uint32_t kDefaultSeed = 0x5B0A1606;
constexpr int kRecords = 200000;
constexpr int kMaxReportedFailures = 5;

uint32_t fuzzSeed() {
  const char* text = std::getenv("SONBRIDGE_FUZZ_SEED");
  return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : kDefaultSeed;
}

class Records {
 public:
  explicit Records(uint32_t seed) : rng_(seed) {}

  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  uint8_t anyByte() { return static_cast<uint8_t>(rng_()); }

  std::vector<uint8_t> next() {
    std::vector<uint8_t> bytes(rb::kSize);
    for (uint8_t& b : bytes) b = anyByte();
    if (below(4) == 0) return bytes;
    // Words the reader tells apart, in fields of otherwise random bytes.
    rb::putWord(bytes, rb::kKind, word({driver_kind::kASIO, driver_kind::kDirectSound,
                                        driver_kind::kWASAPI, driver_kind::kNone, 0, 4, 90,
                                        INT_MIN, INT_MAX}));
    rb::putWord(bytes, rb::kRole, word({0, 1, 2, -1, 256, INT_MIN}));
    rb::putWord(bytes, rb::kFrames, word({64, 512, 8192, 0, -1, INT_MAX}));
    rb::putWord(bytes, rb::kRate, word({44100, 48000, 0, -48000, INT_MAX}));
    rb::putWord(bytes, rb::kReserved, word({0, 1, 2, 3, -1, INT_MIN}));
    if (below(2) == 0) {
      // A name that ends inside its field.
      const size_t length = below(rb::kNameBytes);
      bytes[rb::kName + length] = 0;
    }
    return bytes;
  }

 private:
  int32_t word(std::initializer_list<int32_t> values) {
    if (below(8) == 0) return static_cast<int32_t>(rng_());
    return values.begin()[below(static_cast<uint32_t>(values.size()))];
  }

  std::mt19937 rng_;
};

SettingsRecord recordOf(const std::vector<uint8_t>& bytes) {
  SettingsRecord record;
  static_assert(sizeof record == rb::kSize, "the record is the host's 180 bytes");
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

// Offsets into the record instead of pointers, so that requests read from
// two records compare.
struct Reading {
  RecordRequest request;
  ptrdiff_t output = -1, input = -1;
  std::vector<uint8_t> after;  // the record's bytes once read
};

Reading readBytes(const std::vector<uint8_t>& bytes) {
  SettingsRecord record = recordOf(bytes);
  Reading reading;
  reading.request = readSettingsRecord(record);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&record);
  if (reading.request.outputIdentity) reading.output = reading.request.outputIdentity - base;
  if (reading.request.inputIdentity) reading.input = reading.request.inputIdentity - base;
  reading.after.assign(base, base + sizeof record);
  return reading;
}

bool sameRequest(const Reading& a, const Reading& b) {
  const RecordRequest& x = a.request;
  const RecordRequest& y = b.request;
  return x.kind == y.kind && x.known == y.known && x.offer == y.offer &&
         x.modeSwitch == y.modeSwitch && x.shape == y.shape && x.frames == y.frames &&
         x.rate == y.rate && x.role == y.role && x.identityBytes == y.identityBytes &&
         a.output == b.output && a.input == b.input;
}

// What the record's bytes ask for, stated from the bytes; empty when the
// reading says the same.
std::string problems(const std::vector<uint8_t>& bytes, const Reading& reading) {
  std::string wrong;
  const RecordRequest& r = reading.request;
  const int32_t kind = rb::wordAt(bytes, rb::kKind);
  const BackEndOffer* offer = offerOfKind(kind);
  if (r.kind != kind) wrong += "kind; ";
  if (r.known != (offer != nullptr || kind == driver_kind::kNone)) wrong += "known; ";
  if (r.offer != offer) wrong += "offer; ";
  if (!offer) {
    if (r.shape || r.modeSwitch || r.role != record_request::kNoRole || r.identityBytes != 0 ||
        r.outputIdentity || r.inputIdentity) {
      wrong += "a request without a back-end; ";
    }
    return wrong;
  }
  const bool switchOn = offer->switchId != 0 && (rb::wordAt(bytes, rb::kReserved) & 1) != 0;
  if (r.modeSwitch != switchOn) wrong += "mode switch; ";
  if (r.shape != offer->keepsShape) wrong += "shape; ";
  const int32_t role = rb::wordAt(bytes, rb::kRole);
  if (offer->keepsShape) {
    if (r.frames != rb::wordAt(bytes, rb::kFrames) || r.rate != rb::wordAt(bytes, rb::kRate)) {
      wrong += "frame size or rate; ";
    }
    const int32_t asked = role == 0 || role == 1 ? role : record_request::kNoRole;
    if (r.role != asked) wrong += "role; ";
  } else if (r.role != record_request::kNoRole) {
    wrong += "a role without the shape; ";
  }
  if (r.identityBytes != offer->identityBytes) wrong += "identity length; ";
  if (offer->identityBytes > 0) {
    const ptrdiff_t end = static_cast<ptrdiff_t>(rb::kSize) - offer->identityBytes;
    if (reading.output != static_cast<ptrdiff_t>(offer->outputIdentity) ||
        reading.input != static_cast<ptrdiff_t>(offer->inputIdentity) || reading.output > end ||
        reading.input > end) {
      wrong += "identity outside its field; ";
    }
  }
  return wrong;
}

TEST(SettingsRecordFuzz, EveryRecordAsksForWhatItsBytesSayAndNothingElse) {
  const uint32_t seed = fuzzSeed();
  std::printf("settings record fuzz seed 0x%08x (SONBRIDGE_FUZZ_SEED replays one)\n", seed);
  Records records(seed);
  int failures = 0;
  // Records of a back-end that keeps the shape, of one that does not, of none.
  int kinds[3] = {0, 0, 0};
  for (int i = 0; i < kRecords && failures < kMaxReportedFailures; ++i) {
    const std::vector<uint8_t> bytes = records.next();
    const Reading reading = readBytes(bytes);
    std::string wrong = problems(bytes, reading);

    // The reader ends the name inside its field and writes nothing else.
    std::vector<uint8_t> expected = bytes;
    expected[rb::kName + rb::kNameBytes - 1] = 0;
    if (reading.after != expected) {
      wrong += "the record read is not the record with its name ended and nothing else changed; ";
    }

    // The bytes the back-end does not use, and bits 1 to 31 of the last
    // word, change nothing the record asks for.
    const BackEndOffer* offer = reading.request.offer;
    std::vector<uint8_t> other = bytes;
    for (size_t k = 0; k < rb::kSize; ++k) {
      const bool kindWord = k < rb::kKind + 4;
      const bool shapeWords = k >= rb::kFrames && k < rb::kRole + 4;
      const bool inIdentity =
          offer && offer->identityBytes > 0 &&
          ((k >= offer->outputIdentity && k < offer->outputIdentity + offer->identityBytes) ||
           (k >= offer->inputIdentity && k < offer->inputIdentity + offer->identityBytes));
      const bool switchBit = k == rb::kReserved;
      if (kindWord || inIdentity || (offer && offer->keepsShape && shapeWords)) continue;
      other[k] = switchBit ? static_cast<uint8_t>((records.anyByte() & ~1u) | (bytes[k] & 1u))
                           : records.anyByte();
    }
    if (!sameRequest(readBytes(other), reading)) {
      wrong += "bytes the back-end does not use mattered; ";
    }

    if (!offer) {
      ++kinds[2];
    } else {
      ++kinds[offer->keepsShape ? 0 : 1];
    }
    if (!wrong.empty()) {
      ++failures;
      ADD_FAILURE() << "record " << i << " of seed 0x" << std::hex << seed << std::dec << ": "
                    << rb::hex(bytes) << "\n  " << wrong;
    }
  }
  std::printf("%d records: %d of a back-end that keeps its shape, %d of one that does not, "
              "%d of none\n", kRecords, kinds[0], kinds[1], kinds[2]);
  // Every branch of the reader met thousands of times.
  for (int count : kinds) EXPECT_GT(count, 1000);
}

}  // namespace

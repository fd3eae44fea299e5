// One block between a store and a looping buffer: both regions of a range
// that wraps the buffer's end, and what a lost buffer or a failing lock does.
#include <gtest/gtest.h>

#include <numeric>

#include "drivers/directsound/ds_block_copy.h"
#include "tests/directsound/fakes/fake_dsound.h"

namespace {

using fake_dsound::kUnwrittenByte;

// The size makes one case wrap: offset 48 with 32 bytes ends at 80, so 16 bytes go to the end and
// 16 to the start.
constexpr DWORD kBufferBytes = 64;

struct CopyCase {
  const char* what;
  DWORD offset;
  DWORD bytes;
  // Names carry no buffer prefix, since each test adds its own. Listing the same call twice makes
  // two successive calls fail.
  std::vector<std::pair<std::string, HRESULT>> failures;  // each for one call
  int result;
  std::vector<std::string> playbackCalls;
  std::vector<std::string> captureCalls;
};

// The two call lists differ only where the buffer is lost: playback calls Restore between its two
// locks, while capture just locks again. A second loss ends the attempt with 0. A failing Unlock
// also gives 0, although the bytes have been copied by then.
const CopyCase kCases[] = {
    {"one region", 16, 32, {}, 1, {"Lock", "Unlock"}, {"Lock", "Unlock"}},
    {"wrapping the end", 48, 32, {}, 1, {"Lock", "Unlock"}, {"Lock", "Unlock"}},
    {"lost once", 0, 32, {{"Lock", DSERR_BUFFERLOST}}, 1,
     {"Lock", "Restore", "Lock", "Unlock"}, {"Lock", "Lock", "Unlock"}},
    {"lost twice", 0, 32, {{"Lock", DSERR_BUFFERLOST}, {"Lock", DSERR_BUFFERLOST}}, 0,
     {"Lock", "Restore", "Lock"}, {"Lock", "Lock"}},
    {"lock fails", 0, 32, {{"Lock", DSERR_INVALIDCALL}}, 0, {"Lock"}, {"Lock"}},
    {"unlock fails", 0, 32, {{"Unlock", DSERR_INVALIDPARAM}}, 0, {"Lock", "Unlock"}, {"Lock", "Unlock"}},
};

// Cuts by length without comparing, so each call recorded in the world must carry this prefix. The
// tests keep to that with a new world and a single buffer per case.
std::vector<std::string> callsOf(fake_dsound::World& world, const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& name : world.callNames()) names.push_back(name.substr(prefix.size()));
  return names;
}

// What the buffer holds after `source` went to [offset, offset + bytes),
// wrapping at the end.
std::vector<uint8_t> expectedBuffer(const std::vector<uint8_t>& source, DWORD offset, DWORD bytes) {
  // Bytes outside the range keep the fill value, so a write that strays past either region shows
  // up in the comparison.
  std::vector<uint8_t> buffer(kBufferBytes, kUnwrittenByte);
  for (DWORD i = 0; i < bytes; ++i) buffer[(offset + i) % kBufferBytes] = source[i];
  return buffer;
}

std::vector<uint8_t> sourceBytes(DWORD bytes) {
  std::vector<uint8_t> source(bytes);
  // Counts up from 1, at most to 64 here, so no value repeats and a shifted or swapped region
  // cannot compare equal.
  std::iota(source.begin(), source.end(), uint8_t{1});
  return source;
}

TEST(PlaybackBlockCopy, WritesBothRegionsAndRestoresALostBufferOnce) {
  for (const CopyCase& c : kCases) {
    fake_dsound::World world;
    fake_dsound::FakeSoundBuffer buffer(world, kBufferBytes);
    for (const auto& f : c.failures) world.fail("PlaybackBuffer::" + f.first, f.second, 1);
    const std::vector<uint8_t> source = sourceBytes(c.bytes);

    EXPECT_EQ(writePlaybackBlock(&buffer, c.offset, reinterpret_cast<const int16_t*>(source.data()),
                                 c.bytes),
              c.result)
        << c.what;
    EXPECT_EQ(callsOf(world, "PlaybackBuffer::"), c.playbackCalls) << c.what;
    // The repeated lock after a loss must ask for the same range as the first.
    for (const fake_dsound::Call& lock : world.callsNamed("PlaybackBuffer::Lock")) {
      EXPECT_EQ(lock.args, (std::vector<uintptr_t>{c.offset, c.bytes, 0})) << c.what;
    }
    // A list that ends in Unlock means the copy took place, even when that Unlock failed. One that
    // ends in Lock must leave the buffer untouched.
    const bool locked = c.playbackCalls.back() == "Unlock";
    EXPECT_EQ(buffer.memory.read(0, kBufferBytes),
              locked ? expectedBuffer(source, c.offset, c.bytes)
                     : std::vector<uint8_t>(kBufferBytes, kUnwrittenByte))
        << c.what;
  }
}

TEST(CaptureBlockCopy, ReadsBothRegionsAndLocksALostBufferOnceMore) {
  for (const CopyCase& c : kCases) {
    fake_dsound::World world;
    fake_dsound::FakeCaptureBuffer buffer(world, kBufferBytes);
    const std::vector<uint8_t> content = sourceBytes(kBufferBytes);
    buffer.memory.write(0, content.data(), kBufferBytes);
    for (const auto& f : c.failures) world.fail("CaptureBuffer::" + f.first, f.second, 1);

    // 0xEE is 238, which is not among the content's 1 to 64, so an untouched destination can be
    // told from a filled one.
    std::vector<uint8_t> destination(c.bytes, 0xEE);
    EXPECT_EQ(readCaptureBlock(&buffer, c.offset, reinterpret_cast<int16_t*>(destination.data()),
                               c.bytes),
              c.result)
        << c.what;
    EXPECT_EQ(callsOf(world, "CaptureBuffer::"), c.captureCalls) << c.what;
    std::vector<uint8_t> expected(c.bytes, 0xEE);
    if (c.captureCalls.back() == "Unlock") {
      // For offset 48, i = 0 expects content[48], which is 49, and i = 16 expects content[0],
      // which is 1.
      for (DWORD i = 0; i < c.bytes; ++i) expected[i] = content[(c.offset + i) % kBufferBytes];
    }
    EXPECT_EQ(destination, expected) << c.what;
  }
}

}  // namespace

// WAV files as sonbridge-host reads and writes them: every supported
// encoding on the 32-bit scale, files other programs write (extensible
// format, extra chunks), and files it must refuse without reading past them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tools/sonbridge-host/wav_file.h"

namespace {

using namespace sonbridge_host;
using Bytes = std::vector<uint8_t>;

// Low byte first, as RIFF files store numbers. The casts drop whatever lies above bit 15.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// The stored size is that of the body alone. An odd body gets a zero byte after it that the size
// doesn't count: five bytes are stored as size 5 and take up six.
void chunk(Bytes& b, const char* tag, const Bytes& body) {
  b.insert(b.end(), tag, tag + 4);
  put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}
// Builds the 16-byte body of a plain format chunk. Bytes per second and block size are derived: 2
// channels of 16 bits at 48000 Hz give 192000 and 4. The block size sits at offset 12, which a
// refusal test below overwrites.
Bytes format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes f;
  put16(f, tag);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * channels * bits / 8);
  put16(f, static_cast<uint16_t>(channels * bits / 8));
  put16(f, bits);
  return f;
}
// Extends the plain format to 40 bytes. The leading tag 0xFFFE only says that the real format
// follows in subTag, which forms the first two bytes of the 16-byte sub-format identifier.
Bytes extensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes f = format(0xFFFE, channels, rate, bits);
  // Counts the bytes after this field: 2 for the bits, 4 for the channel mask and 16 for the
  // identifier.
  put16(f, 22);
  put16(f, bits);
  put32(f, 3);
  put16(f, subTag);
  const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  f.insert(f.end(), tail, tail + 14);
  return f;
}
// Writes the chunks in the order given, which lets a test put them in a wrong one. The outer size
// covers "WAVE", the chunks and their pad bytes, but not the eight bytes of "RIFF" and the size
// itself.
Bytes riff(const std::vector<std::pair<const char*, Bytes>>& chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) chunk(body, c.first, c.second);
  Bytes file = {'R', 'I', 'F', 'F'};
  put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}
Bytes samples16(std::initializer_list<int16_t> values) {
  Bytes b;
  for (int16_t v : values) put16(b, static_cast<uint16_t>(v));
  return b;
}

// Calls decodeWav with exactly the vector's size, so an empty vector reaches it as length 0.
bool decode(const Bytes& bytes, WavAudio& audio, int64_t& clipped, std::string& error) {
  return decodeWav(bytes.data(), bytes.size(), audio, clipped, error);
}

TEST(WavFile, SixteenBitSamplesComeOnTheThirtyTwoBitScale) {
  const Bytes file =
      riff({{"fmt ", format(1, 2, 44100, 16)}, {"data", samples16({1, -1, 32767, -32768})}});
  WavAudio audio;
  // Starts at -1 so that the 0 expected below has to be written by the decoder.
  int64_t clipped = -1;
  std::string error;
  ASSERT_TRUE(decode(file, audio, clipped, error)) << error;
  EXPECT_EQ(audio.encoding, WavEncoding::kPcm16);
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.sampleRate, 44100);
  EXPECT_EQ(audio.frames(), 2);
  // Each sample is multiplied by 65536, and -32768 * 65536 is exactly INT32_MIN. The greatest
  // 16-bit value gives 2147418112, short of INT32_MAX.
  EXPECT_EQ(audio.samples, (std::vector<int32_t>{65536, -65536, 32767 * 65536, INT32_MIN}));
  EXPECT_EQ(clipped, 0);
}

TEST(WavFile, FloatSamplesBeyondFullScaleSaturateAndAreCounted) {
  Bytes data;
  for (float x : {0.5f, -1.0f, 1.0f, 1.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    uint32_t bits;
    // Copies the float's bit pattern; a cast would convert the value and lose the fraction.
    std::memcpy(&bits, &x, 4);
    put32(data, bits);
  }
  WavAudio audio;
  int64_t clipped = 0;
  std::string error;
  // Format tag 3 means IEEE float.
  ASSERT_TRUE(decode(riff({{"fmt ", format(3, 1, 48000, 32)}, {"data", data}}), audio, clipped, error))
      << error;
  EXPECT_EQ(audio.encoding, WavEncoding::kFloat32);
  // The scale is 2^31, so 0.5 becomes 1 << 30 and -1.0 exactly INT32_MIN. 1.0 would be 2^31, one
  // more than an int32_t holds, and ends at INT32_MAX without being counted. NaN becomes 0.
  EXPECT_EQ(audio.samples,
            (std::vector<int32_t>{1 << 30, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0}));
  EXPECT_EQ(clipped, 3) << "1.5, -3 and NaN; full scale itself is not clipping";
}

TEST(WavFile, EveryEncodingComesBackAsWritten) {
  struct Case {
    WavEncoding encoding;
    std::vector<int32_t> samples;  // each exact in the encoding
  };
  // The low bits an encoding can't hold are zero: 16 of them for kPcm16 and 8 for kPcm24. The
  // float cases have few significant bits, well within a float's 24. A value without this property
  // would come back rounded.
  const Case cases[] = {
      {WavEncoding::kPcm16, {0, 65536, -65536, INT32_MIN, 32767 * 65536, 12345 << 16}},
      {WavEncoding::kPcm24, {0x123456 << 8, 256, -256, INT32_MIN, 0x7FFFFF00}},
      {WavEncoding::kPcm32, {0, 1, -1, INT32_MIN, INT32_MAX, 123456789}},
      {WavEncoding::kFloat32, {0, 1 << 30, -(1 << 30), INT32_MIN, 3 << 20, -(5 << 24)}},
  };
  for (const Case& c : cases) {
    for (int channels : {1, 2, 3}) {
      WavAudio written;
      written.encoding = c.encoding;
      written.channels = channels;
      written.sampleRate = 22050;
      // The resize below cuts to whole frames: the five kPcm24 samples stay five in mono, but
      // become four in stereo and three with three channels.
      written.samples = c.samples;
      // Odd frame counts make odd data sizes for 24-bit mono: the pad byte
      // must not be taken for a sample.
      written.samples.resize(c.samples.size() / channels * channels);
      WavAudio read;
      int64_t clipped = -1;
      std::string error;
      ASSERT_TRUE(decode(encodeWav(written), read, clipped, error))
          << encodingName(c.encoding) << ": " << error;
      EXPECT_EQ(read.encoding, c.encoding);
      EXPECT_EQ(read.channels, channels);
      EXPECT_EQ(read.sampleRate, 22050);
      EXPECT_EQ(read.samples, written.samples) << encodingName(c.encoding) << " x" << channels;
      EXPECT_EQ(clipped, 0);
    }
  }
}

TEST(WavFile, APlainSixteenBitFileHasTheCanonicalHeader) {
  // The encoding is left at its default, so the test also fixes that default as 16-bit PCM.
  WavAudio audio;
  audio.channels = 2;
  audio.sampleRate = 48000;
  audio.samples = {1 << 16, 2 << 16};
  const Bytes expected = riff({{"fmt ", format(1, 2, 48000, 16)}, {"data", samples16({1, 2})}});
  EXPECT_EQ(encodeWav(audio), expected);
  // The header is 12 bytes for "RIFF", size and "WAVE", 24 for the format chunk and 8 for the tag
  // and size of the data chunk; one stereo frame adds 4.
  EXPECT_EQ(expected.size(), 44u + 4u);
}

TEST(WavFile, ExtensibleFilesAndChunksBeforeTheFormatAreRead) {
  // A reader that ignored the pad byte after "LIST" would look for the next tag one byte too
  // early. The 24-bit samples are stored low byte first: 56 34 12 is 0x123456, which becomes
  // 0x12345600, and FF FF FF is -1, which becomes -256.
  const Bytes file = riff({{"LIST", Bytes{'I', 'N', 'F', 'O', 'x'}},  // odd: padded
                           {"fmt ", extensible(1, 1, 96000, 24)},
                           {"fact", Bytes{1, 0, 0, 0}},
                           {"data", Bytes{0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF}}});
  WavAudio audio;
  int64_t clipped = 0;
  std::string error;
  ASSERT_TRUE(decode(file, audio, clipped, error)) << error;
  EXPECT_EQ(audio.encoding, WavEncoding::kPcm24);
  EXPECT_EQ(audio.sampleRate, 96000);
  EXPECT_EQ(audio.samples, (std::vector<int32_t>{0x12345600, -256}));
}

TEST(WavFile, APartialLastFrameIsLeftOut) {
  // Six bytes with a block size of 4: one frame is kept and the last two bytes are dropped.
  Bytes data = samples16({7, 8, 9});  // stereo: one frame and a half
  WavAudio audio;
  int64_t clipped = 0;
  std::string error;
  ASSERT_TRUE(decode(riff({{"fmt ", format(1, 2, 8000, 16)}, {"data", data}}), audio, clipped, error));
  EXPECT_EQ(audio.samples, (std::vector<int32_t>{7 << 16, 8 << 16}));
}

// A recorder writes the sizes when it finishes; while it records they are 0
// or 0xFFFFFFFF, in the RIFF header and the data chunk alike.
TEST(WavFile, AStreamedFilePlaysToItsEnd) {
  for (uint32_t stated : {0u, 0xFFFFFFFFu}) {
    // Only the format goes through riff(). The data chunk is appended by hand, because chunk()
    // would store its true size.
    Bytes file = riff({{"fmt ", format(1, 2, 8000, 16)}});
    // Bytes 4 to 7 hold the RIFF size, low byte first.
    for (int i = 4; i < 8; ++i) file[i] = static_cast<uint8_t>(stated >> (8 * (i - 4)));
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put32(file, stated);
    const Bytes data = samples16({1, 2, 3, 4, 5});  // two frames and half of one
    file.insert(file.end(), data.begin(), data.end());
    WavAudio audio;
    int64_t clipped = 0;
    std::string error;
    ASSERT_TRUE(decode(file, audio, clipped, error)) << stated << ": " << error;
    // Ten bytes follow the data header and a frame takes four, so four samples are kept and the
    // fifth is dropped.
    EXPECT_EQ(audio.samples, (std::vector<int32_t>{1 << 16, 2 << 16, 3 << 16, 4 << 16})) << stated;
  }
}

TEST(WavFile, FilesThatCannotBePlayedAreRefusedWithTheReason) {
  // The data chunk states 8 bytes; cutting three from the end leaves 5 while the stated sizes stay
  // as they were.
  Bytes truncated = riff({{"fmt ", format(1, 1, 8000, 16)}, {"data", samples16({1, 2, 3, 4})}});
  truncated.resize(truncated.size() - 3);
  Bytes hugeChunk = riff({{"fmt ", format(1, 1, 8000, 16)}});
  // The size is 0xFFFFFFFE, one below the 0xFFFFFFFF of a streamed file, so it has to be refused
  // and not played to the end. Two bytes follow.
  hugeChunk.insert(hugeChunk.end(), {'d', 'a', 't', 'a', 0xFE, 0xFF, 0xFF, 0xFF, 0, 0});
  Bytes badBlock = format(1, 2, 8000, 16);
  // Offset 12 is the low byte of the block size, which should be 4 for two 16-bit channels.
  badBlock[12] = 3;
  // A chunk whose tag holds a control byte, a byte beyond ASCII and a
  // backslash, and that claims more than follows.
  Bytes oddTag = riff({{"fmt ", format(1, 1, 8000, 16)}});
  // The tag is followed by a size of 9 and a single byte of body. The message is expected to show
  // the three unusual bytes as \x07, \xE9 and \x5C and to keep the x.
  oddTag.insert(oddTag.end(), {0x07, 0xE9, '\\', 'x', 9, 0, 0, 0, 1});
  Bytes shortExtensible = extensible(1, 1, 8000, 16);
  // Thirty of the 40 bytes keep the sub tag at offset 24 but cut the identifier short, so a reader
  // that only looks at the tag would accept the file.
  shortExtensible.resize(30);
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // Each message is only a part of the full error text, enough to show that the file was refused
  // for the intended reason.
  const Case cases[] = {
      {"empty", Bytes{}, "not a WAV file"},
      {"other RIFF", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a WAV file"},
      {"data cut short", truncated, "claims 8 bytes but only 5 follow"},
      {"data size beyond the file", hugeChunk, "claims 4294967294 bytes"},
      {"unprintable tag", oddTag, "its \"\\x07\\xE9\\x5Cx\" chunk claims 9 bytes"},
      {"short format", riff({{"fmt ", Bytes(14, 0)}, {"data", Bytes(2, 0)}}), "too short"},
      {"8-bit", riff({{"fmt ", format(1, 1, 8000, 8)}, {"data", Bytes(2, 0)}}),
       "8-bit PCM is not supported"},
      {"ADPCM", riff({{"fmt ", format(2, 1, 8000, 4)}, {"data", Bytes(2, 0)}}),
       "not PCM (format tag 0x0002)"},
      {"mu-law", riff({{"fmt ", format(7, 1, 8000, 8)}, {"data", Bytes(2, 0)}}),
       "not PCM (format tag 0x0007)"},
      {"64-bit float", riff({{"fmt ", format(3, 1, 8000, 64)}, {"data", Bytes(8, 0)}}),
       "64-bit float is not supported"},
      {"extensible, not PCM", riff({{"fmt ", extensible(2, 1, 8000, 16)}, {"data", Bytes(2, 0)}}),
       "not PCM"},
      {"extensible, short", riff({{"fmt ", shortExtensible}, {"data", Bytes(2, 0)}}), "too short"},
      {"no channel", riff({{"fmt ", format(1, 0, 8000, 16)}, {"data", Bytes(2, 0)}}),
       "0 channels"},
      {"rate 0", riff({{"fmt ", format(1, 1, 0, 16)}, {"data", Bytes(2, 0)}}), "rate 0 Hz"},
      {"block size", riff({{"fmt ", badBlock}, {"data", Bytes(4, 0)}}), "block size 3"},
      {"data first", riff({{"data", Bytes(2, 0)}, {"fmt ", format(1, 1, 8000, 16)}}),
       "data comes before its format"},
      {"no data", riff({{"fmt ", format(1, 1, 8000, 16)}}), "no data chunk"},
      {"no format", riff({{"LIST", Bytes(4, 0)}}), "no format chunk"},
  };
  for (const Case& c : cases) {
    WavAudio audio;
    int64_t clipped = 0;
    std::string error;
    // A non-fatal check, so one file that is wrongly accepted doesn't hide the results of the
    // cases after it.
    EXPECT_FALSE(decode(c.file, audio, clipped, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace

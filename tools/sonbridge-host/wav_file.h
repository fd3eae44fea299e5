// WAV files as sonbridge-host plays and records them: 16, 24 and 32-bit PCM
// and 32-bit float, plain or in the extensible format. Samples are kept on
// the 32-bit integer scale whatever the file holds (a 16-bit sample s is
// s * 65536, a float x is x * 2^31), so 16-bit and 32-bit cards are both
// served exactly.
//
// A file is outside input: every size its header states is checked against
// the bytes really there before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sonbridge_host {

enum class WavEncoding { kPcm16, kPcm24, kPcm32, kFloat32 };

struct WavAudio {
  WavEncoding encoding = WavEncoding::kPcm16;
  int channels = 0;
  int32_t sampleRate = 0;
  std::vector<int32_t> samples;  // interleaved frames, on the 32-bit scale

  int64_t frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
};

// Files above this size are refused rather than read into a 32-bit process.
constexpr size_t kMaxWavFileBytes = 256u << 20;
constexpr int kMaxWavChannels = 64;

const char* encodingName(WavEncoding encoding);

// A float sample on the 32-bit scale, saturated; `clipped` counts the
// samples beyond full scale and NaN (which becomes 0).
int32_t floatToScale(float x, int64_t& clipped);

// Decodes a whole file's bytes. `clipped` receives the number of float
// samples beyond full scale, which are saturated. On failure answers false
// with a message saying what is wrong with the file.
bool decodeWav(const uint8_t* bytes, size_t size, WavAudio& audio, int64_t& clipped,
               std::string& error);
std::vector<uint8_t> encodeWav(const WavAudio& audio);

// The pieces of encodeWav, for a file written as it is recorded: the
// header of a file of `frames`, and samples appended in the file's encoding.
std::vector<uint8_t> wavHeader(WavEncoding encoding, int channels, int32_t rate, int64_t frames);
void encodeSamples(const int32_t* samples, size_t count, WavEncoding encoding,
                   std::vector<uint8_t>& out);
// The most frames a WAV file's 32-bit sizes can describe.
int64_t maxWavFrames(WavEncoding encoding, int channels);

bool readWavFile(const std::string& path, WavAudio& audio, int64_t& clipped, std::string& error);
bool writeWavFile(const std::string& path, const WavAudio& audio, std::string& error);

// Whole-file helpers that check every C library result.
bool readWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   std::string& error);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace sonbridge_host
